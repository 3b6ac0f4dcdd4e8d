/*
 * Builds the router of the GET report routes. Each table entry names a path, the query record to
 * read, the shared no-key rule and an instance of report, which puts the guard's company into the
 * query and runs one worker on the application's pool. No figures are computed here, so a change
 * in a report's content belongs in its worker.
 */
#include "reports/routes.h"

#include "reports/reports.h"
#include "routes/route.h"

namespace korvanta::reports {

namespace {

using routes::Call;

// Reading a report needs no key of its own: the company guard has admitted the caller to the
// company, and every group of a company may read its reports.
constexpr auto kReadOnly = routes::no_key("reports only read the books of the admitted company");

// The record as read, on the company the guard resolved.
template <class Q>
Q on_company(const Call& call, Q q) {
  // The guard's company replaces any company_id read from the query, so the worker reports on the
  // company the access check was made for. q is a by-value copy, and the route's own record stays
  // as it was read.
  q.company_id = call.company;
  return q;
}

// The worker is a template argument, so each pairing is a plain function of its own: report<aging,
// AgingQuery> calls aging(pool, q). The worker's Result, record or DomainError, is passed on
// unchanged.
template <auto Worker, class Q>
auto report(const Call& call, const Q& q) {
  // The pool itself serves as executor; no transaction is opened here around a worker that reads
  // several times.
  return Worker(call.state.pool, on_company(call, q));
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // Q goes straight to the worker, so it has to be the query record that the worker's declaration
  // in reports.h takes.
  return routes::table(
      state, {
                 routes::get<ReportPeriodQuery>("/trial-balance", kReadOnly,
                                                report<trial_balance, ReportPeriodQuery>),
                 routes::get<ReportPeriodQuery>("/balance-sheet", kReadOnly,
                                                report<balance_sheet, ReportPeriodQuery>),
                 routes::get<ReportPeriodQuery>("/profit-loss", kReadOnly,
                                                report<profit_loss, ReportPeriodQuery>),
                 routes::get<ReportPeriodQuery>("/debtors", kReadOnly,
                                                report<debtors, ReportPeriodQuery>),
                 routes::get<ReportPeriodQuery>("/creditors", kReadOnly,
                                                report<creditors, ReportPeriodQuery>),
                 routes::get<ReportPeriodQuery>("/annual-accounts", kReadOnly,
                                                report<annual_accounts, ReportPeriodQuery>),
                 routes::get<AgingQuery>("/aging", kReadOnly, report<aging, AgingQuery>),
                 routes::get<ComparisonQuery>("/comparison", kReadOnly,
                                              report<comparison, ComparisonQuery>),
                 routes::get<FiscalYearKindQuery>(
                     "/monthly-trend", kReadOnly,
                     report<monthly_trend_report, FiscalYearKindQuery>),
                 routes::get<ReportYearQuery>("/liquidity-trend", kReadOnly,
                                              report<liquidity_trend, ReportYearQuery>),
                 routes::get<ReportYearQuery>("/missing-bookings", kReadOnly,
                                              report<missing_bookings, ReportYearQuery>),
                 routes::get<ForecastQuery>("/liquidity-forecast", kReadOnly,
                                            report<liquidity_forecast, ForecastQuery>),
                 routes::get<ReportPeriodQuery>("/stats", kReadOnly,
                                                report<stats, ReportPeriodQuery>),
             });
}

}  // namespace korvanta::reports
