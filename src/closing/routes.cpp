/*
 * Turns HTTP calls into calls of the period storage and the year-end functions, and their results
 * into JSON. The two route tables at the end bind each method and path to a handler, together with
 * its permission key or the reason for having none. Handlers without a year in the path return
 * plain structs, while those with one return a whole response, because `path_year` may have to
 * answer 400 itself. The checklist step is the exception among the routes: its handler runs the
 * company and permission checks that the table otherwise declares.
 */
#include "closing/routes.h"

#include <charconv>

#include <fmt/format.h>

#include "core/date.h"
#include "db/fetch.h"
#include "closing/notify.h"
#include "closing/query_records.h"
#include "closing/yearend.h"
#include "closing/yearend_records.h"
#include "periods/fiscal_period_repository.h"
#include "periods/period_generation.h"
#include "periods/period_of_date.h"
#include "state/app_state.h"
#include "permissions/guards.h"
#include "queries/query_records.h"
#include "routes/company_access.h"
#include "routes/route.h"

namespace korvanta {
template <>
inline constexpr auto json::schema<periods::PeriodStatus> =
    json::enumeration<periods::PeriodStatus>("PeriodStatus", "Open", "Closed");
template <>
inline constexpr auto json::schema<periods::FiscalPeriod> = json::record(
    "FiscalPeriod", json::req(&periods::FiscalPeriod::company_id, "company_id"),
    json::req(&periods::FiscalPeriod::fiscal_year, "fiscal_year"),
    json::req(&periods::FiscalPeriod::period_number, "period_number"),
    json::req(&periods::FiscalPeriod::description, "description"),
    json::req(&periods::FiscalPeriod::start_date, "start_date"),
    json::req(&periods::FiscalPeriod::end_date, "end_date"),
    json::req(&periods::FiscalPeriod::status, "status"));
}  // namespace korvanta

namespace korvanta::closing {

namespace {

using routes::Call;

struct Generated {
  std::string status;
  std::int64_t year = 0;
};
// The answer to a period close. The two optional texts come from `notify_period_closed`, which
// runs after the close, so they tell how the follow-up went and not whether the period was closed.
struct Closed {
  std::string status;
  std::int64_t year = 0;
  std::int64_t period = 0;
  std::optional<std::string> email_status;
  std::optional<std::string> budget_alert_status;
};

}  // namespace
}  // namespace korvanta::closing

namespace korvanta {
// An explicit specialisation has to stand in a namespace that encloses `json`, so `closing` is
// left here and entered again below. It must also come before the first use of the schema for this
// type.
template <>
inline constexpr auto json::schema<closing::Generated> =
    json::record("Generated", json::req(&closing::Generated::status, "status"),
                 json::req(&closing::Generated::year, "year"));
template <>
inline constexpr auto json::schema<closing::Closed> = json::record(
    "Closed", json::req(&closing::Closed::status, "status"),
    json::req(&closing::Closed::year, "year"), json::req(&closing::Closed::period, "period"),
    json::opt(&closing::Closed::email_status, "email_status"),
    json::opt(&closing::Closed::budget_alert_status, "budget_alert_status"));
}  // namespace korvanta

namespace korvanta::closing {

namespace {

// Without a year the company's fiscal year that holds today's local date.
core::Result<std::int32_t> year_of(const Call& call, const YearPeriodQuery& q) {
  return periods::storage::year_or_current(call.state.pool, call.company, q.year,
                                           core::today_local());
}

core::Result<std::vector<periods::FiscalPeriod>> get_periods(const Call& call,
                                                         const YearPeriodQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(year, year_of(call, q));
  return periods::storage::list_periods(pool, call.company, year);
}

core::Result<Generated> post_periods(const Call& call, const YearPeriodQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(year, year_of(call, q));
  KORVANTA_CHECK(periods::storage::ensure_fiscal_periods(pool, call.company, year));
  // The status is the same text on each success, so a caller cannot tell from it whether the
  // periods were new. The year is sent back because the query may have left it out.
  return Generated{"created", year};
}

core::Result<Closed> post_period_close(const Call& call, const YearPeriodQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(year, year_of(call, q));
  // Only the year falls back on today's date: a call without a period closes period 1, whatever
  // the month.
  const std::uint8_t period = q.period.value_or(1);
  KORVANTA_TRY(exists, periods::storage::close_period(pool, call.company, year, period));
  // A period without a row cannot be closed; answering "closed" would leave its bookings open.
  if (!exists)
    return core::fail(core::DomainError::not_found("fiscal_period", fmt::format("{}-{}", year, period)));
  // Reached only when a row was found, so a missing period notifies nobody. The outcomes are not
  // tested here: whatever they hold goes into the answer, and the status stays "closed".
  auto outcomes = notify_period_closed(call.state.pool, state::master_key_of(call.state),
                                       call.company, year, period);
  return Closed{"closed", year, period, std::move(outcomes.email_status),
                std::move(outcomes.budget_alert_status)};
}

// The path's year as a signed 32-bit number; otherwise the frame's 400 answer.
std::expected<std::int32_t, http::Response> path_year(const Call& call) {
  const std::string_view text = call.request.param("year").value_or("");
  std::int32_t year = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
  // The whole text must be the number. "2024" gives 2024; "2024x" stops before the end,
  // "99999999999" is out of range and "+2024" is no number to `from_chars`, so all three answer
  // 400. "-5" parses, as the range is not judged here. A missing parameter arrives as empty text
  // and is refused too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(http::Response::text(
        400, fmt::format("Invalid URL: Cannot parse `{}` to a `i32`", text)));
  return year;
}

