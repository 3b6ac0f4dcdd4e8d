/*
 * Works out a year's investment deduction from a company's asset register in one pass. The loop in
 * compute picks out qualifying purchases and early disposals while it adds up the purchases, and
 * rate_for_total then turns the sum into an amount. That step has to wait for the finished sum,
 * because the bracket depends on the whole total and not on single assets.
 */
#include "annual_report/kia.h"

#include "annual_report/data_repository.h"
#include "annual_report/decimal_field.h"
#include "perf/perf.h"

namespace korvanta::annual_report::kia {

namespace {

using core::Decimal;

constexpr std::int64_t kMinimumPrice = 450;
constexpr std::int32_t kRatesYear = 2026;
constexpr std::string_view kSource =
    "Belastingdienst — Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)";

// Dereferences the parse result unchecked, so it is for literals known to parse, such as "0.28".
Decimal dec(const char* text) { return *Decimal::parse(text); }

}  // namespace

std::optional<KiaResult> rate_for_total(std::int32_t year, const Decimal& total) {
  if (year != kRatesYear) return std::nullopt;
  KiaResult r{kRatesYear, total, Decimal(0), "", std::string(kSource)};
  if (total <= Decimal(2900)) {
    r.rate_description = "geen aftrek (investering t/m €2.900)";
  } else if (total <= Decimal(71683)) {
    // 10000 gives 2800. The top of this bracket, 71683, gives 20071.24 and so 20071, just below
    // the fixed amount that follows.
    r.kia_amount = (total * dec("0.28")).round(0);
    r.rate_description = "28% van het investeringsbedrag";
  } else if (total <= Decimal(132746)) {
    r.kia_amount = Decimal(20072);
    r.rate_description = "vast bedrag €20.072";
  } else if (total <= Decimal(398236)) {
    // For a total of 200000 the excess is 67254, 7.56% of it is 5084.4024, rounded to 5084, and
    // 14988 is left.
    const Decimal part = ((total - Decimal(132746)) * dec("0.0756")).round(0);
    const Decimal left = Decimal(20072) - part;
    r.kia_amount = left.is_negative() ? Decimal(0) : left;
    r.rate_description = "€20.072 minus 7,56% van het deel boven €132.746";
  } else {
    r.rate_description = "geen aftrek (investering boven €398.236)";
  }
  return r;
}

core::Result<KiaAnswer> compute(db::Executor& ex, std::string_view company, std::int32_t year) {
  KORVANTA_TRY(assets, annual_report::storage::register_assets(ex, company));
  KiaAnswer answer;
  answer.year = year;
  answer.company_id = std::string(company);
  Decimal& total = answer.total_investment;
  for (auto& a : assets) {
    KORVANTA_TRY(purchase, perf::parse_ymd(a.purchase_date));
    const Decimal price = annual_report::stored_decimal(a.purchase_price);
    std::optional<core::Date> disposed;
    if (a.disposed_date && !a.disposed_date->empty()) {
      KORVANTA_TRY(d, perf::parse_ymd(*a.disposed_date));
      disposed = d;
    }
    if (purchase.year() == year && price > Decimal(kMinimumPrice)) {
      // A sum too large for Decimal ends the whole computation with a Validation error instead of
      // a wrong total.
      auto sum = total.checked_add(price);
      if (!sum)
        return core::fail(core::DomainError::validation("Amount out of range in the investments"));
      total = *sum;
      answer.qualifying_assets.push_back({a.id, a.description, a.purchase_date, price, {}});
    }
    // Compares calendar years, not days: bought in 2022 and disposed of in 2026 makes 4 and is
    // listed, bought in 2021 makes 5 and is not. The minimum price plays no part. An asset can
    // land in both lists, so its strings are copied above and moved out here, at their last use.
    if (disposed && disposed->year() == year &&
        static_cast<std::int64_t>(disposed->year()) - purchase.year() < 5)
      answer.disposal_candidates.push_back(
          {std::move(a.id), std::move(a.description), std::move(a.purchase_date), price, disposed});
  }
  answer.kia = rate_for_total(year, total);
  answer.qualifying_count = answer.qualifying_assets.size();
  answer.kia_available = answer.kia.has_value();
  answer.min_investment_per_asset = kMinimumPrice;
  return answer;
}

}  // namespace korvanta::annual_report::kia
