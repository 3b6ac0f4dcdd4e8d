#include "integrations/api_error.h"

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::integrations {

core::DomainError to_api_error(const IntegrationError& error) {
  core::logger("integrations")->warn("{}", error.text());
  return core::DomainError::validation(std::string(error.i18n_key()));
}

}  // namespace korvanta::integrations
