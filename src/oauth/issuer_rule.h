#pragma once
// The issuer-URL rule of a saved provider: an https URL on a host name that is not a loopback,
// private, link-local or local-network name or address, judged on the text. The address a
// name resolves to is judged again when the sign-in connects (net::AddressPolicy::PublicOnly).

#include <string_view>

#include "core/error.h"

namespace korvanta::oauth {

// Validation "error.oauth.invalid_issuer_url" on any refusal.
core::Status validate_issuer_url(std::string_view issuer_url);

}  // namespace korvanta::oauth
