#pragma once
// The provider registry: the shared provider instance of every registered kind. Built once at
// start-up and only read afterwards.

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/error.h"
#include "integrations/provider.h"

namespace korvanta::integrations {

class Registry {
 public:
  // The registry of the built-in providers (defined with the integration routes, which link
  // every provider family; each family adds its registration there).
  static Registry with_builtin_providers();

  // Stores the provider under its kind; a kind registered twice keeps the later provider and
  // logs a warning.
  void register_provider(std::shared_ptr<const IntegrationProvider> provider);
  std::shared_ptr<const IntegrationProvider> get(std::string_view kind) const;
  std::expected<std::shared_ptr<const IntegrationProvider>, IntegrationError> require(
      std::string_view kind) const;
  // Every registered kind, sorted byte-wise ascending.
  std::vector<std::string> kinds() const;

 private:
  std::map<std::string, std::shared_ptr<const IntegrationProvider>, std::less<>> providers_;
};

}  // namespace korvanta::integrations
