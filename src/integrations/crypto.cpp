#include "integrations/crypto.h"

#include <algorithm>
#include <string>

#include "core/encoding.h"
#include "core/text.h"

#include <openssl/evp.h>
#include <memory>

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

namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(
    const MasterKey& key, std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> blob(kNonce + plaintext.size() + kTag);
  core::random_fill(std::span(blob.data(), kNonce));
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), blob.data() + kNonce, &len, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonce + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                          blob.data() + kNonce + plaintext.size()) != 1)
    return std::unexpected(IntegrationError::crypto("encrypt: cipher failure"));
  return blob;
}

std::expected<std::vector<std::uint8_t>, IntegrationError> encrypt(const MasterKey& key,
                                                                   std::string_view plaintext) {
  return encrypt(key, std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                plaintext.size()));
}

std::expected<std::vector<std::uint8_t>, IntegrationError> decrypt(
    const MasterKey& key, std::span<const std::uint8_t> blob) {
  if (blob.size() < kNonce + kTag)
    return std::unexpected(IntegrationError::crypto("ciphertext too short"));
  const std::size_t n = blob.size() - kNonce - kTag;
  std::vector<std::uint8_t> plain(n);
  std::array<std::uint8_t, kTag> tag;
  std::copy(blob.end() - kTag, blob.end(), tag.begin());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, blob.data() + kNonce,
                        static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) == 1;
  if (!ok) {
    std::fill(plain.begin(), plain.end(), 0);
    return std::unexpected(
        IntegrationError::crypto("decrypt failed (wrong master-key or corrupt blob)"));
  }
  return plain;
}

}  // namespace korvanta::integrations::crypto
