/*
 * Pairs each answer record of the trend, missing-bookings, dashboard, comparison and forecast
 * reports with the json::schema that gives its members their JSON keys. The structs hold no logic,
 * so totals, counts and running balances are as consistent as the code that fills them makes them.
 * Records nest: a report holds a list of series, items, lines or weeks, and each of those has a
 * schema of its own. A new member therefore needs an entry in its schema as well. The schemas
 * stand outside the reports namespace because a specialisation must be declared in a namespace
 * that encloses its template.
 */
#pragma once
// The answers of the chart, comparison, forecast and dashboard routes, member by member in the
// order they are written. Amounts are exact decimals written as their own text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "json/record.h"
#include "ledger/ledger_records.h"

namespace korvanta::reports {

// One chart series: twelve values, periods 1 to 12.
struct TrendSeries {
  std::string name;
  // The index is the period number less one: values[0] is period 1 and values[11] is period 12.
  std::vector<core::Decimal> values;
};
// Parallel lists: labels[i] names the period of values[i] in every series. Kind "both" gives two
// series, "revenue" or "expense" one, and any other text leaves the list empty.
struct MonthlyTrend {
  std::int32_t fiscal_year = 0;
  std::vector<std::string> labels;
  std::vector<TrendSeries> series;
};
// Here a series value is the cash position at the end of a period, not the movement within it.
struct LiquidityTrend {
  std::int32_t fiscal_year = 0;
  // The position before period 1. With 100 here and movements of +20 and -50, the first two
  // periods end at 120 and 70.
  core::Decimal opening_balance;
  std::vector<std::string> labels;
  std::vector<TrendSeries> series;
};

// An empty month ("empty_month", with its period) or a journal without any booking in the year
// ("dormant_journal", without one).
struct MissingBookingItem {
  std::string type;
  std::string journal_id;
  // Not optional, although the description in the journal row behind it is; the code that fills
  // the item has to settle on a text when there is none.
  std::string journal_description;
  std::string journal_type;
  std::optional<std::int32_t> period_number;
  std::int32_t year = 0;
};
struct MissingBookingsReport {
  std::int32_t year = 0;
  // Stored, not derived from items, so code that changes the list has to set this too.
  std::int64_t count = 0;
  std::vector<MissingBookingItem> items;
};

struct DashboardFigures {
  std::int32_t fiscal_year = 0;
  core::Decimal revenue;
  core::Decimal expenses;
  // Revenue less expenses, so a loss is negative: 500 of revenue and 620 of expenses give -120.
  core::Decimal profit;
  // Counts pending intake messages and not ledger transactions; see pending_intake_count in the
  // trend repository.
  std::int64_t unbooked_transactions = 0;
};

struct ComparisonLine {
  std::string account_id;
  std::string description;
  // The initialiser only gives the enum a defined value; the real kind has to be set from the
  // account.
  ledger::AccountType account_type = ledger::AccountType::Balance;
  core::Decimal year1_debit;
  core::Decimal year1_credit;
  core::Decimal year1_balance;
  core::Decimal year2_debit;
  core::Decimal year2_credit;
  core::Decimal year2_balance;
  core::Decimal difference;
  // Held as text, so the cut is made by the code that fills it: 12.39 becomes 12.3 and not 12.4.
  std::string percentage_change;  // one decimal, cut off
};
// Column totals of debit and credit only; balances and differences have no total here.
struct ComparisonTotals {
  core::Decimal year1_debit;
  core::Decimal year1_credit;
  core::Decimal year2_debit;
  core::Decimal year2_credit;
};
// year1 and year2 tell which fiscal years the year1_ and year2_ members of lines and totals belong
// to. Nothing in the record requires year1 to be the earlier one.
struct YearComparison {
  std::string type;
  std::int32_t year1 = 0;
  std::int32_t year2 = 0;
  std::vector<ComparisonLine> lines;
  ComparisonTotals totals;
};

// The balance carries on from the week before, and in the first week from starting_balance: 1000
// at the start with 300 in and 450 out gives a net of -150 and a balance of 850.
struct ForecastWeek {
  std::int64_t week = 0;
  std::string week_ending;
  core::Decimal inflow;
  core::Decimal outflow;
  core::Decimal net;
  core::Decimal balance;
};
struct LiquidityForecast {
  core::Decimal starting_balance;
  std::string as_of;
  std::int64_t weeks = 0;
  std::int64_t payment_days = 0;
  std::vector<ForecastWeek> items;
};

}  // namespace korvanta::reports

