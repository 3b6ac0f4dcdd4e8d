/*
 * Turns a report definition into one grouped SQL statement over posted transaction lines and
 * shapes its rows into a grid of decimals. build_query leads the way: it fixes the date bounds,
 * checks the definition and expands its columns, runs the statement, then sorts by total and
 * derives insights where asked. A column's position in the expanded list is the shared key: the
 * col_{i} names, the cells, the totals, the difference columns and the insight pairs all use it,
 * so that list must not be reordered in between. Amounts are summed in SQL as whole cents and
 * become decimals only when the rows are read.
 */
#include "custom_reports/engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/date.h"
#include "core/text.h"
#include "db/fetch.h"
#include "json/json.h"

namespace korvanta::custom_reports {

namespace {

// Indexed by month number minus one. The texts serve both as column headings and as insight
// labels.
constexpr std::array<std::string_view, 12> kMonthAbbr = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                                         "jul", "aug", "sep", "okt", "nov", "dec"};

// The calendar year of today's local date: the bounds of a report that names none.
std::int32_t this_calendar_year() { return core::today_local().year(); }

// The dates are compared as text, which follows the calendar only because years, months and days
// are padded with zeros. The condition holds numbers alone, so it can stand in the statement
// without bound parameters.
std::string range_condition(std::int32_t y1, unsigned m1, std::int32_t y2, unsigned m2,
                            unsigned d2) {
  return fmt::format("t.date >= '{:04}-{:02}-01' AND t.date <= '{:04}-{:02}-{:02}'", y1, m1, y2,
                     m2, d2);
}
// The last day comes from the calendar, so February 2024 runs to '2024-02-29' and February 2023 to
// '2023-02-28'.
std::string month_condition(std::int32_t y, unsigned m) {
  return range_condition(y, m, y, m, core::Date::days_in_month(y, m));
}
// Quarter 2 gives last = 6 and a first month of 4: 1 April up to and including 30 June.
std::string quarter_condition(std::int32_t y, unsigned q) {
  const unsigned last = 3 * q;
  return range_condition(y, last - 2, y, last, core::Date::days_in_month(y, last));
}
std::string year_condition(std::int32_t y) {
  return fmt::format("t.date >= '{:04}-01-01' AND t.date <= '{:04}-12-31'", y, y);
}

// Text that is not a date falls back to the given day of the current year. The result of from_ymd
// is used unchecked, so month and day must exist in every year, as the callers' 1 January and 31
// December do.
core::Date parsed_or(std::string_view text, unsigned month, unsigned day) {
  if (auto d = core::Date::parse(text)) return *d;
  return *core::Date::from_ymd(this_calendar_year(), month, day);
}

// Makes one sum column for each period that the range touches, the first and last included. A
// column's condition covers its whole period; the statement's own date bounds cut off the days
// outside the range. A range that ends before it starts gives no columns.
std::vector<ReportColumn> period_list(Granularity g, std::string_view from_text,
                                      std::string_view to_text, std::size_t limit) {
  const core::Date from = parsed_or(from_text, 1, 1);
  const core::Date to = parsed_or(to_text, 12, 31);
  std::vector<ReportColumn> out;
  // Steps are counted on one axis (months, quarters or years since year 0) so that the loop
  // ends after the last one whatever the years.
  switch (g) {
    case Granularity::Month: {
      // From November 2023 to February 2024 the axis runs from 2023 * 12 + 10 = 24286 to 2024 * 12
      // + 1 = 24289, which makes four columns.
      const std::int64_t last = std::int64_t{to.year()} * 12 + (to.month() - 1);
      for (std::int64_t i = std::int64_t{from.year()} * 12 + (from.month() - 1);
           i <= last && out.size() < limit; ++i) {
        // Integer division rounds towards zero, so negative positions are shifted first to round
        // down. Position -1 gives year -1 and month 12; plain division would give year 0 and month
        // 0, an index outside kMonthAbbr.
        const auto y = static_cast<std::int32_t>(i >= 0 ? i / 12 : (i - 11) / 12);
        const auto m = static_cast<unsigned>(i - std::int64_t{y} * 12 + 1);
        out.push_back({fmt::format("{}-{:04}", kMonthAbbr[m - 1], y), SumColumn{month_condition(y, m)}});
      }
      break;
    }
    case Granularity::Quarter: {
      // May 2024 lies at 2024 * 4 + 4 / 3 = 8097, which the loop turns back into year 2024 and
      // quarter 2.
      const std::int64_t last = std::int64_t{to.year()} * 4 + (to.month() - 1) / 3;
      for (std::int64_t i = std::int64_t{from.year()} * 4 + (from.month() - 1) / 3;
           i <= last && out.size() < limit; ++i) {
        const auto y = static_cast<std::int32_t>(i >= 0 ? i / 4 : (i - 3) / 4);
        const auto q = static_cast<unsigned>(i - std::int64_t{y} * 4 + 1);
        out.push_back({fmt::format("Q{} {:04}", q, y), SumColumn{quarter_condition(y, q)}});
      }
      break;
    }
    case Granularity::Year:
      for (std::int64_t y = from.year(); y <= to.year() && out.size() < limit; ++y)
        out.push_back({fmt::format("{:04}", y),
                       SumColumn{year_condition(static_cast<std::int32_t>(y))}});
      break;
  }
  return out;
}

// (label, condition of the current year, condition of the previous year) per period.
struct ComparedPeriod {
  std::string label;
  std::string current, previous;
};
// Sets each period of one year beside the same period of the other, with each year's own month
// lengths. The order of the list fixes the column order, and insight_pairs repeats that order in
// its labels.
std::vector<ComparedPeriod> compared_periods(Granularity g, std::int32_t cur, std::int32_t prev) {
  std::vector<ComparedPeriod> out;
  switch (g) {
    case Granularity::Month:
      for (unsigned m = 1; m <= 12; ++m)
        out.push_back({std::string(kMonthAbbr[m - 1]), month_condition(cur, m),
                       month_condition(prev, m)});
      break;
    case Granularity::Quarter:
      for (unsigned q = 1; q <= 4; ++q)
        out.push_back({fmt::format("Q{}", q), quarter_condition(cur, q), quarter_condition(prev, q)});
      break;
    case Granularity::Year:
      out.push_back({"Jaar", year_condition(cur), year_condition(prev)});
      break;
  }
  return out;
}

// ---------------------------------------------------------------- measures

// A line's contribution in whole cents, rounded half away from zero on the exact decimal text
// of COALESCE(base_amount, amount): the third decimal alone decides the rounding, so the text is
// cut instead of converted to floating point (where 0.285 * 100 falls below 28.5).
constexpr std::string_view kCents =
    "((CASE WHEN instr(COALESCE(tl.base_amount, tl.amount), '.') = 0 "
    "THEN abs(CAST(COALESCE(tl.base_amount, tl.amount) AS INTEGER)) * 100 "
    "ELSE abs(CAST(substr(COALESCE(tl.base_amount, tl.amount), 1, "
    "instr(COALESCE(tl.base_amount, tl.amount), '.') - 1) AS INTEGER)) * 100 "
    "+ CAST(substr(substr(COALESCE(tl.base_amount, tl.amount), "
    "instr(COALESCE(tl.base_amount, tl.amount), '.') + 1) || '00', 1, 2) AS INTEGER) "
    "+ (substr(COALESCE(tl.base_amount, tl.amount), "
    "instr(COALESCE(tl.base_amount, tl.amount), '.') + 3, 1) BETWEEN '5' AND '9') END) "
    "* (CASE WHEN substr(COALESCE(tl.base_amount, tl.amount), 1, 1) = '-' THEN -1 ELSE 1 END))";

std::string measure_expr(Measure m) {
  switch (m) {
    case Measure::DebitMinusCredit:
      return fmt::format("(CASE WHEN tl.debit_credit = 'Debit' THEN {0} WHEN tl.debit_credit = "
                         "'Credit' THEN -{0} ELSE 0 END)",
                         kCents);
    case Measure::CreditMinusDebit:
      return fmt::format("(CASE WHEN tl.debit_credit = 'Credit' THEN {0} WHEN tl.debit_credit = "
                         "'Debit' THEN -{0} ELSE 0 END)",
                         kCents);
    case Measure::DebitTotal:
      return fmt::format("(CASE WHEN tl.debit_credit = 'Debit' THEN {} ELSE 0 END)", kCents);
    case Measure::CreditTotal:
      return fmt::format("(CASE WHEN tl.debit_credit = 'Credit' THEN {} ELSE 0 END)", kCents);
    // Every sum is later read as cents, so a line counts as 100: three lines add up to 300 and
    // show as 3.00.
    case Measure::LineCount:
      return "100";
  }
  // Reached only by a value outside the enumeration; its sums are then zero.
  return "0";
}

// Sets the point two places from the right: 1235 becomes 12.35.
core::Decimal cents(std::int64_t value) { return *core::Decimal::from_scaled(value, 2); }

// a - b, or a when the difference leaves the decimal type (sums of 64-bit cents never do).
core::Decimal minus(const core::Decimal& a, const core::Decimal& b) {
  return a.checked_sub(b).value_or(a);
}

// Reads an absent cell, or an index past the end, as zero. The result refers either to the cell
// itself or to a shared zero, so it must not be kept while the cells change.
const core::Decimal& cell_or_zero(const std::vector<std::optional<core::Decimal>>& cells,
                                  std::size_t i) {
  static const core::Decimal zero;
  return i < cells.size() && cells[i] ? *cells[i] : zero;
}

// Fills the difference and percentage cells from the sum cells.
void derive(const std::vector<ReportColumn>& columns,
            std::vector<std::optional<core::Decimal>>& cells) {
  // The sum cells must be filled before this runs. A percentage without a usable base leaves its
  // cell empty instead of zero.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (const auto* d = std::get_if<DifferenceColumn>(&columns[i].kind))
      cells[i] = minus(cell_or_zero(cells, d->current), cell_or_zero(cells, d->previous));
    else if (const auto* p = std::get_if<PercentageColumn>(&columns[i].kind))
      cells[i] = percent_change(cell_or_zero(cells, p->current), cell_or_zero(cells, p->previous));
  }
}

