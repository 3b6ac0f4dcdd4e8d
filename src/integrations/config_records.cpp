#include "integrations/config_records.h"

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::integrations {

MollieBookingConfig to_payment_booking(const StripeBookingConfig& stripe) {
  return MollieBookingConfig{stripe.bank_stripe_account_id, stripe.fee_account_id,
                             stripe.fee_pattern, stripe.default_revenue_account_id,
                             stripe.auto_confirm_mode, stripe.debtors_account_id,
                             stripe.vat_code_id};
}

namespace detail {

void log_config_fallback(std::string_view integration_id, std::string_view record,
                         const json::Fault& fault) {
  // The member's path, never its value: configurations may hold what a user typed anywhere.
  std::string member = fault.path_text();
  core::logger("korvanta::integrations")
      ->warn("integration {}: configuration unreadable as {}{}{}, using its defaults",
             integration_id, record, member.empty() ? "" : " at member ", member);
}

}  // namespace detail
}  // namespace korvanta::integrations
