/*
 * Splits a tax-inclusive margin into net and VAT by dividing out the rate; margin_revenue builds
 * on margin_and_vat, so net and VAT add up to the margin.
 */
#include "vat/margin_vat.h"

#include "perf/perf.h"

namespace korvanta::vat {

using core::Decimal;

core::Result<std::pair<Decimal, Decimal>> margin_and_vat(const Decimal& purchase,
                                                         const Decimal& sale) {
  auto margin = perf::add_exact(sale, -purchase);
  if (!margin) return core::fail(perf::amount_overflow());
  if (margin->is_zero() || margin->is_negative()) return std::pair{*margin, Decimal()};
  static const Decimal kVatIncluded = *Decimal::from_scaled(121, 2);  // 21 % inside the margin
  auto quotient = margin->checked_div(kVatIncluded);
  if (!quotient) return core::fail(perf::amount_overflow());
  // A margin of 100.00 gives 82.6446..., so net 82.64 and VAT 17.36.
  const Decimal net = quotient->round(2, core::Rounding::HalfEven);
  auto vat = perf::add_exact(*margin, -net);
  if (!vat) return core::fail(perf::amount_overflow());
  return std::pair{*margin, vat->round(2, core::Rounding::HalfEven)};
}

core::Result<Decimal> margin_revenue(const Decimal& purchase, const Decimal& sale) {
  KORVANTA_TRY(mv, margin_and_vat(purchase, sale));
  // Needed because a loss comes back with VAT 0: a margin of -50 would otherwise count as revenue
  // of -50.
  if (mv.first.is_zero() || mv.first.is_negative()) return Decimal();
  auto net = perf::add_exact(mv.first, -mv.second);
  if (!net) return core::fail(perf::amount_overflow());
  return *net;
}

}  // namespace korvanta::vat