// Passes a domain error on unchanged and wraps any value in a 200. That includes answers that
// report no change, such as "confirm_required" or "already_open" from `reopen_year`, so clients
// must read the status field.
template <class T>
core::Result<http::Response> json_answer(core::Result<T> r) {
  if (!r) return core::fail(std::move(r.error()));
  return http::Response::json(200, json::to_text(*r));
}

core::Result<http::Response> post_year_close(const Call& call, const YearEndCloseQuery& q) {
  auto year = path_year(call);
  // The 400 is returned as a finished response, that is as the success value of the result and not
  // as a domain error.
  if (!year) return std::move(year.error());
  // Success does not prove that the year was closed: the outcome can also be `OpeningExists`,
  // returned before the commit when the next year already has an opening entry that the close did
  // not write.
  KORVANTA_TRY(closed, close_year(call.state.pool, call.company, *year, q, call.user()));
  return routes::json_answer(closed);
}

core::Result<http::Response> post_year_reopen(const Call& call, const YearEndCloseQuery& q) {
  auto year = path_year(call);
  if (!year) return std::move(year.error());
  // Of the shared query record only `confirm_filed` counts here; the account fields and
  // `skip_opening_balance` have no effect on a reopen.
  return json_answer(
      reopen_year(call.state.pool, call.company, *year, q.confirm_filed, call.user()));
}

core::Result<StatusAnswer> get_yearend_status(const Call& call, const queries::CompanyQuery&) {
  db::Pool& pool = call.state.pool;
  return yearend_status(pool, call.company);
}

core::Result<http::Response> get_checklist(const Call& call, const queries::CompanyQuery&) {
  auto year = path_year(call);
  if (!year) return std::move(year.error());
  db::Pool& pool = call.state.pool;
  return json_answer(checklist(pool, call.company, *year));
}

// Ticking a step off is keeping the year-end books; the handler checks the key once it knows
// the company.
constexpr auto kChecklistKey = routes::key("ledger.manage");

// The step key is judged before the company guard and the key, which this route checks itself.
core::Result<http::Response> put_checklist_step(const Call& call, const routes::None&,
                                         const ChecklistStepBody& body) {
  auto year = path_year(call);
  if (!year) return std::move(year.error());
  // A missing parameter becomes empty text, which is not among the step keys and so fails the
  // check below.
  const std::string_view step_key = call.request.param("step_key").value_or("");
  if (!is_checklist_step(step_key))
    return core::fail(core::DomainError::validation("error.invalid_step_key"));
  // The company by the frame's rule: the body's, else the query's, else default.
  KORVANTA_TRY(company, routes::require_company_access(call.caller, call.company));
  // The permission is asked for the company that the access check returned, and the update uses
  // that same one. Both checks must stay ahead of the update, since the route's own declaration
  // demands no key.
  KORVANTA_CHECK(permissions::require_permission(call.state, call.caller, company,
                                                 kChecklistKey.key));
  return json_answer(update_checklist_step(call.state.pool, company, *year, step_key, body,
                                           call.user()));
}

constexpr auto kCompanyReads =
    routes::no_key("every member of the company sees the year-end state");

}  // namespace

http::Router period_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<YearPeriodQuery>(
                     "/", routes::no_key("every member of the company sees its periods"),
                     get_periods),
                 routes::post<YearPeriodQuery>("/", routes::key("ledger.manage"), post_periods),
                 routes::post<YearPeriodQuery>("/close", routes::key("ledger.manage"),
                                               post_period_close),
             });
}

// Reopening asks for `booking.delete` where closing asks for `ledger.manage`, in line with
// `reopen_year` deleting the bookings the close wrote. The last entry switches the company guard
// off so that `put_checklist_step` can refuse an unknown step key first; the handler must then
// make both access checks itself.
http::Router yearend_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::post<YearEndCloseQuery>("/:year/close", routes::key("ledger.manage"),
                                                 post_year_close),
                 routes::post<YearEndCloseQuery>("/:year/reopen", routes::key("booking.delete"),
                                                 post_year_reopen),
                 routes::get<queries::CompanyQuery>("/status", kCompanyReads,
                                                    get_yearend_status),
                 routes::get<queries::CompanyQuery>("/:year/checklist", kCompanyReads,
                                                    get_checklist),
                 routes::put<routes::None, ChecklistStepBody>(
                     "/:year/checklist/:step_key",
                     routes::no_key("ledger.manage, checked by the handler after the step key "
                                    "and the company guard"),
                     put_checklist_step, {.company_guard = false}),
             });
}

}  // namespace korvanta::closing
