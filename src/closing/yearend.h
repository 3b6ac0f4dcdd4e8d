#pragma once
// The year-end close of a fiscal year (closing booking, closed periods, opening booking of the
// next year), its reopen, the status of every year, and the year-end checklist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "routes/route_required.h"
#include "closing/query_records.h"
#include "closing/yearend_records.h"

namespace korvanta::closing {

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
// The close would write the next year's opening while that year holds an opening entry the
// close did not write (`transaction_id`, the first): the choice is the user's, so nothing is
// written until the close is asked again with `skip_opening_balance`.
struct OpeningExists {
  std::string status = "confirm_required";
  std::string reason = "opening_exists";
  std::int64_t transaction_id = 0;
};
using CloseOutcome = std::variant<CloseAnswer, OpeningExists>;

// Closes year `year` of the company in one write transaction, so that concurrent closes write
// one closing and one opening booking between them. `user_id` is who asked (audit).
core::Result<CloseOutcome> close_year(const db::Pool& pool, std::string_view company_id,
                                     std::int32_t year, const YearEndCloseQuery& q,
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
core::Result<StatusAnswer> yearend_status(db::Executor& ex, std::string_view company_id);

// The stored state of one checklist step after a change.
struct StepAnswer {
  std::string step_key;
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_by;
  std::optional<std::string> completed_by_name;
  bool marked_na = false;
  std::optional<std::string> notes;
};

// The ten steps, in their order.
const std::vector<std::string_view>& checklist_step_keys();
// One of the ten, byte for byte.
bool is_checklist_step(std::string_view key);

// The figures behind a step's automatic hint; each step fills its own members, the others are
// left out.
struct ChecklistDetail {
  std::optional<std::int64_t> pending;
  std::optional<std::string> account_balance;
  std::optional<std::int64_t> assets_total, assets_missing_depreciation;
  std::optional<bool> no_assets;
  std::optional<std::int64_t> quarters_filed, months_filed;
  std::optional<std::int64_t> closed, total;
};
struct ChecklistStep {
  std::string key;
  std::optional<std::string> completed_at, completed_by, completed_by_name;
  bool marked_na = false;
  std::optional<std::string> notes;
  std::optional<bool> auto_status;  // none: the step has no automatic judgement
  std::optional<ChecklistDetail> auto_detail;
};
// The ten steps of the year in their order, with their stored state and hints.
struct ChecklistAnswer {
  std::int64_t year = 0;
  std::vector<ChecklistStep> steps;
};
core::Result<ChecklistAnswer> checklist(db::Executor& ex, std::string_view company_id,
                                        std::int32_t year);

// Applies the body to the step in one write transaction. Validation "error.invalid_step_key"
// for a key outside the ten.
core::Result<StepAnswer> update_checklist_step(db::Executor& ex, std::string_view company_id,
                                               std::int32_t year, std::string_view step_key,
                                               const ChecklistStepBody& body,
                                               std::optional<std::string_view> user_id);

}  // namespace korvanta::closing

namespace korvanta {
template <>
inline constexpr auto json::schema<closing::CloseAnswer> = json::record(
    "CloseAnswer", json::req(&closing::CloseAnswer::status, "status"),
    json::req(&closing::CloseAnswer::year, "year"),
    json::req(&closing::CloseAnswer::reused_memo, "reused_memo"),
    json::req(&closing::CloseAnswer::reused_opening, "reused_opening"),
    json::req(&closing::CloseAnswer::net_result, "net_result"),
    json::req(&closing::CloseAnswer::result_booking_id, "result_booking_id"),
    json::req(&closing::CloseAnswer::next_year, "next_year"),
    json::req(&closing::CloseAnswer::opening_balance_generated, "opening_balance_generated"));
template <>
inline constexpr auto json::schema<closing::OpeningExists> = json::record(
    "OpeningExists", json::req(&closing::OpeningExists::status, "status"),
    json::req(&closing::OpeningExists::reason, "reason"),
    json::req(&closing::OpeningExists::transaction_id, "transaction_id"));
template <>
inline constexpr auto json::schema<closing::ReopenAnswer> = json::record(
    "ReopenAnswer", json::req(&closing::ReopenAnswer::status, "status"),
    json::opt(&closing::ReopenAnswer::reason, "reason").omit(),
    json::req(&closing::ReopenAnswer::year, "year"),
    json::opt(&closing::ReopenAnswer::filed_periods, "filed_periods").omit(),
    json::opt(&closing::ReopenAnswer::periods_reopened, "periods_reopened").omit(),
    json::opt(&closing::ReopenAnswer::bookings_removed, "bookings_removed").omit());
template <>
inline constexpr auto json::schema<closing::YearStatus> = json::record(
    "YearStatus", json::req(&closing::YearStatus::year, "year"),
    json::req(&closing::YearStatus::open_periods, "open_periods"),
    json::req(&closing::YearStatus::closed_periods, "closed_periods"),
    json::req(&closing::YearStatus::is_closed, "is_closed"),
    json::req(&closing::YearStatus::net_result, "net_result"));
// What `is_closed` means: the route reference prints it beside the record.
template <>
inline constexpr std::string_view routes::record_note<closing::YearStatus> =
    "`is_closed` is the rule every writer asks: every period of the year closed, or the year "
    "closed by the year-end close (kept in a row of its own, whatever journal is later saved "
    "as `memo_journal`; a year closed without periods included). The reopen takes such a year, "
    "or one with a closed period, and removes exactly the bookings its close wrote.";
// What the close answers: its route writes it, so the reference prints it beside its query.
template <>
inline constexpr std::string_view routes::record_note<closing::YearEndCloseQuery> =
    "The close answers `status` (\"closed\", or \"already_closed\" when the year's row names "
    "bookings an earlier close wrote), `year`, `reused_memo`, `reused_opening` (the next year's "
    "opening named by the row was written before), `net_result`, `result_booking_id`, "
    "`next_year` and `opening_balance_generated`. A close that would write the next year's "
    "opening while that year holds an opening entry no closed year names (a booking in period 0 "
    "or in a journal of type Opening, booked by hand or read in) writes nothing and answers "
    "`{\"status\":\"confirm_required\",\"reason\":\"opening_exists\",\"transaction_id\":N}`, "
    "the first such booking; with `skip_opening_balance` true it closes without an opening and "
    "leaves that entry as it is. `confirm_filed` is read by the reopen alone.";
template <>
inline constexpr auto json::schema<closing::StatusAnswer> =
    json::record("StatusAnswer", json::req(&closing::StatusAnswer::years, "years"));
template <>
inline constexpr auto json::schema<closing::ChecklistDetail> = json::record(
    "ChecklistDetail", json::opt(&closing::ChecklistDetail::pending, "pending").omit(),
    json::opt(&closing::ChecklistDetail::account_balance, "account_balance").omit(),
    json::opt(&closing::ChecklistDetail::assets_total, "assets_total").omit(),
    json::opt(&closing::ChecklistDetail::assets_missing_depreciation,
              "assets_missing_depreciation")
        .omit(),
    json::opt(&closing::ChecklistDetail::no_assets, "no_assets").omit(),
    json::opt(&closing::ChecklistDetail::quarters_filed, "quarters_filed").omit(),
    json::opt(&closing::ChecklistDetail::months_filed, "months_filed").omit(),
    json::opt(&closing::ChecklistDetail::closed, "closed").omit(),
    json::opt(&closing::ChecklistDetail::total, "total").omit());
template <>
inline constexpr auto json::schema<closing::ChecklistStep> = json::record(
    "ChecklistStep", json::req(&closing::ChecklistStep::key, "key"),
    json::opt(&closing::ChecklistStep::completed_at, "completed_at"),
    json::opt(&closing::ChecklistStep::completed_by, "completed_by"),
    json::opt(&closing::ChecklistStep::completed_by_name, "completed_by_name"),
    json::req(&closing::ChecklistStep::marked_na, "marked_na"),
    json::opt(&closing::ChecklistStep::notes, "notes"),
    json::opt(&closing::ChecklistStep::auto_status, "auto_status"),
    json::opt(&closing::ChecklistStep::auto_detail, "auto_detail"));
template <>
inline constexpr auto json::schema<closing::ChecklistAnswer> =
    json::record("ChecklistAnswer", json::req(&closing::ChecklistAnswer::year, "year"),
                 json::req(&closing::ChecklistAnswer::steps, "steps"));
template <>
inline constexpr auto json::schema<closing::StepAnswer> = json::record(
    "StepAnswer", json::req(&closing::StepAnswer::step_key, "step_key"),
    json::opt(&closing::StepAnswer::completed_at, "completed_at"),
    json::opt(&closing::StepAnswer::completed_by, "completed_by"),
    json::opt(&closing::StepAnswer::completed_by_name, "completed_by_name"),
    json::req(&closing::StepAnswer::marked_na, "marked_na"),
    json::opt(&closing::StepAnswer::notes, "notes"));
}  // namespace korvanta
