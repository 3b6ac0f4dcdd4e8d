#pragma once
// The custom-report engine: a report definition becomes one grouped statement over the posted
// booking lines of a company, whose grid of figures is read back, completed with difference and
// percentage columns and totals, sorted and given insights. Every value from the definition is
// bound; the only texts written into the statement are fixed pieces and the period conditions,
// which are built here from numbers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "custom_reports/report_config.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::custom_reports {

// ---------------------------------------------------------------- columns

struct SumColumn {
  std::string condition;  // SQL over t.date
  bool operator==(const SumColumn&) const = default;
};
struct DifferenceColumn {
  std::size_t current = 0, previous = 0;
  bool operator==(const DifferenceColumn&) const = default;
};
struct PercentageColumn {
  std::size_t current = 0, previous = 0;
  bool operator==(const PercentageColumn&) const = default;
};
using ColumnKind = std::variant<SumColumn, DifferenceColumn, PercentageColumn>;

struct ReportColumn {
  std::string label;
  ColumnKind kind;
  bool operator==(const ReportColumn&) const = default;
};

// More columns than this are refused before any query: every column is a conditional sum over
// every line, and SQLite allows 2 000 result columns.
inline constexpr std::size_t kMaxColumns = 1000;

// (from, to): both years of a comparison, else the filter's date range as written, else the
// calendar year of today's local date.
std::pair<std::string, std::string> date_bounds(const ReportConfig& config);

// The columns of the definition between the bounds; at most `limit` are built (a caller that
// passes kMaxColumns + 1 learns that there are too many without building them all).
std::vector<ReportColumn> period_columns(const ColumnSpec& spec, std::string_view from,
                                         std::string_view to, std::size_t limit = SIZE_MAX);

// ---------------------------------------------------------------- result

struct ReportRow {
  std::string code;
  std::string label;
  // One figure per column; a percentage against a zero previous figure has none (null).
  std::vector<std::optional<core::Decimal>> cells;
};

struct Insight {
  std::string row_code;
  std::string row_label;
  std::string period_label;
  core::Decimal current, previous, delta;
  std::optional<core::Decimal> pct;  // none when previous is zero
  std::string sentence_nl;
  std::string direction;  // "increase" or "decrease"
};

struct ReportResult {
  std::vector<std::string> columns;
  std::vector<ReportRow> rows;
  std::vector<std::optional<core::Decimal>> totals;
  std::vector<Insight> insights;
};

// ---------------------------------------------------------------- engine

// The i18n key of the first rule the definition breaks, or none.
std::optional<std::string_view> validate_config(const ReportConfig& config);

struct RowSql {
  std::string join;
  std::optional<std::string> join_bind;
  std::string code_expr;
  std::string label_expr;
};
RowSql row_sql(const RowSpec& rows);

// (current - previous) / |previous| * 100, unrounded; none when previous is zero.
std::optional<core::Decimal> percent_change(const core::Decimal& current,
                                            const core::Decimal& previous);

// The insights of comparing columns: the changes of a row between a current-year and a
// previous-year column that reach both thresholds, largest change first, at most top_n.
std::vector<Insight> compute_insights(const ColumnSpec& spec,
                                      const std::vector<ReportColumn>& columns,
                                      const std::vector<ReportRow>& rows,
                                      const InsightConfig& config);

// Runs the definition for the company. The error is Validation with a text: the key of a broken
// rule (validate_config, or "error.report.too_many_columns"), or "query: {}" with the
// database's message.
core::Result<ReportResult> build_query(db::Executor& ex, std::string_view company_id,
                                       const ReportConfig& config);

// The result as compact JSON text.
std::string result_text(const ReportResult& result);

}  // namespace korvanta::custom_reports

namespace korvanta {
template <>
inline constexpr auto json::schema<custom_reports::ReportRow> =
    json::record("ReportRow", json::req(&custom_reports::ReportRow::code, "code"),
                 json::req(&custom_reports::ReportRow::label, "label"),
                 json::req(&custom_reports::ReportRow::cells, "cells"));
template <>
inline constexpr auto json::schema<custom_reports::Insight> = json::record(
    "Insight", json::req(&custom_reports::Insight::row_code, "row_code"),
    json::req(&custom_reports::Insight::row_label, "row_label"),
    json::req(&custom_reports::Insight::period_label, "period_label"),
    json::req(&custom_reports::Insight::current, "current"),
    json::req(&custom_reports::Insight::previous, "previous"),
    json::req(&custom_reports::Insight::delta, "delta"),
    json::opt(&custom_reports::Insight::pct, "pct"),
    json::req(&custom_reports::Insight::sentence_nl, "sentence_nl"),
    json::req(&custom_reports::Insight::direction, "direction"));
template <>
inline constexpr auto json::schema<custom_reports::ReportResult> =
    json::record("ReportResult", json::req(&custom_reports::ReportResult::columns, "columns"),
                 json::req(&custom_reports::ReportResult::rows, "rows"),
                 json::req(&custom_reports::ReportResult::totals, "totals"),
                 json::req(&custom_reports::ReportResult::insights, "insights"));
}  // namespace korvanta
