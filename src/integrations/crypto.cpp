#include "integrations/crypto.h"

#include <algorithm>
#include <string>

#include "core/encoding.h"
#include "core/text.h"

namespace korvanta::integrations::crypto {

namespace {
constexpr const char* kSettingKey = "integrations_master_key";
}

std::expected<std::optional<MasterKey>, IntegrationError> load_master_key(const db::Pool& pool) {
  auto row = pool.fetch_optional(
      "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", {kSettingKey});
  if (!row) return std::unexpected(IntegrationError::storage(row.error().text()));
  if (!*row) return std::optional<MasterKey>{};
  auto text = (*row)->text(0);
  if (!text) return std::unexpected(IntegrationError::storage(text.error().text()));

  auto bytes = core::base64_decode(core::trim(*text));
  if (!bytes)
    return std::unexpected(IntegrationError::crypto("base64 decode: not canonical standard base64"));
  if (bytes->size() != MasterKey{}.size())
    return std::unexpected(IntegrationError::crypto(
        "master-key has wrong length " + std::to_string(bytes->size()) + " (expected 32)"));
  MasterKey key;
  std::ranges::copy(*bytes, key.begin());
  std::fill(bytes->begin(), bytes->end(), 0);
  return std::optional<MasterKey>{key};
}

std::expected<MasterKey, IntegrationError> load_or_create_master_key(const db::Pool& pool) {
  auto loaded = load_master_key(pool);
  if (!loaded) return std::unexpected(loaded.error());
  if (*loaded) return **loaded;

  MasterKey key;
  core::random_fill(key);
  auto inserted =
      pool.execute("INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)",
                   {kSettingKey, core::base64_encode(key)});
  if (inserted) return key;

  std::fill(key.begin(), key.end(), 0);
  if (inserted.error().text().find("UNIQUE constraint failed") == std::string::npos)
    return std::unexpected(IntegrationError::storage(inserted.error().text()));
  // Another process stored its key between our read and our insert: use that one.
  auto again = load_master_key(pool);
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(IntegrationError::crypto("master-key disappeared after race"));
  return **again;
}

}  // namespace korvanta::integrations::crypto
