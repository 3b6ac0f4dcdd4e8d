#pragma once
// Settings that hold secrets (mail and mailbox passwords, the backup password, API keys) are
// stored encrypted under the installation's master key: AES-256-GCM with a fresh nonce per
// write and the setting's name as associated data, so a value copied to another key does not
// decrypt. A value stored before encryption was introduced is still read as it stands and is
// encrypted on its next save. Read APIs never answer these values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::master_key {

// The 32-byte master key that start-up loads (the same bytes as the integrations master key).
using Key = std::array<std::uint8_t, 32>;

// The one sealing of a secret at rest: AES-256-GCM under the key with a fresh 12-byte nonce and
// `context` (the setting or column the value belongs to) as associated data. The sealed bytes
// are nonce, ciphertext and the 16-byte tag; open answers nullopt for bytes that do not open
// under this key and context. Stored forms put their own mark before the Base64 of these bytes.
inline constexpr std::size_t kSealedOverhead = 12 + 16;  // nonce and tag
std::string seal_secret(const Key& key, std::string_view context, std::string_view plain);
std::optional<std::string> open_secret(const Key& key, std::string_view context,
                                       std::string_view sealed);

// Whether the setting's value is a secret that is stored encrypted.
bool is_secret_setting(std::string_view key);

// The stored form of a secret value: "enc:v1:" followed by the standard Base64 of nonce,
// ciphertext and tag.
std::string encrypt_setting_value(const Key& key, std::string_view setting,
                                  std::string_view plain);

// The plain value of a stored form; a value without the "enc:v1:" mark is an old plain value
// and comes back unchanged. A marked value that does not decrypt under this key and setting
// name is an Internal error (never its text).
core::Result<std::string> decrypt_setting_value(const Key& key, std::string_view setting,
                                                std::string_view stored);

// Stores the value encrypted for the company and key.
core::Status set_secret_setting(db::Executor& db, const Key& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain);
core::Status set_secret_setting(const db::Pool& pool, const Key& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain);

// The plain value that holds for the company, with the fallback rules of db::get_setting (a
// failed read counts as a missing row). A stored value that does not decrypt is an error.
core::Result<std::string> get_secret_setting(const db::Pool& pool, const Key& key,
                                             std::string_view company_id,
                                             std::string_view setting, std::string_view fallback);

}  // namespace korvanta::master_key
