/*
 * Keeps providers in an ordered map keyed by kind; get reports a miss as nullptr, while require
 * builds on it and turns the miss into an unknown_provider error.
 */
#include "integrations/registry.h"

#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::integrations {

void Registry::register_provider(std::shared_ptr<const IntegrationProvider> provider) {
  // The kind is copied before the move: kind() gives only a view, and the warning still needs the
  // text once the provider argument has been emptied.
  std::string kind(provider->kind());
  auto [it, inserted] = providers_.insert_or_assign(kind, std::move(provider));
  if (!inserted)
    core::logger("integrations")
        ->warn("provider '{}' werd twee keer geregistreerd in de Registry", kind);
}

std::shared_ptr<const IntegrationProvider> Registry::get(std::string_view kind) const {
  auto it = providers_.find(kind);
  return it == providers_.end() ? nullptr : it->second;
}

std::expected<std::shared_ptr<const IntegrationProvider>, IntegrationError> Registry::require(
    std::string_view kind) const {
  if (auto p = get(kind)) return p;
  return std::unexpected(IntegrationError::unknown_provider(std::string(kind)));
}

std::vector<std::string> Registry::kinds() const {
  std::vector<std::string> out;
  for (const auto& [kind, _] : providers_) out.push_back(kind);  // std::map keeps byte order
  return out;
}

}  // namespace korvanta::integrations
