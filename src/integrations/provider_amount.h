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
