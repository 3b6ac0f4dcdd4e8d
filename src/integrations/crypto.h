#pragma once
// The integrations master key: 32 random bytes per installation, stored once as the setting
// "integrations_master_key" of company default (standard Base64) and read at every start.
// Integration credentials are encrypted under it; it is never logged or shown.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

#include "db/pool.h"
#include "integrations/error.h"

namespace korvanta::integrations::crypto {

using MasterKey = std::array<std::uint8_t, 32>;

// The stored key; nullopt when none is stored. Never writes.
std::expected<std::optional<MasterKey>, IntegrationError> load_master_key(const db::Pool& pool);

// The stored key, or a new one made and stored when none exists. When another process stores
// its key first, that key is adopted.
std::expected<MasterKey, IntegrationError> load_or_create_master_key(const db::Pool& pool);

// AES-256-GCM under the master key, no associated data. The blob is the 12-byte nonce (new from
// the system's random source for every call), the ciphertext and the 16-byte tag.
std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(
    const MasterKey& key, std::span<const std::uint8_t> plaintext);
std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(const MasterKey& key,
                                                                   std::string_view plaintext);
// The plaintext of a blob made by encrypt; a blob shorter than nonce and tag is Crypto
// "ciphertext too short", any change to it Crypto "decrypt failed (wrong master-key or corrupt
// blob)".
std::expected<std::vector<std::uint8_t>, IntegrationError> decrypt(
    const MasterKey& key, std::span<const std::uint8_t> blob);

}  // namespace korvanta::integrations::crypto
