/*
 * Fills a new registry with one shared instance of each built-in provider, for payments, webshops,
 * CRM, payroll and bank connections, and hands it over by value.
 */
#include <memory>

#include "integrations/crm/crm.h"
#include "integrations/payments/mollie.h"
#include "integrations/payments/stripe.h"
#include "integrations/payroll/nmbrs.h"
#include "integrations/payroll/rest_providers.h"
#include "integrations/psd2/tink.h"
#include "integrations/psd2/yapily.h"
#include "integrations/registry.h"
#include "integrations/webshops/shops.h"

namespace korvanta::integrations {

// A provider has to be added here to be in the registry that this returns. Its catalog entry is
// separate: "twinfield" is listed in catalog.cpp as coming soon and has no provider below.
Registry Registry::with_builtin_providers() {
  Registry registry;
  registry.register_provider(std::make_shared<mollie::MollieProvider>());
  registry.register_provider(std::make_shared<stripe::StripeProvider>());
  registry.register_provider(std::make_shared<webshops::WooCommerceProvider>());
  registry.register_provider(std::make_shared<webshops::ShopifyProvider>());
  registry.register_provider(std::make_shared<crm::PipedriveProvider>());
  registry.register_provider(std::make_shared<crm::HubSpotProvider>());
  registry.register_provider(std::make_shared<loket::LoketProvider>());
  registry.register_provider(std::make_shared<nmbrs::NmbrsProvider>());
  registry.register_provider(std::make_shared<employes::EmployesProvider>());
  registry.register_provider(std::make_shared<tink::TinkProvider>());
  registry.register_provider(std::make_shared<yapily::YapilyProvider>());
  return registry;
}

}  // namespace korvanta::integrations