namespace korvanta {

// The quoted keys are what clients read: renaming a struct member leaves the JSON alone, while
// changing a key changes the answer. TrendSeries stands before the two reports that hold it, since
// a specialisation must be declared before a use that would instantiate it.
template <>
inline constexpr auto json::schema<reports::TrendSeries> =
    json::record("TrendSeries", json::req(&reports::TrendSeries::name, "name"),
                 json::req(&reports::TrendSeries::values, "values"));
template <>
inline constexpr auto json::schema<reports::MonthlyTrend> =
    json::record("MonthlyTrend", json::req(&reports::MonthlyTrend::fiscal_year, "fiscal_year"),
                 json::req(&reports::MonthlyTrend::labels, "labels"),
                 json::req(&reports::MonthlyTrend::series, "series"));
template <>
inline constexpr auto json::schema<reports::LiquidityTrend> = json::record(
    "LiquidityTrend", json::req(&reports::LiquidityTrend::fiscal_year, "fiscal_year"),
    json::req(&reports::LiquidityTrend::opening_balance, "opening_balance"),
    json::req(&reports::LiquidityTrend::labels, "labels"),
    json::req(&reports::LiquidityTrend::series, "series"));
// period_number is the one optional member and is marked omit(), because a dormant journal has no
// period to give.
template <>
inline constexpr auto json::schema<reports::MissingBookingItem> = json::record(
    "MissingBookingItem", json::req(&reports::MissingBookingItem::type, "type"),
    json::req(&reports::MissingBookingItem::journal_id, "journal_id"),
    json::req(&reports::MissingBookingItem::journal_description, "journal_description"),
    json::req(&reports::MissingBookingItem::journal_type, "journal_type"),
    json::opt(&reports::MissingBookingItem::period_number, "period_number").omit(),
    json::req(&reports::MissingBookingItem::year, "year"));
template <>
inline constexpr auto json::schema<reports::MissingBookingsReport> = json::record(
    "MissingBookingsReport", json::req(&reports::MissingBookingsReport::year, "year"),
    json::req(&reports::MissingBookingsReport::count, "count"),
    json::req(&reports::MissingBookingsReport::items, "items"));
template <>
inline constexpr auto json::schema<reports::DashboardFigures> = json::record(
    "DashboardFigures", json::req(&reports::DashboardFigures::fiscal_year, "fiscal_year"),
    json::req(&reports::DashboardFigures::revenue, "revenue"),
    json::req(&reports::DashboardFigures::expenses, "expenses"),
    json::req(&reports::DashboardFigures::profit, "profit"),
    json::req(&reports::DashboardFigures::unbooked_transactions, "unbooked_transactions"));
// No year member is optional, so an account booked in just one of the two years still writes the
// figures of both.
template <>
inline constexpr auto json::schema<reports::ComparisonLine> = json::record(
    "ComparisonLine", json::req(&reports::ComparisonLine::account_id, "account_id"),
    json::req(&reports::ComparisonLine::description, "description"),
    json::req(&reports::ComparisonLine::account_type, "account_type"),
    json::req(&reports::ComparisonLine::year1_debit, "year1_debit"),
    json::req(&reports::ComparisonLine::year1_credit, "year1_credit"),
    json::req(&reports::ComparisonLine::year1_balance, "year1_balance"),
    json::req(&reports::ComparisonLine::year2_debit, "year2_debit"),
    json::req(&reports::ComparisonLine::year2_credit, "year2_credit"),
    json::req(&reports::ComparisonLine::year2_balance, "year2_balance"),
    json::req(&reports::ComparisonLine::difference, "difference"),
    json::req(&reports::ComparisonLine::percentage_change, "percentage_change"));
template <>
inline constexpr auto json::schema<reports::ComparisonTotals> = json::record(
    "ComparisonTotals", json::req(&reports::ComparisonTotals::year1_debit, "year1_debit"),
    json::req(&reports::ComparisonTotals::year1_credit, "year1_credit"),
    json::req(&reports::ComparisonTotals::year2_debit, "year2_debit"),
    json::req(&reports::ComparisonTotals::year2_credit, "year2_credit"));
template <>
inline constexpr auto json::schema<reports::YearComparison> =
    json::record("YearComparison", json::req(&reports::YearComparison::type, "type"),
                 json::req(&reports::YearComparison::year1, "year1"),
                 json::req(&reports::YearComparison::year2, "year2"),
                 json::req(&reports::YearComparison::lines, "lines"),
                 json::req(&reports::YearComparison::totals, "totals"));
template <>
inline constexpr auto json::schema<reports::ForecastWeek> =
    json::record("ForecastWeek", json::req(&reports::ForecastWeek::week, "week"),
                 json::req(&reports::ForecastWeek::week_ending, "week_ending"),
                 json::req(&reports::ForecastWeek::inflow, "inflow"),
                 json::req(&reports::ForecastWeek::outflow, "outflow"),
                 json::req(&reports::ForecastWeek::net, "net"),
                 json::req(&reports::ForecastWeek::balance, "balance"));
// The key "weeks" carries a number; the weeks themselves are under "items".
template <>
inline constexpr auto json::schema<reports::LiquidityForecast> = json::record(
    "LiquidityForecast",
    json::req(&reports::LiquidityForecast::starting_balance, "starting_balance"),
    json::req(&reports::LiquidityForecast::as_of, "as_of"),
    json::req(&reports::LiquidityForecast::weeks, "weeks"),
    json::req(&reports::LiquidityForecast::payment_days, "payment_days"),
    json::req(&reports::LiquidityForecast::items, "items"));

}  // namespace korvanta
