#include "annual_report/depreciation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::fixed_assets {

namespace {

using core::Decimal;

Decimal parse_or_zero(const std::optional<std::string>& text) {
  if (!text) return Decimal{};
  auto d = Decimal::parse(*text);
  return d ? *d : Decimal{};
}

}  // namespace

std::optional<YearDepreciation> depreciation_for_year(const Decimal& price,
                                                      const Decimal& residual,
                                                      core::Date purchase,
                                                      std::optional<core::Date> disposed,
                                                      std::string_view method, std::int64_t years,
                                                      std::int32_t fiscal_year) {
  YearDepreciation out;
  out.book_value_end_of_year = price;
  if (method != "linear" || years < 1 || purchase.year() > fiscal_year) return out;
  auto depreciable = price.checked_sub(residual);
  if (!depreciable) return std::nullopt;
  if (*depreciable <= Decimal(0)) {
    out.fully_depreciated = true;
    return out;
  }
  auto yearly = depreciable->checked_div(Decimal(years));
  if (!yearly) return std::nullopt;
  auto monthly = yearly->round(2).checked_div(Decimal(12));
  if (!monthly) return std::nullopt;
  const Decimal per_month = monthly->round(4);
  const std::int32_t last_year =
      disposed && disposed->year() < fiscal_year ? disposed->year() : fiscal_year;
  Decimal accumulated;
  for (std::int32_t y = purchase.year(); y <= last_year; ++y) {
    const unsigned first = y == purchase.year() ? purchase.month() : 1;
    const unsigned last = disposed && y == disposed->year() ? disposed->month() : 12;
    if (last < first) continue;
    const std::int64_t n = last - first + 1;
    auto amount = per_month.checked_mul(Decimal(n));
    auto remainder = depreciable->checked_sub(accumulated);
    if (!amount || !remainder) return std::nullopt;
    Decimal year_amount = amount->round(2);
    if (year_amount > *remainder) year_amount = *remainder;
    auto sum = accumulated.checked_add(year_amount);
    if (!sum) return std::nullopt;
    accumulated = *sum;
    if (y == fiscal_year) {
      out.depreciation_this_year = year_amount;
      out.months_in_year = n;
    }
  }
  auto book = price.checked_sub(accumulated);
  if (!book) return std::nullopt;
  out.accumulated_depreciation = accumulated;
  out.book_value_end_of_year = *book;
  out.fully_depreciated = accumulated >= *depreciable;
  return out;
}

core::Result<std::string> calculate_depreciation(db::Executor& ex, std::string_view company,
                                                 std::int32_t year) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT id, description, category, purchase_date, purchase_price, "
                         "depreciation_method, depreciation_years, disposed_date, "
                         "residual_value FROM fixed_assets WHERE company_id = ?1 ORDER BY "
                         "purchase_date, description",
                         {company})));
  nlohmann::ordered_json schedule = nlohmann::ordered_json::array();
  Decimal total_this_year, total_accumulated, total_book;
  for (const auto& r : rows) {
    KORVANTA_TRY(id, db::storage_result(r.text(0)));
    KORVANTA_TRY(description, db::storage_result(r.text(1)));
    KORVANTA_TRY(category, db::storage_result(r.opt_text(2)));
    KORVANTA_TRY(purchase_text, db::storage_result(r.text(3)));
    KORVANTA_TRY(price_text, db::storage_result(r.opt_text(4)));
    KORVANTA_TRY(method, db::storage_result(r.text(5)));
    KORVANTA_TRY(years, db::storage_result(r.i64(6)));
    KORVANTA_TRY(disposed_text, db::storage_result(r.opt_text(7)));
    KORVANTA_TRY(residual_text, db::storage_result(r.opt_text(8)));
    KORVANTA_TRY(purchase, perf::parse_ymd(purchase_text));
    std::optional<core::Date> disposed;
    if (disposed_text && !disposed_text->empty()) {
      KORVANTA_TRY(d, perf::parse_ymd(*disposed_text));
      disposed = d;
    }
    const Decimal price = parse_or_zero(price_text), residual = parse_or_zero(residual_text);
    auto figures = depreciation_for_year(price, residual, purchase, disposed, method, years, year);
    auto t1 = figures ? total_this_year.checked_add(figures->depreciation_this_year) : std::nullopt;
    auto t2 = figures ? total_accumulated.checked_add(figures->accumulated_depreciation)
                      : std::nullopt;
    auto t3 = figures ? total_book.checked_add(figures->book_value_end_of_year) : std::nullopt;
    if (!t1 || !t2 || !t3)
      return core::fail(core::DomainError::validation(
          fmt::format("Amount out of range in the depreciation of asset '{}' ({})", description,
                      id)));
    total_this_year = *t1;
    total_accumulated = *t2;
    total_book = *t3;
    schedule.push_back({{"asset_id", id},
                        {"description", description},
                        {"category", category ? nlohmann::ordered_json(*category)
                                              : nlohmann::ordered_json(nullptr)},
                        {"purchase_date", purchase_text},
                        {"purchase_price", price.to_string()},
                        {"residual_value", residual.to_string()},
                        {"depreciation_method", method},
                        {"depreciation_years", years},
                        {"depreciation_this_year", figures->depreciation_this_year.to_string()},
                        {"accumulated_depreciation", figures->accumulated_depreciation.to_string()},
                        {"book_value_end_of_year", figures->book_value_end_of_year.to_string()},
                        {"months_in_year", figures->months_in_year},
                        {"fully_depreciated", figures->fully_depreciated}});
  }
  const auto count = schedule.size();
  nlohmann::ordered_json answer = {{"year", year},
                                   {"company_id", std::string(company)},
                                   {"total_depreciation", total_this_year.to_string()},
                                   {"total_accumulated", total_accumulated.to_string()},
                                   {"total_book_value", total_book.to_string()},
                                   {"asset_count", count},
                                   {"schedule", std::move(schedule)}};
  return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korvanta::fixed_assets
