#pragma once
// A time a provider answered as a count of seconds (Stripe's `created`, a payout's
// `arrival_date`), written as the RFC 3339 text the drafts keep. A count outside the years the
// system can keep stops the sync with a provider error naming the object, never an exception.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/date.h"
#include "integrations/error.h"

namespace korvanta::integrations {

inline std::expected<std::string, IntegrationError> provider_utc_time(std::int64_t seconds,
                                                                      std::string_view object,
                                                                      std::string_view label) {
  if (auto text = core::checked_rfc3339_utc_seconds(seconds)) return *text;
  return std::unexpected(IntegrationError::provider_object(
      object, "date_out_of_range",
      std::string(label) + ": time " + std::to_string(seconds) + " lies outside the years 0000 to 9999"));
}

}  // namespace korvanta::integrations
