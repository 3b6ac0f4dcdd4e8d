/*
 * Models a report definition as plain value types and ties each one to a JSON schema that drives
 * both reading and writing. Rows and columns are variants: the `type` tag chooses the alternative,
 * whose own schema then reads its members. Members marked `req` must be given, those marked `def`
 * fall back to a default, and writing puts out defaulted and absent members too, so the stored
 * text is complete. The C++ initializers and the schema defaults describe the same default
 * definition and have to stay in step, as do the order of enumerators or alternatives and the
 * order of their names.
 */
#pragma once
// The definition of a saved custom report: its rows, columns, measure, line filter, sorting and
// insights. Stored as JSON text in saved_reports.config_json and read from the create, update and
// preview bodies; what is written reads back into the same definition.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.h"

namespace korvanta::custom_reports {

// The schema below names the values by position, so a value inserted or moved here needs the same
// change in its list of names; otherwise stored texts would read back as another value.
enum class Granularity { Month, Quarter, Year };
enum class Measure { DebitMinusCredit, CreditMinusDebit, DebitTotal, CreditTotal, LineCount };
enum class SortKey { Label, Total, Code };
enum class SortDirection { Asc, Desc };

// What one row stands for.
struct RowAccount {
  // Comparing two variants needs this operator on every alternative, even one without members. Two
  // such values are equal, so for them the comparison comes down to which alternative is held.
  bool operator==(const RowAccount&) const = default;
};
struct RowAccountGroup {
  // Eight bits limit the input to 0 through 255; a level of 300 is refused on reading rather than
  // wrapped to 44. The 0 here applies only to values built in code, as the schema requires the
  // member.
  std::uint8_t level = 0;  // leading characters of the account id
  bool operator==(const RowAccountGroup&) const = default;
};
struct RowDimension {
  std::string dimension_id;
  bool operator==(const RowDimension&) const = default;
};
struct RowJournal {
  bool operator==(const RowJournal&) const = default;
};
using RowSpec = std::variant<RowAccount, RowAccountGroup, RowDimension, RowJournal>;

// How the columns are formed.
struct ColumnTotal {
  bool operator==(const ColumnTotal&) const = default;
};
struct ColumnPeriod {
  // Month is only the starting value in C++. The schema marks the member as required, so a
  // `period` without a granularity is refused and not read as monthly.
  Granularity granularity = Granularity::Month;
  bool operator==(const ColumnPeriod&) const = default;
};
struct ColumnComparison {
  std::int32_t current_year = 0;
  std::int32_t previous_year = 0;
  // The one member of this variant that input may leave out, and the last one, so the array form
  // can stop after the two years.
  bool include_variance = false;
  bool operator==(const ColumnComparison&) const = default;
};
struct ColumnPeriodComparison {
  Granularity granularity = Granularity::Month;
  std::int32_t current_year = 0;
  std::int32_t previous_year = 0;
  bool include_variance = false;
  bool operator==(const ColumnPeriodComparison&) const = default;
};
using ColumnSpec =
    std::variant<ColumnTotal, ColumnPeriod, ColumnComparison, ColumnPeriodComparison>;

struct DateRange {
  // Comparing as text gives date order only while year, month and day are zero-padded and in this
  // order: "2024-12-31" sorts before "2025-01-01", but "2025-9-01" would sort after "2025-10-01".
  // The record itself accepts any string.
  std::string from;  // "%Y-%m-%d", compared with booking dates as text
  std::string to;
  bool operator==(const DateRange&) const = default;
};

struct DimensionFilter {
  std::string dimension_id;
  std::vector<std::string> value_ids;
  bool operator==(const DimensionFilter&) const = default;
};

// Which lines count; every member left out restricts nothing.
struct ReportFilter {
  // Both ends are given together, as a JSON array of two strings; an array with one string is
  // refused, so a range open at one side cannot be expressed this way.
  std::optional<std::pair<std::string, std::string>> account_range;  // first, last account id
  std::optional<std::vector<std::string>> account_ids;
  std::optional<std::vector<std::string>> journal_ids;
  std::optional<DateRange> date_range;
  std::optional<std::vector<std::string>> relation_ids;
  // A list and not an optional: no filters is the empty list, written as `[]`. An explicit null is
  // refused here, while the optional members above accept it.
  std::vector<DimensionFilter> dimension_filters;
  bool operator==(const ReportFilter&) const = default;
};

struct SortSpec {
  SortKey by = SortKey::Label;
  SortDirection direction = SortDirection::Asc;
  bool operator==(const SortSpec&) const = default;
};

// Thresholds are floating point, not amounts.
struct InsightConfig {
  bool enabled = false;
  // This value, like the two below it, is repeated in the schema. Both places must change
  // together, or a definition read without the member would differ from one built in code.
  double percent_threshold = 20.0;
  double amount_threshold = 100.0;
  std::uint32_t top_n = 5;
  bool operator==(const InsightConfig&) const = default;
};

struct ReportConfig {
  // Without an initializer a variant holds its first alternative, so a default definition has
  // RowAccount rows and ColumnTotal columns. Putting another alternative first would change that
  // default.
  RowSpec rows;
  ColumnSpec columns;
  Measure measure = Measure::DebitMinusCredit;
  ReportFilter filter;
  SortSpec sort;
  InsightConfig insights;
  bool operator==(const ReportConfig&) const = default;
};

// The compact text stored in saved_reports.config_json.
std::string config_text(const ReportConfig& config);

}  // namespace korvanta::custom_reports

