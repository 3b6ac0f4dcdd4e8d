#pragma once
// The approval gates as the booking routes call them, over the approvals module. Each runs
// inside the caller's write transaction, so the booking (or journal) and its approval requests
// commit together or not at all, and each fails closed: a rule that cannot be read counts as a
// matching hard rule, and a failed read or write is an error that rolls the caller's
// transaction back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/notify.h"
#include "core/error.h"
#include "db/pool.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta::journal {

// The outcome of a booking gate: requests opened, and whether a hard rule holds the booking.
struct CreateResult {
  std::uint32_t count = 0;
  bool hard_locked = false;
  // For the approvers' mail after the commit; not part of the answer.
  std::vector<approvals::Notice> notices;
};

// A new booking, stored under `id`: one pending request per enabled rule it matches; held
// (is_posted 0) when a hard rule is among them, and when the gate fails (the requests then
// are undone). `requested_by`: the person it is booked for.
core::Result<CreateResult> approval_gate_booking(db::Executor& tx, std::string_view company_id,
                                                 std::int64_t id, const Transaction& booking,
                                                 std::optional<std::string_view> requested_by);

// A changed booking: its pending requests are cancelled ("auto: tx gewijzigd"), one new request
// per matching rule is opened, and is_posted is set from the hard ones (1 when none).
core::Result<CreateResult> approval_cancel_on_edit(db::Executor& tx, std::string_view company_id,
                                                   const Transaction& booking,
                                                   std::optional<std::string_view> requested_by);

// A journal about to be created. pending: a hard rule applies and the journal must not be
// created now; it waits as the pending change named.
struct JournalGateResult {
  bool pending = false;
  std::string pending_change_id;
  std::vector<approvals::Notice> notices;
};
core::Result<JournalGateResult> approval_gate_journal_create(
    db::Executor& tx, std::string_view company_id, std::string_view payload_json,
    std::optional<std::string_view> requested_by);

// The stored state of a held journal change as it is carried out; journal_type is the journal
// type's name as text.
struct JournalPayload {
  std::string id;
  std::string description;
  std::string journal_type;
  bool operator==(const JournalPayload&) const = default;
};

// Posts a booking that an approval released (is_posted 1); registered with approvals at
// start-up.
core::Status post_released_booking(db::Executor& tx, std::string_view company_id,
                                   std::int64_t transaction_id);

// Carries out an approved journal change ("create", "update", "delete") from its stored
// payload; registered with approvals at start-up for entity type "journal".
core::Status apply_journal_change(db::Executor& tx, std::string_view company_id,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json);

}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::JournalPayload> =
    json::record("JournalPayload", json::req(&journal::JournalPayload::id, "id"),
                 json::req(&journal::JournalPayload::description, "description"),
                 json::req(&journal::JournalPayload::journal_type, "journal_type"));
template <>
inline constexpr auto json::schema<journal::CreateResult> =
    json::record("CreateResult", json::req(&journal::CreateResult::count, "count"),
                 json::req(&journal::CreateResult::hard_locked, "hard_locked"));
}  // namespace korvanta
