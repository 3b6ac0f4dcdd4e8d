/*
 * Fills a new Registry with one shared instance per built-in provider. register_provider keys each
 * by its own kind, so a provider added here needs a kind that none of the others uses, or it
 * replaces the earlier one.
 */
#include <memory>

#include "integrations/crm/crm.h"
#include "integrations/payments/mollie.h"
#include "integrations/payments/stripe.h"
#include "integrations/registry.h"
#include "integrations/webshops/shops.h"

namespace korvanta::integrations {

Registry Registry::with_builtin_providers() {
  Registry registry;
  registry.register_provider(std::make_shared<mollie::MollieProvider>());
  registry.register_provider(std::make_shared<stripe::StripeProvider>());
  registry.register_provider(std::make_shared<webshops::WooCommerceProvider>());
  registry.register_provider(std::make_shared<webshops::ShopifyProvider>());
  registry.register_provider(std::make_shared<crm::PipedriveProvider>());
  registry.register_provider(std::make_shared<crm::HubSpotProvider>());
  return registry;
}

}  // namespace korvanta::integrations