// Adds sum columns only, so the differences are not counted on top of the amounts they come from.
// A row with 100 in one year and 80 in the other totals 180. An addition that does not fit is left
// out.
core::Decimal row_total(const std::vector<ReportColumn>& columns, const ReportRow& row) {
  core::Decimal total;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::holds_alternative<SumColumn>(columns[i].kind))
      total = total.checked_add(cell_or_zero(row.cells, i)).value_or(total);
  return total;
}

// ---------------------------------------------------------------- insights

struct InsightPair {
  // Positions in the column list, not years.
  std::size_t current, previous;
  std::string label;
};

// Only the two comparing column kinds have something to set against each other; for a total or a
// plain list of periods the result is empty, and so are the insights.
std::vector<InsightPair> insight_pairs(const ColumnSpec& spec,
                                       const std::vector<ReportColumn>& columns) {
  std::vector<InsightPair> pairs;
  if (columns.size() < 2) return pairs;
  if (std::holds_alternative<ColumnComparison>(spec)) {
    pairs.push_back({0, 1, "jaar"});
  } else if (const auto* pc = std::get_if<ColumnPeriodComparison>(&spec)) {
    // These labels must follow the order in which compared_periods lists its periods, since they
    // are matched to the columns by position.
    std::vector<std::string> labels;
    switch (pc->granularity) {
      case Granularity::Month:
        for (auto m : kMonthAbbr) labels.emplace_back(m);
        break;
      case Granularity::Quarter:
        labels = {"Q1", "Q2", "Q3", "Q4"};
        break;
      case Granularity::Year:
        labels = {"jaar"};
        break;
    }
    std::size_t i = 0;
    for (const auto& label : labels) {
      pairs.push_back({i, i + 1, label});
      std::size_t next = i + 2;
      // Steps over the difference and percentage columns, so the same walk serves both layouts:
      // the second period starts at column 4 with variance and at column 2 without.
      while (next < columns.size() && !std::holds_alternative<SumColumn>(columns[next].kind))
        ++next;
      // Stops as soon as no complete pair of columns is left.
      if (next + 1 >= columns.size()) break;
      i = next;
    }
  }
  return pairs;
}