namespace korvanta {
// These names are the stored form and are matched with case. Renaming one makes definitions
// already stored under the old name unreadable.
template <>
inline constexpr auto json::schema<custom_reports::Granularity> =
    json::enumeration<custom_reports::Granularity>("Granularity", "month", "quarter", "year");
template <>
inline constexpr auto json::schema<custom_reports::Measure> =
    json::enumeration<custom_reports::Measure>("Measure", "debit_minus_credit",
                                               "credit_minus_debit", "debit_total", "credit_total",
                                               "line_count");
template <>
inline constexpr auto json::schema<custom_reports::SortKey> =
    json::enumeration<custom_reports::SortKey>("SortKey", "label", "total", "code");
template <>
inline constexpr auto json::schema<custom_reports::SortDirection> =
    json::enumeration<custom_reports::SortDirection>("SortDirection", "asc", "desc");

// A variant without members is written as its tag alone. Extra members in the input are passed
// over: `{"type": "account", "level": 2}` is written back as `{"type":"account"}`.
template <>
inline constexpr auto json::schema<custom_reports::RowAccount> =
    json::empty_variant_record<custom_reports::RowAccount>("RowSpec", "Account");
// The two names here appear in descriptions and fault texts, as in "struct variant
// RowSpec::AccountGroup"; the tag used in JSON is set in the union's schema.
template <>
inline constexpr auto json::schema<custom_reports::RowAccountGroup> = json::variant_record(
    "RowSpec", "AccountGroup", json::req(&custom_reports::RowAccountGroup::level, "level"));
template <>
inline constexpr auto json::schema<custom_reports::RowDimension> = json::variant_record(
    "RowSpec", "Dimension", json::req(&custom_reports::RowDimension::dimension_id, "dimension_id"));
template <>
inline constexpr auto json::schema<custom_reports::RowJournal> =
    json::empty_variant_record<custom_reports::RowJournal>("RowSpec", "Journal");
// The tags pair with the alternatives of the variant by position, so the second tag,
// `account_group`, selects RowAccountGroup. Both lists must be reordered together.
template <>
inline constexpr auto json::schema<custom_reports::RowSpec> = json::tagged<custom_reports::RowSpec>(
    "RowSpec", "account", "account_group", "dimension", "journal");

template <>
inline constexpr auto json::schema<custom_reports::ColumnTotal> =
    json::empty_variant_record<custom_reports::ColumnTotal>("ColumnSpec", "Total");
template <>
inline constexpr auto json::schema<custom_reports::ColumnPeriod> = json::variant_record(
    "ColumnSpec", "Period", json::req(&custom_reports::ColumnPeriod::granularity, "granularity"));
template <>
inline constexpr auto json::schema<custom_reports::ColumnComparison> = json::variant_record(
    "ColumnSpec", "Comparison",
    json::req(&custom_reports::ColumnComparison::current_year, "current_year"),
    json::req(&custom_reports::ColumnComparison::previous_year, "previous_year"),
    json::def(&custom_reports::ColumnComparison::include_variance, "include_variance"));
// This order is also the order of the array form after the tag: granularity, current year,
// previous year, then the variance flag. Swapping the two years would still read, with their
// meanings exchanged.
template <>
inline constexpr auto json::schema<custom_reports::ColumnPeriodComparison> = json::variant_record(
    "ColumnSpec", "PeriodComparison",
    json::req(&custom_reports::ColumnPeriodComparison::granularity, "granularity"),
    json::req(&custom_reports::ColumnPeriodComparison::current_year, "current_year"),
    json::req(&custom_reports::ColumnPeriodComparison::previous_year, "previous_year"),
    json::def(&custom_reports::ColumnPeriodComparison::include_variance, "include_variance"));
template <>
inline constexpr auto json::schema<custom_reports::ColumnSpec> =
    json::tagged<custom_reports::ColumnSpec>("ColumnSpec", "total", "period", "comparison",
                                             "period_comparison");

template <>
inline constexpr auto json::schema<custom_reports::DateRange> =
    json::record("DateRange", json::req(&custom_reports::DateRange::from, "from"),
                 json::req(&custom_reports::DateRange::to, "to"));
template <>
inline constexpr auto json::schema<custom_reports::DimensionFilter> = json::record(
    "DimensionFilter", json::req(&custom_reports::DimensionFilter::dimension_id, "dimension_id"),
    json::req(&custom_reports::DimensionFilter::value_ids, "value_ids"));
// The optional members are written as null when absent, so a stored filter shows all six keys.
// Reading takes both null and a missing key as no restriction.
template <>
inline constexpr auto json::schema<custom_reports::ReportFilter> = json::record(
    "ReportFilter", json::opt_tail(&custom_reports::ReportFilter::account_range, "account_range"),
    json::opt_tail(&custom_reports::ReportFilter::account_ids, "account_ids"),
    json::opt_tail(&custom_reports::ReportFilter::journal_ids, "journal_ids"),
    json::opt_tail(&custom_reports::ReportFilter::date_range, "date_range"),
    json::opt_tail(&custom_reports::ReportFilter::relation_ids, "relation_ids"),
    json::def(&custom_reports::ReportFilter::dimension_filters, "dimension_filters"));
// Both members have defaults, so `{}` and `[]` each read as sorting by label, ascending.
template <>
inline constexpr auto json::schema<custom_reports::SortSpec> =
    json::record("SortSpec", json::def(&custom_reports::SortSpec::by, "by"),
                 json::def(&custom_reports::SortSpec::direction, "direction"));
// Defaults that differ from the type's zero value are passed explicitly; `enabled` needs none
// because false is already that value.
template <>
inline constexpr auto json::schema<custom_reports::InsightConfig> = json::record(
    "InsightConfig", json::def(&custom_reports::InsightConfig::enabled, "enabled"),
    json::def(&custom_reports::InsightConfig::percent_threshold, "percent_threshold", 20.0),
    json::def(&custom_reports::InsightConfig::amount_threshold, "amount_threshold", 100.0),
    json::def(&custom_reports::InsightConfig::top_n, "top_n", std::uint32_t{5}));
// The two required members come first, so the array form may end after them: `[{"type":
// "account"}, ["total"]]` is a full definition. A required member added after the defaulted ones
// would end that.
template <>
inline constexpr auto json::schema<custom_reports::ReportConfig> =
    json::record("ReportConfig", json::req(&custom_reports::ReportConfig::rows, "rows"),
                 json::req(&custom_reports::ReportConfig::columns, "columns"),
                 json::def(&custom_reports::ReportConfig::measure, "measure"),
                 json::def(&custom_reports::ReportConfig::filter, "filter"),
                 json::def(&custom_reports::ReportConfig::sort, "sort"),
                 json::def(&custom_reports::ReportConfig::insights, "insights"));
}  // namespace korvanta
