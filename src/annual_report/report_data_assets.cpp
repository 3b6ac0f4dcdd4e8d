// The fixed-asset movement schedule of the data document: per category the cost and the
// accumulated depreciation at the start of the year, the year's additions, disposals and
// depreciation, the closing figures and a depreciation percentage; beside it one row per asset.
#include <fmt/format.h>

#include <limits>
#include <map>

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "annual_report/depreciation.h"
#include "annual_report/report_data_parts.h"
#include "perf/perf.h"
#include "periods/period_of_date.h"

namespace korvanta::annual_report::report_data {

namespace {

using core::Decimal;

// The running totals of one category. The depreciation members are held negative: they are
// taken off the cost.
struct CategoryTotals {
  Decimal opening_cost, opening_depreciation, additions, disposals, depreciation_this_year,
      closing_cost;
  // The accumulated depreciation, at disposal, of the assets disposed of in the year: it leaves
  // the books with their cost, so the closing depreciation gives it back.
  Decimal disposed_depreciation;
  std::int64_t years_sum = 0;
  std::int64_t asset_count = 0;
};

using AssetRow = storage::DepreciationAsset;

std::string depreciation_pct(const CategoryTotals& t) {
  if (t.asset_count == 0) return "0";
  const std::int64_t average_life = t.years_sum / t.asset_count;
  if (average_life < 1 || average_life > 100) return "0";
  return std::to_string(100 / average_life);
}

core::Result<AssetCategory> category_row(const std::string& name, const CategoryTotals& t) {
  Decimal opening_book_value = t.opening_cost, closing_depreciation = t.opening_depreciation,
          closing_book_value = t.closing_cost;
  KORVANTA_CHECK(perf::add_to(opening_book_value, t.opening_depreciation));
  KORVANTA_CHECK(perf::add_to(closing_depreciation, t.depreciation_this_year));
  KORVANTA_CHECK(perf::add_to(closing_depreciation, t.disposed_depreciation));
  KORVANTA_CHECK(perf::add_to(closing_book_value, closing_depreciation));
  return AssetCategory{.name = name,
                       .opening_cost = amount_text(t.opening_cost),
                       .opening_depreciation = amount_text(t.opening_depreciation),
                       .opening_book_value = amount_text(opening_book_value),
                       .additions = amount_text(t.additions),
                       .disposals = amount_text(t.disposals),
                       .depreciation_this_year = amount_text(t.depreciation_this_year),
                       .closing_cost = amount_text(t.closing_cost),
                       .closing_depreciation = amount_text(closing_depreciation),
                       .closing_book_value = amount_text(closing_book_value),
                       .depreciation_pct = depreciation_pct(t)};
}

core::DomainError out_of_range(const AssetRow& a) {
  return core::DomainError::validation(fmt::format(
      "Amount out of range in the depreciation of asset '{}' ({})", a.description, a.id));
}

}  // namespace

core::Result<AssetSchedule> fixed_asset_schedule(db::Executor& ex, std::string_view company,
                                                 std::int32_t fiscal_year) {
  if (fiscal_year == std::numeric_limits<std::int32_t>::min())
    return core::fail(core::DomainError::validation("fiscal_year is out of range"));
  // The company's own fiscal year: its months, not the calendar's, decide what falls in it.
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(ex, company, fiscal_year));
  const core::Date previous_first = span.first.add_months(-12);
  KORVANTA_TRY(register_rows,
               storage::depreciation_assets(ex, company, storage::AssetOrder::ByCategory));
  // Byte-wise by name: std::string compares its characters as unsigned bytes.
  std::map<std::string, CategoryTotals> categories;
  AssetSchedule out;
  for (auto& a : register_rows) {
    // An asset without a readable purchase date has no place in any year: left out.
    auto purchase = perf::parse_ymd(a.purchase_date);
    if (!purchase) continue;
    std::optional<core::Date> disposed;
    if (a.disposed_date)
      if (auto d = perf::parse_ymd(*a.disposed_date)) disposed = *d;
    const Decimal price = annual_report::stored_decimal(a.purchase_price);
    const Decimal residual = annual_report::stored_decimal(a.residual_value);
    const auto in_year = [&](core::Date year_first) {
      return fixed_assets::depreciation_for_year(price, residual, *purchase, disposed,
                                                 a.depreciation_method, a.depreciation_years,
                                                 year_first);
    };
    const auto prev = in_year(previous_first);
    const auto cur = in_year(span.first);
    if (!prev || !cur) return core::fail(out_of_range(a));

    auto& t = categories[a.category.value_or("Overig")];
    // Years relative to this one: 0 in it, negative before it; an asset still held is gone
    // in no year.
    const std::int64_t bought = fixed_assets::fiscal_years_after(*purchase, span.first);
    const std::int64_t gone = disposed ? fixed_assets::fiscal_years_after(*disposed, span.first)
                                       : std::numeric_limits<std::int64_t>::max();
    const bool held_on = gone > 0;
    core::Status st;
    const auto add = [&](Decimal& sum, const Decimal& amount) {
      if (st) st = perf::add_to(sum, amount);
    };
    if (bought == 0) add(t.additions, price);
    if (bought < 0 && gone >= 0) {
      add(t.opening_cost, price);
      add(t.opening_depreciation, -prev->accumulated_depreciation);
    }
    if (gone == 0) {
      add(t.disposals, price);
      add(t.disposed_depreciation, cur->accumulated_depreciation);
    }
    add(t.depreciation_this_year, -cur->depreciation_this_year);
    if (bought <= 0 && held_on) add(t.closing_cost, price);
    if (!st) return core::fail(out_of_range(a));
    t.years_sum += a.depreciation_years;
    t.asset_count += 1;

    out.assets.push_back(
        AssetLine{.asset_id = std::move(a.id),
                  .description = std::move(a.description),
                  .category = std::move(a.category),
                  .purchase_date = std::move(a.purchase_date),
                  .purchase_price = amount_text(price),
                  .residual_value = amount_text(residual),
                  .depreciation_method = std::move(a.depreciation_method),
                  .depreciation_years = a.depreciation_years,
                  .disposed_date = std::move(a.disposed_date),
                  .depreciation_this_year = amount_text(cur->depreciation_this_year),
                  .accumulated_depreciation = amount_text(cur->accumulated_depreciation),
                  .book_value_end_of_year = amount_text(cur->book_value_end_of_year),
                  .fully_depreciated = cur->fully_depreciated});
  }
  for (const auto& [name, totals] : categories) {
    KORVANTA_TRY(row, category_row(name, totals));
    out.categories.push_back(std::move(row));
  }
  return out;
}

}  // namespace korvanta::annual_report::report_data
