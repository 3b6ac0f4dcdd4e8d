#pragma once
// The report workers of one company and one fiscal year. Each only reads, takes the route's
// query record as it was read and applies its own defaults: company "default", the calendar
// year of today's local date. They answer their record or a DomainError.

#include "core/error.h"
#include "db/pool.h"
#include "ledger/ledger_records.h"
#include "perf/perf.h"
#include "reports/query_records.h"
#include "reports/report_records.h"
#include "reports/trend_records.h"

namespace korvanta::reports {

// Every account of the chart with a debit or credit total in the year; dated by the query's
// `date` when it reads as a date, else today.
core::Result<ledger::TrialBalance> trial_balance(db::Executor& ex, const ReportPeriodQuery& q);
// The balance accounts with a balance, split by its sign; dated as the trial balance.
core::Result<BalanceSheet> balance_sheet(db::Executor& ex, const ReportPeriodQuery& q);
// The profit-and-loss accounts with a balance, split into revenue (credit balance) and expenses;
// from `from` and to `to` when they read as dates, else 1 January and 31 December of the year
// (Validation "error.invalid_date|..." when the year has no such day).
core::Result<ProfitLoss> profit_loss(db::Executor& ex, const ReportPeriodQuery& q);

// The three statements from one read of the chart and one of the year's totals, as the three
// workers above answer them.
struct Statements {
  ledger::TrialBalance trial_balance;
  BalanceSheet balance_sheet;
  ProfitLoss profit_loss;
};
core::Result<Statements> statements(db::Executor& ex, const ReportPeriodQuery& q);

// Per relation the debit, credit and open balance on the accounts of the setting
// debtor_account_pattern ("130%") or creditor_account_pattern ("160%").
core::Result<OpenBalanceReport> debtors(db::Executor& ex, const ReportPeriodQuery& q);
core::Result<OpenBalanceReport> creditors(db::Executor& ex, const ReportPeriodQuery& q);

// Per relation its receivable (or, for `type` exactly "creditors", payable) lines spread over
// four age brackets counted to today.
core::Result<AgingReport> aging(db::Executor& ex, const AgingQuery& q);

// The company's name with the five reports above computed from the one query record.
core::Result<AnnualAccounts> annual_accounts(db::Executor& ex, const ReportPeriodQuery& q);

// The signed sum per period 1 to 12 of the posted lines of the year on profit-and-loss accounts
// whose id begins with `prefix`, opening journals left out: credit minus debit when
// `credit_positive`, else debit minus credit.
core::Result<std::vector<core::Decimal>> monthly_trend(db::Executor& ex, std::string_view company,
                                                       std::string_view prefix,
                                                       std::int32_t fiscal_year,
                                                       bool credit_positive);
// The revenue ("8") and cost ("4") series that `kind` asks for ("both", "revenue", "expense";
// any other text none), labelled by each period's own month; the year defaults to the fiscal
// year that holds today.
core::Result<MonthlyTrend> monthly_trend_report(db::Executor& ex, const FiscalYearKindQuery& q);
// The cash position at the end of each period of the year (by default the one holding today).
core::Result<LiquidityTrend> liquidity_trend(db::Executor& ex, const ReportYearQuery& q);
// Completed months without a posted booking in a bank, purchase, sales or cash journal, and such
// journals without any booking in the year (by default the one holding today).
core::Result<MissingBookingsReport> missing_bookings(db::Executor& ex, const ReportYearQuery& q);
// Revenue, expenses and profit of the profit-and-loss accounts, and the pending intake count.
core::Result<DashboardFigures> stats(db::Executor& ex, const ReportPeriodQuery& q);
// Every account's totals and balance in two years side by side.
core::Result<YearComparison> comparison(db::Executor& ex, const ComparisonQuery& q);
// The cash position week by week from today (the local date).
core::Result<LiquidityForecast> liquidity_forecast(db::Executor& ex, const ForecastQuery& q);
// The net effect of a template's lines (JSON text) on the cash accounts: a debit brings money
// in, any other side takes it out; what is not a JSON array has no effect.
core::Result<core::Decimal> template_cash_effect(std::string_view lines);

}  // namespace korvanta::reports
