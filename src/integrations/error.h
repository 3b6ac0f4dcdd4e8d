#pragma once
// The one error type of the integrations framework and the providers. Towards the HTTP client
// only its kind matters (one i18n key per kind); the text is for the log.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta::master_key {
struct Error;
}

namespace korvanta::integrations {

class IntegrationError {
 public:
  enum class Kind : std::uint8_t {
    UnknownProvider,
    NotFound,
    InvalidCredentials,
    Crypto,
    Network,
    Provider,
    Config,
    Storage,
  };

  IntegrationError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static IntegrationError unknown_provider(std::string t) { return {Kind::UnknownProvider, std::move(t)}; }
  static IntegrationError not_found(std::string t) { return {Kind::NotFound, std::move(t)}; }
  static IntegrationError invalid_credentials(std::string t) { return {Kind::InvalidCredentials, std::move(t)}; }
  static IntegrationError crypto(std::string t) { return {Kind::Crypto, std::move(t)}; }
  static IntegrationError network(std::string t) { return {Kind::Network, std::move(t)}; }
  static IntegrationError provider(std::string t) { return {Kind::Provider, std::move(t)}; }
  // What a provider sent that stops the sync, naming its object (the provider's id, or the month)
  // and why: one of "past_bound", "does_not_read", "date_out_of_range", "repeated_id". The
  // client is told the object and the reason; the detail stays in the log.
  static IntegrationError provider_object(std::string_view object, std::string_view reason,
                                          std::string detail) {
    IntegrationError e{Kind::Provider, std::move(detail)};
    e.params_ = "object=" + std::string(object) + "&reason=" + std::string(reason);
    return e;
  }
  static IntegrationError config(std::string t) { return {Kind::Config, std::move(t)}; }
  static IntegrationError storage(std::string t) { return {Kind::Storage, std::move(t)}; }
  // A master-key failure in this type: the same kind (Crypto or Storage) and text.
  static IntegrationError of(const master_key::Error& e);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return text_; }
  std::string_view kind_name() const;  // "Crypto", "Storage", ...
  // Display form, e.g. "encryption failed: {}".
  std::string text() const;
  // Debug form: the kind's name and the quoted text, e.g. Crypto("ciphertext too short").
  std::string debug() const;
  // The i18n key the client receives for this kind.
  std::string_view i18n_key() const;
  // What the client is told besides the key ("issue=…"), in the key's "|name=value" form; empty
  // for nothing. The detail stays in the log.
  const std::string& params() const { return params_; }
  IntegrationError with_params(std::string params) && {
    params_ = std::move(params);
    return std::move(*this);
  }

  friend bool operator==(const IntegrationError&, const IntegrationError&) = default;

 private:
  Kind kind_;
  std::string text_;
  std::string params_;
};

// The i18n keys, indexed by the kind's position. The only place they are written.
inline constexpr std::array<std::string_view, 8> INTEGRATION_ERROR_KEYS{
    "error.integrations.unknown_provider", "error.integrations.not_found",
    "error.integrations.invalid_credentials", "error.integrations.crypto",
    "error.integrations.network", "error.integrations.provider",
    "error.integrations.config", "error.integrations.storage",
};

}  // namespace korvanta::integrations
