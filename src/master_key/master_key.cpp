/*
 * Keeps one 32-byte master key as base64 text in the settings table and uses keys of that size to
 * seal, open and derive. load reads the key, and load_or_create also makes one on first use and
 * settles the race between processes that start together. encrypt and decrypt are a pair that must
 * agree on the associated data, here empty. Several temporary buffers with key material or
 * plaintext are overwritten with zeros once copied.
 */
#include "master_key/master_key.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/error.h"
#include "core/text.h"
#include "db/row_schema.h"
#include "db/storage_text.h"

namespace korvanta::master_key {
namespace {
struct StoredKeyRow {
  std::string value;
};
}  // namespace
}  // namespace korvanta::master_key

namespace korvanta {
template <>
inline constexpr auto db::row_schema<master_key::StoredKeyRow> =
    db::row(db::req(&master_key::StoredKeyRow::value, "value"));
}  // namespace korvanta

namespace korvanta::master_key {

namespace {

constexpr const char* kSettingKey = "integrations_master_key";

// Only a view of the same bytes, so it must not outlive the buffer behind it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string Error::debug() const {
  return std::string(kind == Kind::Crypto ? "Crypto" : "Storage") + "(" +
         core::debug_quote(detail) + ")";
}

// Three outcomes: an error when the query fails or the stored value is malformed, an empty
// optional when no key is stored yet, and the key itself. load_or_create relies on that
// difference, since only the empty case may lead to a new key.
std::expected<std::optional<Key>, Error> load(const db::Pool& pool) {
  auto row = pool.fetch_optional(
      "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", {kSettingKey});
  if (!row) return std::unexpected(Error::storage(row.error().text()));
  if (!*row) return std::optional<Key>{};
  auto stored = db::read_row<StoredKeyRow>(**row);
  if (!stored) return std::unexpected(Error::storage(db::storage_text(stored.error())));

  auto bytes = core::base64_decode(core::trim(stored->value));
  if (!bytes) return std::unexpected(Error::crypto("base64 decode: not canonical standard base64"));
  // Checked before the copy, because more than 32 bytes would run past the array and fewer would
  // leave its end unset.
  if (bytes->size() != Key{}.size())
    return std::unexpected(Error::crypto("master-key has wrong length " +
                                         std::to_string(bytes->size()) + " (expected 32)"));
  Key key;
  std::ranges::copy(*bytes, key.begin());
  std::fill(bytes->begin(), bytes->end(), 0);
  return std::optional<Key>{key};
}

std::expected<Key, Error> load_or_create(const db::Pool& pool) {
  auto loaded = load(pool);
  if (!loaded) return std::unexpected(loaded.error());
  if (*loaded) return **loaded;

  Key key;
  core::random_fill(key);
  // A plain INSERT on purpose in its effect: if another process was first, it fails on the unique
  // constraint instead of replacing a key that may already have sealed data.
  auto inserted =
      pool.execute("INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)",
                   {kSettingKey, core::base64_encode(key)});
  if (inserted) return key;

  // This key was never stored, so nothing may be sealed with it; it is cleared before either path
  // below goes on.
  std::fill(key.begin(), key.end(), 0);
  if (inserted.error().text().find("UNIQUE constraint failed") == std::string::npos)
    return std::unexpected(Error::storage(inserted.error().text()));
  // Another process stored its key between our read and our insert: use that one.
  auto again = load(pool);
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(Error::crypto("master-key disappeared after race"));
  return **again;
}

Key given_or_stored(const std::optional<Key>& given, const db::Pool& pool) {
  if (given) return *given;
  if (auto stored = load(pool); stored && *stored) return **stored;
  return Key{};
}

// The one sealing of secrets at rest, without associated data: the blob is nonce, ciphertext
// and tag.
std::vector<std::uint8_t> encrypt(const Key& key, std::span<const std::uint8_t> plaintext) {
  const std::string sealed = master_key::seal_secret(key, {}, as_text(plaintext));
  return std::vector<std::uint8_t>(sealed.begin(), sealed.end());
}

std::vector<std::uint8_t> encrypt(const Key& key, std::string_view plaintext) {
  return encrypt(key, std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                plaintext.size()));
}

std::expected<std::vector<std::uint8_t>, Error> decrypt(const Key& key,
                                                        std::span<const std::uint8_t> blob) {
  // A blob of exactly this overhead passes and stands for an empty plaintext; a shorter one cannot
  // hold both nonce and tag.
  if (blob.size() < master_key::kSealedOverhead)
    return std::unexpected(Error::crypto("ciphertext too short"));
  auto plain = master_key::open_secret(key, {}, as_text(blob));
  if (!plain)
    return std::unexpected(Error::crypto("decrypt failed (wrong master-key or corrupt blob)"));
  std::vector<std::uint8_t> out(plain->begin(), plain->end());
  std::fill(plain->begin(), plain->end(), '\0');
  return out;
}

// HKDF with SHA-256. The same master and label give the same key each time, so changing a label
// makes everything sealed under the old one unreadable.
Key derive_key(const Key& master, std::string_view label) {
  // Extract with the all-zero salt, then one block of expand: 32 bytes are all a Key holds.
  const std::string salt(Key{}.size(), '\0');
  core::Bytes prk = core::hmac_sha256(salt, as_text(master));
  std::string info(label);
  // The block counter of the expand step: for the label "a" the input is the two bytes 'a' and
  // 0x01.
  info.push_back('\x01');
  core::Bytes okm = core::hmac_sha256(as_text(prk), info);
  Key out;
  std::ranges::copy(okm, out.begin());
  std::fill(prk.begin(), prk.end(), 0);
  std::fill(okm.begin(), okm.end(), 0);
  return out;
}

}  // namespace korvanta::master_key
