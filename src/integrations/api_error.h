#pragma once
// How an integration error reaches a client: logged with its text, answered with its kind's
// i18n key only (status 400 through routes::error_to_response).

#include "core/error.h"
#include "integrations/error.h"

namespace korvanta::integrations {

core::DomainError to_api_error(const IntegrationError& error);

}  // namespace korvanta::integrations
