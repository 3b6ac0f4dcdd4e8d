#pragma once
// The integrations master key: 32 random bytes per installation, stored once as the setting
// "integrations_master_key" of company default (standard Base64) and read at every start.
// Integration credentials are encrypted under it; it is never logged or shown.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "db/pool.h"
#include "integrations/error.h"

namespace korvanta::integrations::crypto {

using MasterKey = std::array<std::uint8_t, 32>;

// The stored key; nullopt when none is stored. Never writes.
std::expected<std::optional<MasterKey>, IntegrationError> load_master_key(const db::Pool& pool);

// The stored key, or a new one made and stored when none exists. When another process stores
// its key first, that key is adopted.
std::expected<MasterKey, IntegrationError> load_or_create_master_key(const db::Pool& pool);

}  // namespace korvanta::integrations::crypto
