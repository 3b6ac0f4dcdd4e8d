#include "integrations/api_error.h"

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::integrations {

core::DomainError to_api_error(const IntegrationError& error) {
  core::logger("integrations")->warn("{}", error.text());
  // A database busy past its wait is answered as every route answers it (503), not as a refusal.
  if (error.busy()) return core::DomainError::storage(error.detail(), error.code());
  std::string key(error.i18n_key());
  if (!error.params().empty()) key += "|" + error.params();
  return core::DomainError::validation(std::move(key));
}

}  // namespace korvanta::integrations
