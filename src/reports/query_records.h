/*
 * Carries the query strings of the report routes as records of optional members, which the schemas
 * further down tie to their parameter names. Nothing gets a default here: an absent member stays
 * empty and the report worker picks the value, as report_company and report_year do.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::reports {

struct AgingQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> type;
};
// The years default separately, year1 to the one before the current fiscal year and year2 to the
// current one. With 2025 current, giving only year1=2020 compares 2020 with 2025.
struct ComparisonQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year1;
  std::optional<std::int32_t> year2;
};
struct FiscalYearKindQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> kind;
};
struct ForecastQuery {
  std::optional<std::string> company_id;
  // liquidity_forecast takes 12 when absent and clamps to 1 through 52, so 0 becomes 1 and 80
  // becomes 52.
  std::optional<std::uint32_t> weeks;
  // Days added to the date of an open item's latest line, 30 when absent. It is not clamped, so
  // the addition saturates instead.
  std::optional<std::int64_t> payment_days;
};
struct ReportYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
};
// annual_accounts hands one such record to statements, debtors and creditors; the last two read
// only company_id and fiscal_year.
struct ReportPeriodQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> date;
  std::optional<std::string> from;
  std::optional<std::string> to;
};

}  // namespace korvanta::reports

namespace korvanta::reports {
// aging() tests only for "creditors" and takes other text as debtors, so a value added here
// without a branch there would return debtor figures under the new type's name.
inline constexpr std::string_view kAgingTypes[] = {"debtors", "creditors"};
inline constexpr std::string_view kTrendKinds[] = {"both", "revenue", "expense"};
}  // namespace korvanta::reports

namespace korvanta {
template <>
inline constexpr auto json::schema<reports::AgingQuery> =
    json::record("AgingQuery", json::opt(&reports::AgingQuery::company_id, "company_id"),
                 json::opt(&reports::AgingQuery::fiscal_year, "fiscal_year"),
                 json::opt(&reports::AgingQuery::type, "type").values(reports::kAgingTypes));
template <>
inline constexpr auto json::schema<reports::ComparisonQuery> =
    json::record("ComparisonQuery", json::opt(&reports::ComparisonQuery::company_id, "company_id"),
                 json::opt(&reports::ComparisonQuery::year1, "year1"),
                 json::opt(&reports::ComparisonQuery::year2, "year2"));
template <>
inline constexpr auto json::schema<reports::FiscalYearKindQuery> = json::record(
    "FiscalYearKindQuery", json::opt(&reports::FiscalYearKindQuery::company_id, "company_id"),
    json::opt(&reports::FiscalYearKindQuery::fiscal_year, "fiscal_year"),
    json::opt(&reports::FiscalYearKindQuery::kind, "kind").values(reports::kTrendKinds));
template <>
inline constexpr auto json::schema<reports::ForecastQuery> =
    json::record("ForecastQuery", json::opt(&reports::ForecastQuery::company_id, "company_id"),
                 json::opt(&reports::ForecastQuery::weeks, "weeks"),
                 json::opt(&reports::ForecastQuery::payment_days, "payment_days"));
template <>
inline constexpr auto json::schema<reports::ReportYearQuery> =
    json::record("ReportYearQuery", json::opt(&reports::ReportYearQuery::company_id, "company_id"),
                 json::opt(&reports::ReportYearQuery::fiscal_year, "fiscal_year"));
template <>
inline constexpr auto json::schema<reports::ReportPeriodQuery> = json::record(
    "ReportPeriodQuery", json::opt(&reports::ReportPeriodQuery::company_id, "company_id"),
    json::opt(&reports::ReportPeriodQuery::fiscal_year, "fiscal_year"),
    json::opt(&reports::ReportPeriodQuery::date, "date"),
    json::opt(&reports::ReportPeriodQuery::from, "from"),
    json::opt(&reports::ReportPeriodQuery::to, "to"));
}  // namespace korvanta
