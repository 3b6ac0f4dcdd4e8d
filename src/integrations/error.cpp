#include "integrations/error.h"

#include "core/error.h"
#include "master_key/master_key.h"

namespace korvanta::integrations {

namespace {
constexpr std::array<std::string_view, 8> kNames{
    "UnknownProvider", "NotFound", "InvalidCredentials", "Crypto",
    "Network",         "Provider", "Config",             "Storage"};
constexpr std::array<std::string_view, 8> kPrefixes{
    "unknown provider: ", "integration not found: ", "credentials invalid: ",
    "encryption failed: ", "network error: ", "provider returned error: ",
    "config invalid: ", "storage error: "};
}  // namespace

IntegrationError IntegrationError::of(const master_key::Error& e) {
  return {e.kind == master_key::Error::Kind::Crypto ? Kind::Crypto : Kind::Storage, e.detail};
}

std::string_view IntegrationError::kind_name() const {
  return kNames[static_cast<std::size_t>(kind_)];
}

std::string IntegrationError::text() const {
  return std::string(kPrefixes[static_cast<std::size_t>(kind_)]) + text_;
}

std::string IntegrationError::debug() const {
  return std::string(kind_name()) + "(" + core::debug_quote(text_) + ")";
}

std::string_view IntegrationError::i18n_key() const {
  return INTEGRATION_ERROR_KEYS[static_cast<std::size_t>(kind_)];
}

}  // namespace korvanta::integrations
