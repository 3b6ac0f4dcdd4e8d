#pragma once
// An amount a provider answered, held to the one bound on amounts before anything is drafted from
// it. Past the bound the sync stops with a provider error that names the object, so the cursor
// stays where it was and the integration's status shows the error until the answer changes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/amount_bound.h"
#include "integrations/error.h"

namespace korvanta::integrations {

// Whether a provider's decimal text ("12.50", "-3", "1.5e2", a JSON number's text) holds no more
// than the exact decimal keeps: at most 28 decimals and 28 significant digits once its trailing
// zeros are left aside. A text past that would be read rounded, not as sent.
inline bool reads_exactly(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  std::int64_t exponent = 0;
  if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 4) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
    text = text.substr(0, e);
  }
  std::string significant;  // the digits, the point left out
  std::int64_t decimals = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      significant += c;
      decimals += point ? 1 : 0;
    } else {
      return false;  // '_' and anything else the parser may pass over
    }
  }
  while (!significant.empty() && significant.back() == '0' && decimals > 0) {
    significant.pop_back();
    --decimals;
  }
  const auto first = significant.find_first_not_of('0');
  const std::size_t digits = first == std::string::npos ? 0 : significant.size() - first;
  return decimals - exponent <= 28 && digits <= 28;
}

// The decimal of a provider's text where it reads exactly (a plain decimal text, or a JSON number's
// text), else none.
inline std::optional<core::Decimal> exact_decimal(std::string_view text) {
  if (!reads_exactly(text)) return std::nullopt;
  auto d = core::Decimal::parse(text);
  return d ? std::optional(*d) : std::nullopt;
}
inline std::optional<core::Decimal> exact_json_decimal(std::string_view text) {
  if (!reads_exactly(text)) return std::nullopt;
  auto d = core::Decimal::parse_json_text(text);
  return d ? std::optional(*d) : std::nullopt;
}

// An amount of the object past the one bound on amounts (or too large to read at all).
inline IntegrationError past_bound(std::string_view object, std::string detail) {
  return IntegrationError::provider_object(object, "past_bound", std::move(detail));
}

// `object` is the provider's id (or the month) the client is told; `label` names it in the log.
inline std::expected<core::Decimal, IntegrationError> bounded_provider_amount(
    const core::Decimal& amount, std::string_view object, std::string_view label) {
  if (core::within_amount_bound(amount)) return amount;
  return std::unexpected(past_bound(object, std::string(label) + ": amount " +
                                                amount.to_string() + " is past the bound of " +
                                                std::string(core::kAmountBoundText)));
}

}  // namespace korvanta::integrations
