#pragma once

#include <string_view>

#include "core/decimal.h"

namespace korvanta::core {

// The largest amount, in absolute value, that a booking line or an amount read from a provider
// may carry. Far above any figure a small business books, and far enough inside Decimal's range
// that the sums of a year's lines never come near an overflow.
inline constexpr std::string_view kAmountBoundText = "999999999999.99";

inline bool within_amount_bound(const Decimal& amount) {
  static const Decimal bound = *Decimal::parse(kAmountBoundText);
  return amount.abs() <= bound;
}

}  // namespace korvanta::core
