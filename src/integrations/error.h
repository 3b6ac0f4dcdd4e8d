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
namespace korvanta::core {
class DomainError;
}
namespace korvanta::db {
struct DbError;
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
  // The object is a provider's text: '%', '&', '|', '=' and control characters in it are
  // written %XX, so that it cannot end its member or add another.
  static IntegrationError provider_object(std::string_view object, std::string_view reason,
                                          std::string detail);
  static IntegrationError config(std::string t) { return {Kind::Config, std::move(t)}; }
  static IntegrationError storage(std::string t) { return {Kind::Storage, std::move(t)}; }
  // A failed statement as a Storage error that keeps SQLite's result code, so that a busy
  // database is still told apart when the error reaches the client.
  static IntegrationError storage(const db::DbError& e);
  static IntegrationError storage(const core::DomainError& e);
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
  // The key with its params as a run and the integration's status keep it:
  // "error.integrations.provider|object=re_huge|reason=past_bound".
  std::string stored_key() const;
  // SQLite's extended result code of a Storage error from a refused statement, else 0.
  int code() const { return code_; }
  // The database stayed locked past its wait: the client is answered 503, not a refusal.
  bool busy() const;
  IntegrationError with_params(std::string params) && {
    params_ = std::move(params);
    return std::move(*this);
  }

  friend bool operator==(const IntegrationError&, const IntegrationError&) = default;

 private:
  Kind kind_;
  std::string text_;
  std::string params_;
  int code_ = 0;
};

// The i18n keys, indexed by the kind's position. The only place they are written.
inline constexpr std::array<std::string_view, 8> INTEGRATION_ERROR_KEYS{
    "error.integrations.unknown_provider", "error.integrations.not_found",
    "error.integrations.invalid_credentials", "error.integrations.crypto",
    "error.integrations.network", "error.integrations.provider",
    "error.integrations.config", "error.integrations.storage",
};

}  // namespace korvanta::integrations
