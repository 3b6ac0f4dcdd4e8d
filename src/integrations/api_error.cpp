#include "integrations/api_error.h"

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::integrations {

core::DomainError to_api_error(const IntegrationError& error) {
  core::logger("integrations")->warn("{}", error.text());
  std::string key(error.i18n_key());
  if (!error.params().empty()) key += "|" + error.params();
  return core::DomainError::validation(std::move(key));
}

}  // namespace korvanta::integrations