// Goes through the shortest text of the number, so that 0.1 becomes exactly 0.1 and not its binary
// neighbour. A value that is not finite or does not parse becomes zero, a threshold that holds
// nothing back.
core::Decimal threshold(double value) {
  if (!std::isfinite(value)) return {};
  auto parsed = core::Decimal::parse_json_text(fmt::format("{}", value));
  return parsed ? *parsed : core::Decimal();
}

// Two decimals (half to even), a comma for the point: 1234.5 -> 1234,50.
std::string amount_text(const core::Decimal& d) {
  // Rounding limits the decimals and rescaling pads them, so whole amounts also show two places.
  const core::Decimal r = d.round(2);
  std::string text = r.rescale(2).value_or(r).to_string();
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

}  // namespace

// ---------------------------------------------------------------- columns

std::pair<std::string, std::string> date_bounds(const ReportConfig& config) {
  // The years may come in either order: 2024 and 2023 give 2023-01-01 to 2024-12-31. Years in
  // between fall inside these bounds too, and the column conditions keep their amounts out of the
  // sums.
  auto years = [](std::int32_t a, std::int32_t b) {
    return std::pair{fmt::format("{:04}-01-01", std::min(a, b)),
                     fmt::format("{:04}-12-31", std::max(a, b))};
  };
  // A comparison takes its bounds from its own years and ignores the date range of the filter.
  if (const auto* c = std::get_if<ColumnComparison>(&config.columns))
    return years(c->current_year, c->previous_year);
  if (const auto* c = std::get_if<ColumnPeriodComparison>(&config.columns))
    return years(c->current_year, c->previous_year);
  if (!config.filter.date_range) {
    const std::int32_t y = this_calendar_year();
    return years(y, y);
  }
  // Returned as written; parsing is left to period_list.
  return {config.filter.date_range->from, config.filter.date_range->to};
}

