#pragma once
// An amount a provider answered, held to the one bound on amounts before anything is drafted from
// it. Past the bound the sync stops with a provider error that names the object, so the cursor
// stays where it was and the integration's status shows the error until the answer changes.

#include <expected>
#include <string>
#include <string_view>

#include "core/amount_bound.h"
#include "integrations/error.h"

namespace korvanta::integrations {

inline std::expected<core::Decimal, IntegrationError> bounded_provider_amount(
    const core::Decimal& amount, std::string_view object) {
  if (core::within_amount_bound(amount)) return amount;
  return std::unexpected(IntegrationError::provider(
      std::string(object) + ": amount " + amount.to_string() + " is past the bound of " +
      std::string(core::kAmountBoundText)));
}

}  // namespace korvanta::integrations
