/*
 * Binds the budget operations to HTTP routes: each handler receives a call with its state and
 * company, plus the query or body already read into a record. Handlers pass these on with the
 * pool, return a failure unchanged and wrap a success in an answer record. The company comes from
 * the call, not from the record the client filled in. Sending alerts takes the longest path: it
 * first settles the last period to count, then either previews the rows or has them mailed.
 */
#include "budgets/routes.h"

#include "budgets/alerts.h"
#include "budgets/answer_records.h"
#include "budgets/grid.h"
#include "budgets/variance.h"
#include "core/date.h"
#include "periods/period_of_date.h"
#include "state/app_state.h"
#include "json/json.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::budgets {

namespace {

using routes::Call;

// The two answers of the alert route differ in shape.
template <class T>
http::Response answer(const T& record) {
  return http::Response::json(200, json::to_text(record));
}

core::Result<YearGrid> list_year(const Call& call, const queries::YearQuery& q) {
  return list(call.state.pool, call.company, q.year);
}

core::Result<StatusAnswer> save_cell(const Call& call, const routes::None&,
                                     const UpsertBody& body) {
  KORVANTA_CHECK(upsert(call.state.pool, call.company, body));
  return StatusAnswer{"saved"};
}

core::Result<SavedCount> save_cells(const Call& call, const routes::None&, const BulkBody& body) {
  KORVANTA_TRY(count, bulk(call.state.pool, call.company, body));
  return SavedCount{.count = count};
}

// Removing a cell that is not stored is no error, so "deleted" means the cell is absent now, not
// that one was there.
core::Result<StatusAnswer> delete_cell(const Call& call, const BudgetMonthQuery& q) {
  KORVANTA_CHECK(remove(call.state.pool, call.company, q));
  return StatusAnswer{"deleted"};
}

core::Result<VarianceDocument> year_variance(const Call& call, const BudgetAccountQuery& q) {
  // variance() takes its company from the query record and falls back to "default" when there is
  // none. Overwriting the field on a copy ties the report to the call's company, whatever the
  // client sent.
  BudgetAccountQuery scoped = q;
  scoped.company_id = call.company;
  return variance(call.state.pool, scoped);
}

core::Result<CopyAnswer> copy_year(const Call& call, const routes::None&,
                                   const CopyFromBody& body) {
  KORVANTA_TRY(out, copy_from(call.state.pool, call.company, body));
  return CopyAnswer{.source_year = body.source_year,
                    .target_year = body.target_year,
                    .source_count = out.source_count,
                    .copied = out.copied,
                    .multiplier = out.multiplier};
}

// The last period the alert counts: the one asked for, else the period that holds today in the
// fiscal year that holds it and all twelve of an earlier year. None for a later year: it has not
// begun, so nothing of it is counted yet.
core::Result<std::optional<unsigned>> through_period(db::Executor& ex, std::string_view company,
                                                     const AlertParams& body) {
  // A month asked for wins before the years are compared, even for a later year. It is not
  // range-checked here; variance_rows clamps it, so 0 counts as 1 and 15 as 12.
  if (body.through_month) return unsigned{*body.through_month};
  KORVANTA_TRY(now, periods::storage::period_of_date_as_stored(ex, company, core::today_local()));
  // With today in period 4 of fiscal year 2025, 2024 gives 12, 2025 gives 4 and 2026 gives no
  // period.
  if (body.year < now.fiscal_year) return 12u;
  if (body.year > now.fiscal_year) return std::nullopt;
  return unsigned{now.period};
}

core::Result<http::Response> send_alerts(const Call& call, const routes::None&,
                                         const AlertParams& body) {
  KORVANTA_TRY(counted, through_period(call.state.pool, call.company, body));
  // No period means no amounts are read and no mail is tried, yet each mode still answers in its
  // own shape.
  if (!counted) {
    if (body.dry_run) return answer(AlertPreview{});
    return answer(
        AlertSent{.status = "nothing_to_alert", .count = 0, .to = std::nullopt, .items = {}});
  }
  const unsigned through = *counted;
  if (body.dry_run) {
    KORVANTA_TRY(rows, variance_rows(call.state.pool, call.company, body.year, through,
                                     alert_threshold(call.state.pool, call.company)));
    // The size is taken before the rows are moved into the answer.
    const std::uint64_t count = rows.size();
    return answer(AlertPreview{.count = count, .items = std::move(rows)});
  }
  // `to` only views the string inside `body`, which outlives the call to check_alerts.
  std::optional<std::string_view> to;
  if (body.to) to = *body.to;
  const auto key = state::master_key_of(call.state);
  KORVANTA_TRY(out, check_alerts(call.state.pool, key, call.company, body.year, through, to));
  const std::uint64_t count = out.rows.size();
  // Braced initialisers are evaluated left to right, so the recipient is tested for the status
  // before it is moved out.
  return answer(AlertSent{out.recipient ? "sent" : "nothing_to_alert", count,
                          std::move(out.recipient), std::move(out.rows)});
}

}  // namespace

// Reading needs report.view, while every route that changes cells or sends mail needs
// ledger.manage. A dry run of the alerts is held to ledger.manage too, as the right belongs to the
// route and not to the body.
http::Router routes(const state::AppState& state) {
  const auto view = routes::key("report.view");
  const auto manage = routes::key("ledger.manage");
  return routes::table(state, {
      routes::get<queries::YearQuery>("/", view, list_year),
      routes::post<routes::None, UpsertBody>("/", manage, save_cell),
      routes::post<routes::None, BulkBody>("/bulk", manage, save_cells),
      routes::del<BudgetMonthQuery>("/delete", manage, delete_cell),
      routes::get<BudgetAccountQuery>("/variance", view, year_variance),
      routes::post<routes::None, CopyFromBody>("/copy-from", manage, copy_year),
      // Previews count against the mail allowance too: they cost the same queries.
      routes::post<routes::None, AlertParams>(
          "/send-alerts", manage, send_alerts,
          {.rate_limit = routes::RateLimit{"email_send", "error.export.rate_limited"}}),
  });
}

}  // namespace korvanta::budgets
