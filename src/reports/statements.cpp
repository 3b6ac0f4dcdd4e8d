// The trial balance, balance sheet and profit and loss: the company's chart of accounts (all of
// it, every kind, so that one read serves all three), matched to the totals of the year's posted
// lines through the totals map.
#include <optional>

#include "perf/balance_sheet.h"
#include "perf/perf.h"
#include "reports/defaults.h"
#include "reports/reports.h"
#include "db/settings_store.h"
#include "periods/period_of_date.h"
#include "reports/repository.h"
#include "routes/error_response.h"

namespace korvanta::reports {

namespace {

struct Chart {
  std::vector<ledger::LedgerAccount> accounts;
  perf::TotalsByAccount totals;
  // The balance account that carries the year's result (setting result_account).
  std::string result_account;

  perf::AccountTotals totals_of(const std::string& account_id) const {
    auto it = totals.find(account_id);
    return it == totals.end() ? perf::AccountTotals{} : it->second;
  }
};

// The whole chart with the totals of the year: one read of the accounts, one of the lines.
core::Result<Chart> read_chart(db::Executor& ex, const std::string& company, std::int32_t year) {
  KORVANTA_TRY(accounts, storage::all_accounts(ex, company));
  KORVANTA_TRY(totals, perf::account_totals(ex, company, year));
  std::string result_account = db::get_setting(ex, company, "result_account", "99998");
  return Chart{std::move(accounts), std::move(totals), std::move(result_account)};
}

core::Result<core::Decimal> balance_of(const perf::AccountTotals& t) {
  return perf::difference(t.debit, t.credit);
}

// A date member of the query when it reads as "%Y-%m-%d"; an unreadable one is no error.
std::optional<std::string> query_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto d = perf::parse_ymd(*text);
  if (!d) return std::nullopt;
  return d->to_string();
}

std::string report_date(const ReportPeriodQuery& q) {
  return query_date(q.date).value_or(core::today_local().to_string());
}

core::Result<std::string> period_bound(const std::optional<std::string>& given, std::int32_t year,
                                       unsigned month, unsigned day) {
  if (auto d = query_date(given)) return *d;
  KORVANTA_TRY(bound, routes::date_from_ymd(year, month, day));
  return bound.to_string();
}

struct Bounds {
  std::string from, to;
};

// The dates that label the profit and loss: the query's, else the fiscal year's own first and
// last day, so that a year from July reads 1 July to 30 June as its figures do. A year that no
// company's periods can hold keeps 1 January and 31 December, and their refusal.
core::Result<Bounds> profit_loss_bounds(db::Executor& ex, const ReportPeriodQuery& q) {
  KORVANTA_TRY(year, report_year(ex, report_company(q.company_id), q.fiscal_year));
  if (year >= 1 && year <= 9998) {
    KORVANTA_TRY(span,
                 periods::storage::fiscal_year_span(ex, report_company(q.company_id), year));
    return Bounds{query_date(q.from).value_or(span.first.to_string()),
                  query_date(q.to).value_or(span.last.to_string())};
  }
  KORVANTA_TRY(from, period_bound(q.from, year, 1, 1));
  KORVANTA_TRY(to, period_bound(q.to, year, 12, 31));
  return Bounds{std::move(from), std::move(to)};
}

core::Result<ledger::TrialBalance> build_trial_balance(const ReportPeriodQuery& q,
                                                       const Chart& chart) {
  ledger::TrialBalance tb{report_company(q.company_id), report_date(q), {}, {}, {}};
  for (const auto& account : chart.accounts) {
    const auto t = chart.totals_of(account.id);
    if (t.debit.is_zero() && t.credit.is_zero()) continue;
    KORVANTA_TRY(balance, balance_of(t));
    KORVANTA_CHECK(perf::add_to(tb.total_debit, t.debit));
    KORVANTA_CHECK(perf::add_to(tb.total_credit, t.credit));
    tb.lines.push_back({account.id, account.description, account.account_type, t.debit, t.credit,
                        balance});
  }
  return tb;
}

// The sheet's fold is the one the scenario comparison uses too (perf/balance_sheet.h).
core::Result<BalanceSheet> build_balance_sheet(const ReportPeriodQuery& q, const Chart& chart) {
  std::vector<perf::SheetAccount> accounts;
  accounts.reserve(chart.accounts.size());
  for (const auto& account : chart.accounts)
    accounts.push_back({account.id, account.description,
                        account.account_type == ledger::AccountType::Balance});
  KORVANTA_TRY(sheet, perf::fold_balance_sheet(accounts, chart.totals, chart.result_account));
  BalanceSheet bs{report_company(q.company_id), report_date(q), {}, {}, sheet.total_assets,
                  sheet.total_liabilities};
  for (auto& line : sheet.assets)
    bs.assets.push_back({std::move(line.account_id), std::move(line.description), line.amount});
  for (auto& line : sheet.liabilities)
    bs.liabilities.push_back(
        {std::move(line.account_id), std::move(line.description), line.amount});
  return bs;
}

core::Result<ProfitLoss> build_profit_loss(const ReportPeriodQuery& q, const Chart& chart,
                                           Bounds bounds) {
  ProfitLoss pl{report_company(q.company_id), std::move(bounds.from), std::move(bounds.to), {}, {},
                {}, {}, {}};
  for (const auto& account : chart.accounts) {
    if (account.account_type != ledger::AccountType::ProfitLoss) continue;
    KORVANTA_TRY(balance, balance_of(chart.totals_of(account.id)));
    if (balance.is_zero()) continue;
    const bool revenue = balance.is_negative();
    const core::Decimal amount = balance.abs();
    KORVANTA_CHECK(perf::add_to(revenue ? pl.total_revenue : pl.total_expenses, amount));
    (revenue ? pl.revenue : pl.expenses)
        .push_back({account.id, account.description, amount, account.category});
  }
  KORVANTA_TRY(net, perf::difference(pl.total_revenue, pl.total_expenses));
  pl.net_result = net;
  return pl;
}

core::Result<Chart> chart_of(db::Executor& ex, const ReportPeriodQuery& q) {
  const std::string company = report_company(q.company_id);
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year));
  return read_chart(ex, company, year);
}

}  // namespace

core::Result<ledger::TrialBalance> trial_balance(db::Executor& ex, const ReportPeriodQuery& q) {
  KORVANTA_TRY(chart, chart_of(ex, q));
  return build_trial_balance(q, chart);
}

core::Result<BalanceSheet> balance_sheet(db::Executor& ex, const ReportPeriodQuery& q) {
  KORVANTA_TRY(chart, chart_of(ex, q));
  return build_balance_sheet(q, chart);
}

core::Result<ProfitLoss> profit_loss(db::Executor& ex, const ReportPeriodQuery& q) {
  KORVANTA_TRY(bounds, profit_loss_bounds(ex, q));
  KORVANTA_TRY(chart, chart_of(ex, q));
  return build_profit_loss(q, chart, std::move(bounds));
}

core::Result<Statements> statements(db::Executor& ex, const ReportPeriodQuery& q) {
  KORVANTA_TRY(chart, chart_of(ex, q));
  KORVANTA_TRY(tb, build_trial_balance(q, chart));
  KORVANTA_TRY(bs, build_balance_sheet(q, chart));
  KORVANTA_TRY(bounds, profit_loss_bounds(ex, q));
  KORVANTA_TRY(pl, build_profit_loss(q, chart, std::move(bounds)));
  return Statements{std::move(tb), std::move(bs), std::move(pl)};
}

}  // namespace korvanta::reports