std::vector<ReportColumn> period_columns(const ColumnSpec& spec, std::string_view from,
                                         std::string_view to, std::size_t limit) {
  std::vector<ReportColumn> out;
  if (std::holds_alternative<ColumnTotal>(spec)) {
    // The condition is true for every line, so the statement's date bounds alone limit this
    // column.
    out.push_back({"Totaal", SumColumn{"1=1"}});
  } else if (const auto* p = std::get_if<ColumnPeriod>(&spec)) {
    out = period_list(p->granularity, from, to, limit);
  } else if (const auto* c = std::get_if<ColumnComparison>(&spec)) {
    out.push_back({fmt::format("{}", c->current_year), SumColumn{year_condition(c->current_year)}});
    out.push_back(
        {fmt::format("{}", c->previous_year), SumColumn{year_condition(c->previous_year)}});
    if (c->include_variance) {
      // The numbers are the positions of the two year columns pushed just above.
      out.push_back({"Δ", DifferenceColumn{0, 1}});
      out.push_back({"%", PercentageColumn{0, 1}});
    }
  } else if (const auto* pc = std::get_if<ColumnPeriodComparison>(&spec)) {
    for (auto& period : compared_periods(pc->granularity, pc->current_year, pc->previous_year)) {
      // Taken before the pushes, so i is this period's current column and i + 1 its previous one.
      // With variance a period takes four columns, and the second starts at i = 4.
      const std::size_t i = out.size();
      out.push_back({fmt::format("{}-{:04}", period.label, pc->current_year),
                     SumColumn{std::move(period.current)}});
      out.push_back({fmt::format("{}-{:04}", period.label, pc->previous_year),
                     SumColumn{std::move(period.previous)}});
      if (pc->include_variance) {
        out.push_back({fmt::format("Δ-{}", period.label), DifferenceColumn{i, i + 1}});
        out.push_back({fmt::format("%-{}", period.label), PercentageColumn{i, i + 1}});
      }
    }
  }
  // period_list keeps to the limit itself; this cuts the other kinds. Difference and percentage
  // columns refer only to columns before them, so cutting the tail leaves no reference past the
  // end.
  if (out.size() > limit) out.resize(limit);
  return out;
}

// ---------------------------------------------------------------- engine

