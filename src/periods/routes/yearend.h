#pragma once
// The year-end close of a fiscal year (closing booking, closed periods, opening booking of the
// next year), its reopen, the status of every year, and the year-end checklist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "periods/query_records.h"
#include "periods/yearend_records.h"

namespace korvanta::yearend {

struct CloseAnswer {
  std::string status;  // "closed" or "already_closed"
  std::int64_t year = 0;
  bool reused_memo = false;
  bool reused_opening = false;
  std::string net_result;
  std::int64_t result_booking_id = 0;
  std::int64_t next_year = 0;
  bool opening_balance_generated = false;
};

// Closes year `year` of the company in one write transaction, so that concurrent closes write
// one closing and one opening booking between them. `user_id` is who asked (audit).
core::Result<CloseAnswer> close_year(const db::Pool& pool, std::string_view company_id,
                                     std::int32_t year, const periods::YearEndCloseQuery& q,
                                     std::optional<std::string_view> user_id);

// One of "already_open", "confirm_required" or "reopened", with the members of that case.
struct ReopenAnswer {
  std::string status;
  std::int64_t year = 0;
  std::optional<std::string> reason;
  std::optional<std::int64_t> filed_periods;
  std::optional<std::int64_t> periods_reopened;
  std::optional<std::int64_t> bookings_removed;
};
core::Result<ReopenAnswer> reopen_year(const db::Pool& pool, std::string_view company_id,
                                       std::int32_t year, bool confirm_filed,
                                       std::optional<std::string_view> user_id);

struct YearStatus {
  std::int64_t year = 0;
  std::int64_t open_periods = 0;
  std::int64_t closed_periods = 0;
  bool is_closed = false;
  std::string net_result;
};
struct StatusAnswer {
  std::vector<YearStatus> years;
};
core::Result<StatusAnswer> status(db::Executor& ex, std::string_view company_id);

// The stored state of one checklist step after a change.
struct StepAnswer {
  std::string step_key;
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_by;
  std::optional<std::string> completed_by_name;
  bool marked_na = false;
  std::optional<std::string> notes;
};

// The nine steps, in their order.
const std::vector<std::string_view>& checklist_step_keys();
// One of the nine, byte for byte.
bool is_checklist_step(std::string_view key);

// The GET answer as JSON text: {"year": .., "steps": [...]}.
core::Result<std::string> checklist_json(db::Executor& ex, std::string_view company_id,
                                         std::int32_t year);

// Applies the body to the step in one write transaction. Validation "error.invalid_step_key"
// for a key outside the nine.
core::Result<StepAnswer> update_checklist_step(db::Pool& pool, std::string_view company_id,
                                               std::int32_t year, std::string_view step_key,
                                               const periods::ChecklistStepBody& body,
                                               std::optional<std::string_view> user_id);

}  // namespace korvanta::yearend

namespace korvanta {
template <>
inline constexpr auto json::schema<yearend::CloseAnswer> = json::record(
    "CloseAnswer", json::req(&yearend::CloseAnswer::status, "status"),
    json::req(&yearend::CloseAnswer::year, "year"),
    json::req(&yearend::CloseAnswer::reused_memo, "reused_memo"),
    json::req(&yearend::CloseAnswer::reused_opening, "reused_opening"),
    json::req(&yearend::CloseAnswer::net_result, "net_result"),
    json::req(&yearend::CloseAnswer::result_booking_id, "result_booking_id"),
    json::req(&yearend::CloseAnswer::next_year, "next_year"),
    json::req(&yearend::CloseAnswer::opening_balance_generated, "opening_balance_generated"));
template <>
inline constexpr auto json::schema<yearend::ReopenAnswer> = json::record(
    "ReopenAnswer", json::req(&yearend::ReopenAnswer::status, "status"),
    json::opt(&yearend::ReopenAnswer::reason, "reason").omit(),
    json::req(&yearend::ReopenAnswer::year, "year"),
    json::opt(&yearend::ReopenAnswer::filed_periods, "filed_periods").omit(),
    json::opt(&yearend::ReopenAnswer::periods_reopened, "periods_reopened").omit(),
    json::opt(&yearend::ReopenAnswer::bookings_removed, "bookings_removed").omit());
template <>
inline constexpr auto json::schema<yearend::YearStatus> = json::record(
    "YearStatus", json::req(&yearend::YearStatus::year, "year"),
    json::req(&yearend::YearStatus::open_periods, "open_periods"),
    json::req(&yearend::YearStatus::closed_periods, "closed_periods"),
    json::req(&yearend::YearStatus::is_closed, "is_closed"),
    json::req(&yearend::YearStatus::net_result, "net_result"));
template <>
inline constexpr auto json::schema<yearend::StatusAnswer> =
    json::record("StatusAnswer", json::req(&yearend::StatusAnswer::years, "years"));
template <>
inline constexpr auto json::schema<yearend::StepAnswer> = json::record(
    "StepAnswer", json::req(&yearend::StepAnswer::step_key, "step_key"),
    json::opt(&yearend::StepAnswer::completed_at, "completed_at"),
    json::opt(&yearend::StepAnswer::completed_by, "completed_by"),
    json::opt(&yearend::StepAnswer::completed_by_name, "completed_by_name"),
    json::req(&yearend::StepAnswer::marked_na, "marked_na"),
    json::opt(&yearend::StepAnswer::notes, "notes"));
}  // namespace korvanta
