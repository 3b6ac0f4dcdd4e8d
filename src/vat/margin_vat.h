#pragma once
// The VAT of the margin scheme for second-hand goods, art, antiques and collectors' items: the
// VAT contained in an article's margin, and the figure a margin sale adds to box 1a of the
// return. The margin area books with it; the return counts with it.

#include <utility>

#include "core/decimal.h"
#include "core/error.h"

namespace korvanta::vat {

// (margin, VAT on margin): margin = sale - purchase; VAT 0 for a margin of zero or less, else
// margin - round2(margin / 1.21), both roundings half to even. A result outside the decimal
// range is refused.
core::Result<std::pair<core::Decimal, core::Decimal>> margin_and_vat(const core::Decimal& purchase,
                                                                     const core::Decimal& sale);

// What one margin sale adds to the revenue of box 1a: its margin without the VAT in it, zero
// for a margin of zero or less (a loss on one article lowers no other article's margin).
core::Result<core::Decimal> margin_revenue(const core::Decimal& purchase,
                                           const core::Decimal& sale);

}  // namespace korvanta::vat