std::optional<std::string_view> validate_config(const ReportConfig& config) {
  // The checks run in a fixed order and the first broken rule decides the answer, so a definition
  // with several faults reports one key.
  if (const auto* g = std::get_if<RowAccountGroup>(&config.rows); g && (g->level < 1 || g->level > 5))
    return "error.report.invalid_account_group_level";
  if (const auto* d = std::get_if<RowDimension>(&config.rows); d && core::trim(d->dimension_id).empty())
    return "error.report.empty_dimension_id";
  const ReportFilter& f = config.filter;
  if (f.account_range && (f.account_range->first.empty() || f.account_range->second.empty()))
    return "error.report.invalid_account_range";
  if (f.date_range && (f.date_range->from.empty() || f.date_range->to.empty()))
    return "error.report.invalid_date_range";
  for (const auto& df : f.dimension_filters)
    if (df.dimension_id.empty() || df.value_ids.empty())
      return "error.report.invalid_dimension_filter";
  std::optional<std::pair<std::int32_t, std::int32_t>> years;
  if (const auto* c = std::get_if<ColumnComparison>(&config.columns))
    years = {c->current_year, c->previous_year};
  if (const auto* c = std::get_if<ColumnPeriodComparison>(&config.columns))
    years = {c->current_year, c->previous_year};
  // Equality is tested before the lower bound: 1800 against 1800 reports equal years, 1800 against
  // 1801 an invalid year.
  if (years && years->first == years->second) return "error.report.comparison_years_equal";
  if (years && (years->first < 1900 || years->second < 1900))
    return "error.report.invalid_comparison_year";
  const InsightConfig& in = config.insights;
  // Thresholds are judged only while insights are on; a definition that has them off may carry
  // unusable values.
  if (in.enabled) {
    if (in.percent_threshold < 0) return "error.report.insight_percent_negative";
    if (in.amount_threshold < 0) return "error.report.insight_amount_negative";
    if (in.top_n == 0) return "error.report.insight_top_n_zero";
  }
  return std::nullopt;
}

// The braces fill RowSql in the order join, value bound inside the join, key expression, label
// expression. The joins rely on the aliases tl and t that grid_query gives to the lines and their
// transactions.
RowSql row_sql(const RowSpec& rows) {
  return std::visit(
      [](const auto& r) -> RowSql {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RowAccount>) {
          // An outer join keeps lines whose account has no record; they are labelled with the
          // account id instead of dropping out of the sums.
          return {"LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
                  "tl.account_id",
                  std::nullopt, "tl.account_id", "COALESCE(la.description, tl.account_id)"};
        } else if constexpr (std::is_same_v<R, RowAccountGroup>) {
          // Clamped here as well, because this function can be called without validate_config.
          // Level 2 puts account 1300 in group 13, and the group serves as its own label.
          const unsigned level = std::clamp<unsigned>(r.level, 1, 5);
          std::string expr = fmt::format("SUBSTR(tl.account_id, 1, {})", level);
          return {"", std::nullopt, expr, expr};
        } else if constexpr (std::is_same_v<R, RowDimension>) {
          // The only join with a parameter, which returns as the second member. Lines without a
          // value for the dimension gather in one '(none)' row, so they still count in the totals.
          return {"LEFT JOIN transaction_line_analysis tla_r ON tla_r.company_id = tl.company_id "
                  "AND tla_r.transaction_id = tl.transaction_id AND tla_r.line_nr = tl.line_nr "
                  "AND tla_r.dimension_id = ? LEFT JOIN analysis_values av_r ON av_r.company_id = "
                  "tl.company_id AND av_r.id = tla_r.value_id",
                  r.dimension_id, "COALESCE(av_r.code, '(none)')",
                  "COALESCE(av_r.name, '(geen tag)')"};
        } else {
          // This branch takes whatever row kind is left, now the journals; a new kind without a
          // branch of its own would be grouped by journal too.
          return {"LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id",
                  std::nullopt, "t.journal_id", "COALESCE(j.description, t.journal_id)"};
        }
      },
      rows);
}

// Dividing by the absolute value makes the sign follow the direction of the change: from -100 to
// -50 gives 50 / 100, so +50 percent. The result is empty when the previous value is zero or a
// step does not fit the decimal type.
std::optional<core::Decimal> percent_change(const core::Decimal& current,
                                            const core::Decimal& previous) {
  if (previous.is_zero()) return std::nullopt;
  auto pct = current.checked_sub(previous)
                 .and_then([&](const core::Decimal& d) { return d.checked_div(previous.abs()); })
                 .and_then([](const core::Decimal& q) { return q.checked_mul(core::Decimal(100)); });
  return pct;
}

