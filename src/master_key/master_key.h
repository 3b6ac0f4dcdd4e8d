#pragma once
// The installation's master key: 32 random bytes, stored once as the setting
// "integrations_master_key" of company default (standard Base64) and read at every start.
// Integration credentials, secret settings and TOTP secrets are encrypted under it; it is never
// logged or shown.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::master_key {

// Why the key could not be read or a blob not be opened. The text is for the log only; it never
// holds key material.
struct Error {
  enum class Kind : std::uint8_t { Crypto, Storage };
  Kind kind;
  std::string detail;

  static Error crypto(std::string t) { return {Kind::Crypto, std::move(t)}; }
  static Error storage(std::string t) { return {Kind::Storage, std::move(t)}; }
  // The kind's name and the quoted text, e.g. Crypto("ciphertext too short"): the form the
  // start-up failure line shows.
  std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// The stored key; nullopt when none is stored. Never writes.
std::expected<std::optional<Key>, Error> load(const db::Pool& pool);

// The stored key, or a new one made and stored when none exists. When another process stores
// its key first, that key is adopted.
std::expected<Key, Error> load_or_create(const db::Pool& pool);

// The key given, or, where none was given (states built without start-up, as test fixtures
// build them), the stored one; zeros when none is stored yet.
Key given_or_stored(const std::optional<Key>& given, const db::Pool& pool);

// AES-256-GCM under the key, no associated data. The blob is the 12-byte nonce (new from the
// system's random source for every call), the ciphertext and the 16-byte tag.
std::vector<std::uint8_t> encrypt(const Key& key, std::span<const std::uint8_t> plaintext);
std::vector<std::uint8_t> encrypt(const Key& key, std::string_view plaintext);
// The plaintext of a blob made by encrypt; a blob shorter than nonce and tag is Crypto
// "ciphertext too short", any change to it Crypto "decrypt failed (wrong master-key or corrupt
// blob)".
std::expected<std::vector<std::uint8_t>, Error> decrypt(const Key& key,
                                                        std::span<const std::uint8_t> blob);

// A key of its own for one use of the master key, named by `label` (HKDF-SHA-256 with an empty
// salt and the label as info): what is made under it says nothing of the master key or of what
// another label's key makes.
Key derive_key(const Key& master, std::string_view label);

}  // namespace korvanta::master_key
