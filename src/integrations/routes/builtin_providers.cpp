#include <memory>

#include "integrations/payments/mollie.h"
#include "integrations/payments/stripe.h"
#include "integrations/payroll/nmbrs.h"
#include "integrations/payroll/rest_providers.h"
#include "integrations/registry.h"

namespace korvanta::integrations {

Registry Registry::with_builtin_providers() {
  Registry registry;
  registry.register_provider(std::make_shared<mollie::MollieProvider>());
  registry.register_provider(std::make_shared<stripe::StripeProvider>());
  registry.register_provider(std::make_shared<loket::LoketProvider>());
  registry.register_provider(std::make_shared<nmbrs::NmbrsProvider>());
  registry.register_provider(std::make_shared<employes::EmployesProvider>());
  return registry;
}

}  // namespace korvanta::integrations