// A change has to reach both thresholds. From 100 to 120, with minimums of 10 in amount and 15
// percent, delta and percentage are both 20, so it is reported as an increase.
std::vector<Insight> compute_insights(const ColumnSpec& spec,
                                      const std::vector<ReportColumn>& columns,
                                      const std::vector<ReportRow>& rows,
                                      const InsightConfig& config) {
  const auto pairs = insight_pairs(spec, columns);
  const core::Decimal pct_min = threshold(config.percent_threshold);
  const core::Decimal amount_min = threshold(config.amount_threshold);
  std::vector<Insight> out;
  for (const auto& row : rows) {
    for (const auto& pair : pairs) {
      const core::Decimal current = cell_or_zero(row.cells, pair.current);
      const core::Decimal previous = cell_or_zero(row.cells, pair.previous);
      const core::Decimal delta = minus(current, previous);
      if (delta.abs() < amount_min) continue;
      const std::string direction = delta.is_negative() ? "decrease" : "increase";
      std::optional<core::Decimal> pct;
      std::string sentence;
      // With nothing to divide by, only the amount threshold applies, and the insight carries no
      // percentage.
      if (!previous.is_zero()) {
        pct = percent_change(current, previous);
        if (!pct || pct->abs() < pct_min) continue;
        sentence = fmt::format("{} is in {} €{} ({}%) {} dan vorig jaar (nu €{}, was €{}).",
                               row.label, pair.label, amount_text(delta.abs()),
                               pct->abs().round(0).to_string(),
                               direction == "increase" ? "hoger" : "lager", amount_text(current),
                               amount_text(previous));
      } else {
        sentence = fmt::format("{} heeft in {} een nieuwe post van €{} (vorig jaar nog €0).",
                               row.label, pair.label, amount_text(current));
      }
      out.push_back({row.code, row.label, pair.label, current, previous, delta, pct,
                     std::move(sentence), direction});
    }
  }
  // Increases and decreases compete by size alone. Equal ones keep the order of the rows, so that
  // order must be final before this function is called.
  std::stable_sort(out.begin(), out.end(), [](const Insight& a, const Insight& b) {
    return a.delta.abs() > b.delta.abs();
  });
  // Cut after sorting, so that the largest changes remain.
  if (out.size() > config.top_n) out.resize(config.top_n);
  return out;
}

