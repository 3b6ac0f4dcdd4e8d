/*
 * Declares what the booking and journal routes answer, as plain structs first and their JSON
 * schemas after. Most structs preset the status text that tells a client which outcome it got, so
 * a handler fills in only the rest. Members that may have no value are std::optional and are
 * listed with json::opt, the others with json::req; changing a member from one kind to the other
 * means changing both places. The schemas are inline so that several source files can include this
 * header without clashing definitions.
 */
#pragma once
// The answers of the booking and journal routes, declared once each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/paging.h"
#include "journal/approval_gate.h"
#include "journal/booking_records.h"
#include "journal/booking_warnings.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta::journal {

// One earlier booking that looks like a new one; amount is the new booking's debit total.
struct DuplicateCandidate {
  std::int64_t id = 0;
  std::string date;
  std::string description;
  std::string journal_id;
  std::string amount;
};

// Told apart from BookingCreatedAnswer by its status, and it carries no booking id of its own. The
// message, in Dutch, says that this looks like an earlier booking and asks to confirm in order to
// save it anyway.
struct DuplicateWarningAnswer {
  std::string status = "duplicate_warning";
  std::vector<DuplicateCandidate> candidates;
  std::string message = "Lijkt op een eerdere boeking — bevestig om toch op te slaan";
};

// The status text does not say whether the booking counts in the books. That is for approval to
// tell: approval_gate_booking builds a CreateResult from the gate's count, its hard lock and its
// notices.
struct BookingCreatedAnswer {
  std::string status = "created";
  std::int64_t id = 0;
  std::vector<Warning> warnings;  // findings of the booking checks
  std::optional<CreateResult> approval;
};

// Carries two booking ids, so a client can reach both the original and its reversal. The reason is
// a plain string: having none can only show as empty text, not as a missing value.
struct ReversedAnswer {
  std::string status = "reversed";
  std::int64_t original_id = 0;
  std::int64_t reversal_id = 0;
  std::string date;
  std::string reason;
};

// approval_cancel_on_edit yields the same CreateResult for an edited booking, and posts the
// booking only when the result is not hard locked. An edit can thus succeed and still leave the
// booking out of the books.
struct UpdatedAnswer {
  std::string status = "updated";
  std::optional<CreateResult> approval;
};

// Has no preset status, unlike its neighbours: whoever fills it must set one, or the answer
// carries an empty text.
struct StatusAnswer {
  std::string status;
};

// Two different things: status is the outcome of the request, review_status the review state being
// answered.
struct ReviewAnswer {
  std::string status = "ok";
  std::string review_status;
};

// Pairs each failed id with its own error text, so that one booking's failure can be reported
// beside the successes of others.
struct BulkFailure {
  std::int64_t id = 0;
  std::string error;
};
// The counts are stored, not derived from the lists, so the code filling this must keep them in
// step: ids 4, 7 and 9 done and 12 failed means 3 and 1. Status starts as ok whatever failed
// holds; a client has to look at failed_count to notice a partial result.
struct BulkAnswer {
  std::string status = "ok";
  std::string action;
  std::vector<std::int64_t> succeeded;
  std::vector<BulkFailure> failed;
  std::int64_t succeeded_count = 0;
  std::int64_t failed_count = 0;
};

// The review members that the detail of a booking adds after the booking's own members.
struct ReviewState {
  // The defaults describe a booking nobody has reviewed: open, with no note, time or reviewer.
  std::string review_status = "open";
  std::optional<std::string> review_note;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> reviewed_by_name;
};

// With no years to answer, min and max can stay empty, where a 0 would read as a year.
struct YearsAnswer {
  std::vector<std::int64_t> years;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
};

// Journal ids are text, whereas bookings are numbered with 64-bit integers.
struct JournalCreatedAnswer {
  std::string status = "created";
  std::string id;
};
// The id names the change request, not a journal. The journal itself is inserted when
// apply_journal_change runs the "create" operation on the stored payload.
struct JournalPendingAnswer {
  std::string status = "pending_approval";
  std::string pending_change_id;
};

}  // namespace korvanta::journal

