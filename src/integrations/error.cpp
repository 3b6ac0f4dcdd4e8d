/*
 * Builds integration errors and renders them as log text, debug text, i18n key and stored key. The
 * kind is the index into the name, prefix and key tables, while params_ carries what the client
 * may be told and code_ keeps SQLite's result code, so that busy() can still recognise a locked
 * database after the failure has changed type.
 */
#include "integrations/error.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.h"
#include "db/pool.h"
#include "master_key/master_key.h"

namespace korvanta::integrations {

namespace {
// Read by the position of the Kind: a new kind needs its entry at the same place here, in
// kPrefixes and in INTEGRATION_ERROR_KEYS.
constexpr std::array<std::string_view, 8> kNames{
    "UnknownProvider", "NotFound", "InvalidCredentials", "Crypto",
    "Network",         "Provider", "Config",             "Storage"};
constexpr std::array<std::string_view, 8> kPrefixes{
    "unknown provider: ", "integration not found: ", "credentials invalid: ",
    "encryption failed: ", "network error: ", "provider returned error: ",
    "config invalid: ", "storage error: "};
// A provider's text as one member's value: the characters that end a member or start another,
// the escape itself and control characters as %XX.
std::string member_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, because as signed char the bytes of UTF-8 text from 0x80 up would be negative, test
  // below 0x20 and be escaped like control characters.
  for (unsigned char c : text) {
    if (c == '%' || c == '&' || c == '|' || c == '=' || c < 0x20 || c == 0x7f)
      out += fmt::format("%{:02X}", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

IntegrationError IntegrationError::provider_object(std::string_view object,
                                                   std::string_view reason, std::string detail) {
  IntegrationError e{Kind::Provider, std::move(detail)};
  e.params_ = "object=" + member_value(object) + "&reason=" + std::string(reason);
  return e;
}

IntegrationError IntegrationError::storage(const db::DbError& e) {
  return storage(db::to_storage_error(e));
}

IntegrationError IntegrationError::storage(const core::DomainError& e) {
  // Only the Storage form has a code to keep; another domain error leaves code_ at 0, so busy() is
  // false for it.
  if (const auto* s = e.get_if<core::DomainError::Storage>()) {
    IntegrationError out{Kind::Storage, s->text};
    out.code_ = s->code;
    return out;
  }
  return {Kind::Storage, e.text()};
}

bool IntegrationError::busy() const { return kind_ == Kind::Storage && db::is_busy_code(code_); }

std::string IntegrationError::stored_key() const {
  std::string key(i18n_key());
  if (params_.empty()) return key;
  std::string members = params_;
  // An '&' inside the object was already written %26 by member_value, so only separators turn:
  // "object=a%26b&reason=x" becomes "object=a%26b|reason=x".
  std::replace(members.begin(), members.end(), '&', '|');
  return key + "|" + members;
}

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