namespace {

// The definition's columns, or the key of the first rule it breaks.
core::Result<std::vector<ReportColumn>> checked_columns(const ReportConfig& config,
                                                        std::string_view from,
                                                        std::string_view to) {
  if (auto key = validate_config(config))
    return core::fail(core::DomainError::validation(std::string(*key)));
  // Asks for one column more than allowed, which is enough to see that the limit is passed without
  // building a very long list.
  auto columns = period_columns(config.columns, from, to, kMaxColumns + 1);
  if (columns.size() > kMaxColumns)
    return core::fail(core::DomainError::validation("error.report.too_many_columns"));
  return columns;
}

// The grouped statement of a definition: one row per row key, its label, and one sum (in cents)
// named col_{i} per sum column i.
struct GridQuery {
  std::string sql;
  std::vector<db::Param> params;
  std::vector<std::size_t> sums;  // the sum columns, in the statement's order
};

// Placeholders are matched by position, so the parameters must be added in the order in which
// their question marks appear in the finished text: the join, then the company and dates, then
// each filter as its condition is added.
GridQuery grid_query(std::string_view company_id, const ReportConfig& config,
                     const std::vector<ReportColumn>& columns, const std::string& from,
                     const std::string& to) {
  const std::string measure = measure_expr(config.measure);
  RowSql rs = row_sql(config.rows);
  GridQuery q;

  std::string select = fmt::format("{} AS row_code, {} AS row_label", rs.code_expr, rs.label_expr);
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (const auto* s = std::get_if<SumColumn>(&columns[i].kind)) {
      // Named after the column's position and not counted through, so read_grid can put the sum
      // straight into the cell with that index. With a difference column in between, the names
      // skip its number.
      select += fmt::format(", COALESCE(SUM(CASE WHEN {} THEN {} ELSE 0 END), 0) AS col_{}",
                            s->condition, measure, i);
      q.sums.push_back(i);
    }

  std::vector<db::Param>& params = q.params;
  // The join stands before WHERE in the statement, so its value comes first.
  if (rs.join_bind) params.emplace_back(*rs.join_bind);
  params.emplace_back(company_id);
  params.emplace_back(from);
  params.emplace_back(to);
  const ReportFilter& f = config.filter;
  // A list of accounts is the narrowest filter there is: the lines are found through the account
  // index and the date only tested (the unary plus). Without statistics, which nothing here
  // gathers, SQLite would otherwise walk every transaction of the period through the date index.
  const bool by_accounts = f.account_ids && !f.account_ids->empty();
  std::vector<std::string> conditions = {"tl.company_id = ?",
                                         by_accounts ? "+t.date >= ?" : "t.date >= ?",
                                         by_accounts ? "+t.date <= ?" : "t.date <= ?",
                                         "t.is_posted = 1"};
  if (f.account_range) {
    conditions.emplace_back("tl.account_id >= ? AND tl.account_id <= ?");
    params.emplace_back(f.account_range->first);
    params.emplace_back(f.account_range->second);
  }
  // Adds a condition together with its values, which keeps the two in step. An absent or empty
  // list means no restriction, not an empty report; three ids give IN (?,?,?).
  auto in_list = [&](std::string_view column, const std::optional<std::vector<std::string>>& ids) {
    if (!ids || ids->empty()) return;
    std::string marks;
    for (std::size_t i = 0; i < ids->size(); ++i) marks += i ? ",?" : "?";
    conditions.push_back(fmt::format("{} IN ({})", column, marks));
    for (const auto& id : *ids) params.emplace_back(id);
  };
  in_list("tl.account_id", f.account_ids);
  in_list("t.journal_id", f.journal_ids);
  in_list("tl.relation_id", f.relation_ids);
  // Each dimension gets its own EXISTS: a line needs one of the listed values in every dimension
  // named. As a subquery it cannot multiply a line, as a join on several matching values could, so
  // the sums stay right.
  for (const auto& df : f.dimension_filters) {
    if (df.value_ids.empty()) continue;
    std::string marks;
    for (std::size_t i = 0; i < df.value_ids.size(); ++i) marks += i ? ",?" : "?";
    conditions.push_back(fmt::format(
        "EXISTS (SELECT 1 FROM transaction_line_analysis tla WHERE tla.company_id = "
        "tl.company_id AND tla.transaction_id = tl.transaction_id AND tla.line_nr = tl.line_nr "
        "AND tla.dimension_id = ? AND tla.value_id IN ({}))",
        marks));
    params.emplace_back(df.dimension_id);
    for (const auto& v : df.value_ids) params.emplace_back(v);
  }

  // Sorting by total also keeps this label order, which then decides between rows with equal
  // totals in sort_by_total.
  std::string_view order = "ORDER BY row_label ASC";
  if (config.sort.by == SortKey::Code)
    order = config.sort.direction == SortDirection::Desc ? "ORDER BY row_code DESC"
                                                         : "ORDER BY row_code ASC";
  else if (config.sort.by == SortKey::Label && config.sort.direction == SortDirection::Desc)
    order = "ORDER BY row_label DESC";

  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  // Rows are grouped by key and label together, so a key that occurs with two labels gives two
  // rows.
  q.sql = fmt::format(
      "SELECT {} FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id "
      "AND t.id = tl.transaction_id {} WHERE {} GROUP BY row_code, row_label {}",
      select, rs.join, where, order);
  return q;
}

// The key and label of a grid row; NULL reads as the empty text.
struct GridKey {
  std::optional<std::string> code, label;
};

}  // namespace
}  // namespace korvanta::custom_reports

namespace korvanta {
// A specialization has to stand in a namespace that encloses the template, so custom_reports is
// closed and reopened around it. It must come before read_grid, which uses it, and its names must
// match the aliases in grid_query.
template <>
inline constexpr auto db::row_schema<custom_reports::GridKey> =
    db::row(db::opt(&custom_reports::GridKey::code, "row_code"),
            db::opt(&custom_reports::GridKey::label, "row_label"));
}  // namespace korvanta

