/*
 * Wraps the second-factor secret for storage and unwraps it again. The prefix that sealing writes
 * is what opening uses to choose between decrypting and returning the text unchanged, and both
 * pass the same column name, so the two must change together.
 */
#include "auth/totp_secret_crypto.h"

#include "core/encoding.h"
#include "master_key/secret_settings.h"

namespace korvanta::auth {

namespace {
constexpr std::string_view kPrefix = "v1:";
}  // namespace

core::Result<std::string> seal_totp_secret(const master_key::Key& key,
                                           std::string_view secret) {
  return std::string(kPrefix) +
         core::base64_encode(master_key::seal_secret(key, kTotpSecretColumn, secret));
}

core::Result<std::string> open_totp_secret(const master_key::Key& key,
                                           std::string_view stored) {
  if (!stored.starts_with(kPrefix)) return std::string(stored);
  auto raw = core::base64_decode(stored.substr(kPrefix.size()));
  // Stays empty both for bad base64 and for a failed decryption, so the two end in the same error.
  std::optional<std::string> plain;
  if (raw)
    plain = master_key::open_secret(
        key, kTotpSecretColumn,
        std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
  if (!plain) return core::fail(core::DomainError::internal("TOTP secret cannot be decrypted"));
  return std::move(*plain);
}

}  // namespace korvanta::auth
