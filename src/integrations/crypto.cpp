/*
 * Keeps the integrations master key in the settings table and seals and opens byte strings under
 * it through the settings functions. load_or_create_master_key makes a key only when no row
 * exists; a stored value that does not decode is an error, since replacing it would leave earlier
 * blobs unreadable. encrypt and decrypt hold no state: the caller loads the key first and passes
 * the same one to both.
 */
#include "integrations/crypto.h"

#include <algorithm>
#include <string>

#include "core/encoding.h"
#include "core/text.h"
#include "settings/secret_settings.h"


namespace korvanta::integrations::crypto {

namespace {
// Renaming this would hide the stored key and cause a new one to be made.
constexpr const char* kSettingKey = "integrations_master_key";
}

std::expected<std::optional<MasterKey>, IntegrationError> load_master_key(const db::Pool& pool) {
  auto row = pool.fetch_optional(
      "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", {kSettingKey});
  if (!row) return std::unexpected(IntegrationError::storage(row.error().text()));
  if (!*row) return std::optional<MasterKey>{};
  auto text = (*row)->text(0);
  if (!text) return std::unexpected(IntegrationError::storage(text.error().text()));

  // Trimming allows for whitespace around the stored text, such as a final newline.
  auto bytes = core::base64_decode(core::trim(*text));
  if (!bytes)
    return std::unexpected(IntegrationError::crypto("base64 decode: not canonical standard base64"));
  // Must precede the copy, which would run past the array for a longer value. A 24-byte key is
  // refused as "wrong length 24".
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
  // A plain INSERT cannot replace a key already there; the unique violation shows that another one
  // was stored first.
  auto inserted =
      pool.execute("INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)",
                   {kSettingKey, core::base64_encode(key)});
  if (inserted) return key;

  std::fill(key.begin(), key.end(), 0);
  // Recognised by SQLite's message text; any other failure is returned. The new key was not
  // stored, so nothing may be sealed under it.
  if (inserted.error().text().find("UNIQUE constraint failed") == std::string::npos)
    return std::unexpected(IntegrationError::storage(inserted.error().text()));
  // Another process stored its key between our read and our insert: use that one.
  auto again = load_master_key(pool);
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(IntegrationError::crypto("master-key disappeared after race"));
  return **again;
}

namespace {

// A view of the same bytes, not a copy. The explicit length keeps zero bytes inside the data.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The one sealing of secrets at rest, without associated data: the blob is nonce, ciphertext
// and tag.
std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(
    const MasterKey& key, std::span<const std::uint8_t> plaintext) {
  // The empty associated data must match the call in decrypt. Five bytes of plaintext give a blob
  // of 12 + 5 + 16 = 33.
  const std::string sealed = settings::seal_secret(key, {}, as_text(plaintext));
  return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
}

std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(const MasterKey& key,
                                                                   std::string_view plaintext) {
  return encrypt(key, std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                plaintext.size()));
}

std::expected<std::vector<std::uint8_t>, IntegrationError> decrypt(
    const MasterKey& key, std::span<const std::uint8_t> blob) {
  // A blob of exactly 28 bytes passes: it is the sealed form of an empty plaintext.
  if (blob.size() < settings::kSealedOverhead)
    return std::unexpected(IntegrationError::crypto("ciphertext too short"));
  auto plain = settings::open_secret(key, {}, as_text(blob));
  // GCM reports just a failed tag, so a wrong key and a changed blob share one error.
  if (!plain)
    return std::unexpected(
        IntegrationError::crypto("decrypt failed (wrong master-key or corrupt blob)"));
  std::vector<std::uint8_t> out(plain->begin(), plain->end());
  std::fill(plain->begin(), plain->end(), '\0');
  return out;
}

}  // namespace korvanta::integrations::crypto