namespace korvanta {

// Covers pages of Transaction only; a page of another item type is a different template instance,
// which this specialisation does not reach.
template <>
inline constexpr auto json::schema<db::PaginatedResult<journal::Transaction>> = json::record(
    "PaginatedResult", json::req(&db::PaginatedResult<journal::Transaction>::items, "items"),
    json::req(&db::PaginatedResult<journal::Transaction>::total, "total"),
    json::req(&db::PaginatedResult<journal::Transaction>::page, "page"),
    json::req(&db::PaginatedResult<journal::Transaction>::per_page, "per_page"));
template <>
inline constexpr auto json::schema<journal::DuplicateCandidate> = json::record(
    "DuplicateCandidate", json::req(&journal::DuplicateCandidate::id, "id"),
    json::req(&journal::DuplicateCandidate::date, "date"),
    json::req(&journal::DuplicateCandidate::description, "description"),
    json::req(&journal::DuplicateCandidate::journal_id, "journal_id"),
    json::req(&journal::DuplicateCandidate::amount, "amount"));
template <>
inline constexpr auto json::schema<journal::DuplicateWarningAnswer> = json::record(
    "DuplicateWarningAnswer", json::req(&journal::DuplicateWarningAnswer::status, "status"),
    json::req(&journal::DuplicateWarningAnswer::candidates, "candidates"),
    json::req(&journal::DuplicateWarningAnswer::message, "message"));
// Only approval is optional here; warnings is required, so a booking without findings has an empty
// list.
template <>
inline constexpr auto json::schema<journal::BookingCreatedAnswer> = json::record(
    "BookingCreatedAnswer", json::req(&journal::BookingCreatedAnswer::status, "status"),
    json::req(&journal::BookingCreatedAnswer::id, "id"),
    json::req(&journal::BookingCreatedAnswer::warnings, "warnings"),
    json::opt(&journal::BookingCreatedAnswer::approval, "approval"));
template <>
inline constexpr auto json::schema<journal::ReversedAnswer> = json::record(
    "ReversedAnswer", json::req(&journal::ReversedAnswer::status, "status"),
    json::req(&journal::ReversedAnswer::original_id, "original_id"),
    json::req(&journal::ReversedAnswer::reversal_id, "reversal_id"),
    json::req(&journal::ReversedAnswer::date, "date"),
    json::req(&journal::ReversedAnswer::reason, "reason"));
template <>
inline constexpr auto json::schema<journal::UpdatedAnswer> =
    json::record("UpdatedAnswer", json::req(&journal::UpdatedAnswer::status, "status"),
                 json::opt(&journal::UpdatedAnswer::approval, "approval"));
template <>
inline constexpr auto json::schema<journal::StatusAnswer> =
    json::record("StatusAnswer", json::req(&journal::StatusAnswer::status, "status"));
template <>
inline constexpr auto json::schema<journal::ReviewAnswer> =
    json::record("ReviewAnswer", json::req(&journal::ReviewAnswer::status, "status"),
                 json::req(&journal::ReviewAnswer::review_status, "review_status"));
template <>
inline constexpr auto json::schema<journal::BulkFailure> =
    json::record("BulkFailure", json::req(&journal::BulkFailure::id, "id"),
                 json::req(&journal::BulkFailure::error, "error"));
// Both the lists and their counts are required, so a run without failures still answers an empty
// failed and a failed_count of 0.
template <>
inline constexpr auto json::schema<journal::BulkAnswer> = json::record(
    "BulkAnswer", json::req(&journal::BulkAnswer::status, "status"),
    json::req(&journal::BulkAnswer::action, "action"),
    json::req(&journal::BulkAnswer::succeeded, "succeeded"),
    json::req(&journal::BulkAnswer::failed, "failed"),
    json::req(&journal::BulkAnswer::succeeded_count, "succeeded_count"),
    json::req(&journal::BulkAnswer::failed_count, "failed_count"));
template <>
inline constexpr auto json::schema<journal::ReviewState> = json::record(
    "ReviewState", json::req(&journal::ReviewState::review_status, "review_status"),
    json::opt(&journal::ReviewState::review_note, "review_note"),
    json::opt(&journal::ReviewState::reviewed_at, "reviewed_at"),
    json::opt(&journal::ReviewState::reviewed_by, "reviewed_by"),
    json::opt(&journal::ReviewState::reviewed_by_name, "reviewed_by_name"));
template <>
inline constexpr auto json::schema<journal::YearsAnswer> =
    json::record("YearsAnswer", json::req(&journal::YearsAnswer::years, "years"),
                 json::opt(&journal::YearsAnswer::min, "min"),
                 json::opt(&journal::YearsAnswer::max, "max"));
template <>
inline constexpr auto json::schema<journal::JournalCreatedAnswer> =
    json::record("JournalCreatedAnswer", json::req(&journal::JournalCreatedAnswer::status, "status"),
                 json::req(&journal::JournalCreatedAnswer::id, "id"));
// Does not pass on the notices that JournalGateResult also holds.
template <>
inline constexpr auto json::schema<journal::JournalPendingAnswer> = json::record(
    "JournalPendingAnswer", json::req(&journal::JournalPendingAnswer::status, "status"),
    json::req(&journal::JournalPendingAnswer::pending_change_id, "pending_change_id"));

}  // namespace korvanta
