/*
 * Turns an integration's configuration object into the JSON text of the accounts that a draft was
 * made with. The provider's name picks the records to read, each record takes its own members from
 * the same object, and the accounts are written out under their configuration names. A record that
 * cannot be read falls back silently here, while the log line for other readers is also written in
 * this file. Nothing is kept between calls.
 */
#include "integrations/config_records.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::integrations {

// The initialiser is positional, so its order must follow the members of MollieBookingConfig,
// where fee_pattern stands before default_revenue_account_id; the Stripe record has these two the
// other way round. default_revenue is not carried over.
MollieBookingConfig to_payment_booking(const StripeBookingConfig& stripe) {
  return MollieBookingConfig{stripe.bank_stripe_account_id, stripe.fee_account_id,
                             stripe.fee_pattern, stripe.default_revenue_account_id,
                             stripe.auto_confirm_mode, stripe.debtors_account_id,
                             stripe.vat_code_id};
}

namespace {

using Accounts = nlohmann::ordered_json;

// An account that is not configured leaves no member at all, rather than a null.
void put(Accounts& out, const char* member, const OptText& account) {
  if (account) out[member] = *account;
}

// Read without the fallback's log line: this is a copy of what the draft was made with.
template <class T>
std::optional<T> quiet(const nlohmann::ordered_json& config) {
  auto v = json::read_value<T>(config);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

std::optional<std::string> config_accounts_json(std::string_view provider,
                                                const nlohmann::ordered_json& config) {
  Accounts out = Accounts::object();
  if (provider == "mollie" || provider == "stripe") {
    // The settlement record is read apart from the booking record, so a faulty fee_pattern loses
    // the booking accounts but still keeps bank_account_id.
    auto settle = quiet<MollieSettlementConfig>(config).value_or(MollieSettlementConfig{});
    put(out, "bank_account_id", settle.bank_account_id);
    std::optional<MollieBookingConfig> booking;
    if (provider == "mollie") {
      booking = quiet<MollieBookingConfig>(config);
      // Taken from the settlement record, so it is written even when the booking record cannot be
      // read. The Stripe account below has no such second source.
      put(out, "bank_mollie_account_id", settle.bank_mollie_account_id);
    } else if (auto stripe = quiet<StripeBookingConfig>(config)) {
      booking = to_payment_booking(*stripe);
      put(out, "bank_stripe_account_id", stripe->bank_stripe_account_id);
    }
    if (booking) {
      put(out, "fee_account_id", booking->fee_account_id);
      put(out, "default_revenue_account_id", booking->default_revenue_account_id);
      put(out, "debtors_account_id", booking->debtors_account_id);
    }
  } else if (provider == "woocommerce" || provider == "shopify") {
    auto w = quiet<WebshopBookingConfig>(config).value_or(WebshopBookingConfig{});
    put(out, "bank_webshop_account_id", w.bank_webshop_account_id);
    put(out, "default_revenue_account_id", w.default_revenue_account_id);
    put(out, "vat_account_id", w.vat_account_id);
    put(out, "revenue_21_account_id", w.revenue_21_account_id);
    put(out, "revenue_9_account_id", w.revenue_9_account_id);
    put(out, "revenue_0_account_id", w.revenue_0_account_id);
  } else if (provider == "nmbrs" || provider == "loket" || provider == "employes") {
    // One unreadable member drops the whole record: with netto_te_betalen_account_id "1845" and
    // auto_confirm_mode "sometimes", the text shows the default "1840".
    auto p = quiet<PayrollBookingConfig>(config).value_or(PayrollBookingConfig{});
    out["bruto_loon_account_id"] = p.bruto_loon_account_id;
    out["sociale_lasten_kosten_account_id"] = p.sociale_lasten_kosten_account_id;
    out["pensioen_kosten_account_id"] = p.pensioen_kosten_account_id;
    out["vakantiegeld_kosten_account_id"] = p.vakantiegeld_kosten_account_id;
    out["loonheffing_account_id"] = p.loonheffing_account_id;
    out["pensioen_te_betalen_account_id"] = p.pensioen_te_betalen_account_id;
    out["netto_te_betalen_account_id"] = p.netto_te_betalen_account_id;
    out["vakantiegeld_reservering_account_id"] = p.vakantiegeld_reservering_account_id;
    out["sociale_lasten_te_betalen_account_id"] = p.sociale_lasten_te_betalen_account_id;
  } else {
    return std::nullopt;
  }
  // A known provider with nothing configured gives "{}" here, or the nine defaults for payroll,
  // which callers can tell from the empty optional of an unknown provider.
  return out.dump();
}

namespace detail {

void log_config_fallback(std::string_view integration_id, std::string_view record,
                         const json::Fault& fault) {
  // The member's path, never its value: configurations may hold what a user typed anywhere.
  std::string member = fault.path_text();
  // The path is empty when the fault lies in the configuration as a whole, for example when it is
  // null; the words "at member" are then left out too.
  core::logger("korvanta::integrations")
      ->warn("integration {}: configuration unreadable as {}{}{}, using its defaults",
             integration_id, record, member.empty() ? "" : " at member ", member);
}

}  // namespace detail
}  // namespace korvanta::integrations
