#include "annual_report/kia.h"

#include <nlohmann/json.hpp>

#include "annual_report/decimal_field.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::kia {

namespace {

using core::Decimal;

constexpr std::int64_t kMinimumPrice = 450;
constexpr std::int32_t kRatesYear = 2026;
constexpr std::string_view kSource =
    "Belastingdienst — Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)";

Decimal dec(const char* text) { return *Decimal::parse(text); }

}  // namespace

std::optional<KiaResult> rate_for_total(std::int32_t year, const Decimal& total) {
  if (year != kRatesYear) return std::nullopt;
  KiaResult r{kRatesYear, total, Decimal(0), "", std::string(kSource)};
  if (total <= Decimal(2900)) {
    r.rate_description = "geen aftrek (investering t/m €2.900)";
  } else if (total <= Decimal(71683)) {
    r.kia_amount = (total * dec("0.28")).round(0);
    r.rate_description = "28% van het investeringsbedrag";
  } else if (total <= Decimal(132746)) {
    r.kia_amount = Decimal(20072);
    r.rate_description = "vast bedrag €20.072";
  } else if (total <= Decimal(398236)) {
    const Decimal part = ((total - Decimal(132746)) * dec("0.0756")).round(0);
    const Decimal left = Decimal(20072) - part;
    r.kia_amount = left.is_negative() ? Decimal(0) : left;
    r.rate_description = "€20.072 minus 7,56% van het deel boven €132.746";
  } else {
    r.rate_description = "geen aftrek (investering boven €398.236)";
  }
  return r;
}

core::Result<std::string> compute(db::Executor& ex, std::string_view company, std::int32_t year) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT id, description, purchase_date, purchase_price, disposed_date "
                         "FROM fixed_assets WHERE company_id = ?1 ORDER BY purchase_date, "
                         "description",
                         {company})));
  using json = nlohmann::ordered_json;
  json qualifying = json::array(), candidates = json::array();
  Decimal total;
  for (const auto& r : rows) {
    KORVANTA_TRY(id, db::storage_result(r.text(0)));
    KORVANTA_TRY(description, db::storage_result(r.text(1)));
    KORVANTA_TRY(purchase_text, db::storage_result(r.text(2)));
    KORVANTA_TRY(price_text, db::storage_result(r.opt_text(3)));
    auto disposed_text = r.opt_text(4);
    KORVANTA_TRY(purchase, perf::parse_ymd(purchase_text));
    const Decimal price = annual_report::stored_decimal(price_text);
    std::optional<core::Date> disposed;
    if (disposed_text && *disposed_text && !(*disposed_text)->empty()) {
      KORVANTA_TRY(d, perf::parse_ymd(**disposed_text));
      disposed = d;
    }
    if (purchase.year() == year && price > Decimal(kMinimumPrice)) {
      auto sum = total.checked_add(price);
      if (!sum)
        return core::fail(core::DomainError::validation("Amount out of range in the investments"));
      total = *sum;
      qualifying.push_back({{"id", id},
                            {"description", description},
                            {"purchase_date", purchase_text},
                            {"purchase_price", price.to_string()}});
    }
    if (disposed && disposed->year() == year &&
        static_cast<std::int64_t>(disposed->year()) - purchase.year() < 5)
      candidates.push_back({{"id", id},
                            {"description", description},
                            {"purchase_date", purchase_text},
                            {"purchase_price", price.to_string()},
                            {"disposed_date", disposed->to_string()}});
  }
  json kia = nullptr;
  if (auto r = rate_for_total(year, total))
    kia = {{"rates_year", r->rates_year},
           {"total_investment", r->total_investment.to_string()},
           {"kia_amount", r->kia_amount.to_string()},
           {"rate_description", r->rate_description},
           {"source", r->source}};
  const auto count = qualifying.size();
  const bool available = !kia.is_null();
  json answer = {{"year", year},
                 {"company_id", std::string(company)},
                 {"total_investment", total.to_string()},
                 {"qualifying_count", count},
                 {"qualifying_assets", std::move(qualifying)},
                 {"kia", std::move(kia)},
                 {"kia_available", available},
                 {"disposal_candidates", std::move(candidates)},
                 {"min_investment_per_asset", kMinimumPrice}};
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvanta::kia