namespace korvanta::custom_reports {
namespace {

// A failed statement or a row that does not read: "query: {}" with the access layer's message.
core::DomainError query_error(std::string_view message) {
  return core::DomainError::validation("query: " + std::string(message));
}
core::DomainError query_error(const core::DomainError& e) {
  const auto* s = e.get_if<core::DomainError::Storage>();
  return query_error(s ? std::string_view(s->text) : std::string_view(e.text()));
}

// Runs the statement: one row per row key with its cells, and the totals of every column.
core::Result<ReportResult> read_grid(db::Executor& ex, const GridQuery& q,
                                     const std::vector<ReportColumn>& columns) {
  auto rows = ex.fetch_all(q.sql, q.params);
  if (!rows) return core::fail(query_error(rows.error().message));
  ReportResult result;
  for (const auto& c : columns) result.columns.push_back(c.label);
  // Starting from zero gives a report without rows totals of 0.00 instead of empty cells.
  std::vector<std::optional<core::Decimal>> totals(columns.size(), cents(0));
  result.rows.reserve(rows->size());
  for (const auto& r : *rows) {
    auto key = db::read_row<GridKey>(r);
    if (!key) return core::fail(query_error(key.error()));
    ReportRow row{key->code.value_or(""), key->label.value_or(""),
                  std::vector<std::optional<core::Decimal>>(columns.size(), cents(0))};
    for (const std::size_t i : q.sums) {
      // A column that is missing or does not read as an integer fails the whole report; no partial
      // grid is returned.
      auto sum = r.i64(fmt::format("col_{}", i));
      if (!sum) return core::fail(query_error(sum.error().message));
      row.cells[i] = cents(*sum);
      totals[i] = totals[i]->checked_add(*row.cells[i]).value_or(*totals[i]);
    }
    // Only now are all sum cells of the row in place for the differences and percentages.
    derive(columns, row.cells);
    result.rows.push_back(std::move(row));
  }
  // The totals get their percentage from the summed amounts, since percentages of rows cannot be
  // added. Rows going from 100 to 150 and from 300 to 300 show 50 and 0, and their total, from 400
  // to 450, shows 12.5.
  derive(columns, totals);
  result.totals = std::move(totals);
  return result;
}

// Orders the rows by the sum of their sum cells, keeping the statement's order among equals.
void sort_by_total(const std::vector<ReportColumn>& columns, SortDirection direction,
                   std::vector<ReportRow>& rows) {
  // Each total is computed once and paired with the row's old position. The comparison looks at
  // the total alone, so equal rows stay in their earlier order.
  std::vector<std::pair<core::Decimal, std::size_t>> keyed;
  for (std::size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(row_total(columns, rows[i]), i);
  const bool desc = direction == SortDirection::Desc;
  std::stable_sort(keyed.begin(), keyed.end(), [desc](const auto& a, const auto& b) {
    return desc ? a.first > b.first : a.first < b.first;
  });
  std::vector<ReportRow> sorted;
  sorted.reserve(keyed.size());
  // Each position occurs exactly once in the list, so no row is moved from twice.
  for (const auto& [total, i] : keyed) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace

core::Result<ReportResult> build_query(db::Executor& ex, std::string_view company_id,
                                       const ReportConfig& config) {
  // The bounds are taken before validation because the period columns need them, so date_bounds
  // has to cope with a definition that is then refused.
  auto [from, to] = date_bounds(config);
  KORVANTA_TRY(columns, checked_columns(config, from, to));
  KORVANTA_TRY(result, read_grid(ex, grid_query(company_id, config, columns, from, to), columns));
  // Must come before the insights, which settle ties by the order of the rows.
  if (config.sort.by == SortKey::Total) sort_by_total(columns, config.sort.direction, result.rows);
  if (config.insights.enabled)
    result.insights = compute_insights(config.columns, columns, result.rows, config.insights);
  return result;
}

std::string result_text(const ReportResult& result) { return json::to_text(result); }

}  // namespace korvanta::custom_reports
