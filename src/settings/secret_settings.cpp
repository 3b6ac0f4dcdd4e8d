/*
 * Encrypts setting values with AES-256-GCM before they are stored and decrypts them when read. A
 * stored secret is the mark followed by the Base64 of nonce, ciphertext and tag, in that order;
 * both directions rely on this layout. The setting's name is authenticated along with the value,
 * so reading must use the same name and key as writing. A stored text without the mark is taken as
 * plain and returned unchanged.
 */
#include "settings/secret_settings.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "core/encoding.h"
#include "db/settings_store.h"

namespace korvanta::settings {

namespace {

// The mark is how decryption tells an encrypted value from a plain one; changing it would make
// values already stored read as plain text.
constexpr std::string_view kMark = "enc:v1:";
// Twelve bytes is OpenSSL's default nonce length for GCM, so no call sets it; another length would
// need one.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// Matched as whole keys. Each of the four also satisfies is_masked_setting, which goes by suffix.
constexpr std::array<std::string_view, 4> kSecretKeys = {
    "smtp_password", "mailbox_imap_password", "backup_encryption_password", "kvk_api_key"};

// Lets unique_ptr free the context on each way out, the exception included.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

bool is_secret_setting(std::string_view key) {
  return std::ranges::find(kSecretKeys, key) != kSecretKeys.end();
}

std::string encrypt_setting_value(const SecretKey& key, std::string_view setting,
                                  std::string_view plain) {
  // Room for all three parts: a value of 10 bytes makes a blob of 12 + 10 + 16 = 38 bytes.
  std::vector<std::uint8_t> blob(kNonce + plain.size() + kTag);
  // GCM must not use a nonce twice under one key, so each call fills a new one. It is stored in
  // front because decryption needs it.
  core::random_fill(std::span(blob.data(), kNonce));

  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                      blob.data()) == 1;
  // A null output buffer marks the input as additional data: it is covered by the tag but not
  // encrypted. It must go in before the text itself.
  ok = ok && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(setting),
                               static_cast<int>(setting.size())) == 1;
  ok = ok && EVP_EncryptUpdate(ctx.get(), blob.data() + kNonce, &len, bytes(plain),
                               static_cast<int>(plain.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonce + len, &len) == 1;
  // The tag exists only after the final step, so it is fetched last and put behind the ciphertext.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                                 blob.data() + kNonce + plain.size()) == 1;
  // AES-GCM with a valid key cannot fail short of a broken library.
  if (!ok) throw std::runtime_error("AES-256-GCM encryption failed");
  return std::string(kMark) + core::base64_encode(blob);
}

core::Result<std::string> decrypt_setting_value(const SecretKey& key, std::string_view setting,
                                                std::string_view stored) {
  if (!stored.starts_with(kMark)) return std::string(stored);
  // Bad Base64, a short blob and a failed tag check share this error, which names the setting but
  // not its value.
  const auto failed = [&] {
    return core::DomainError::internal("the stored value of setting " + std::string(setting) +
                                       " cannot be decrypted (wrong master key or corrupt value)");
  };
  auto blob = core::base64_decode(stored.substr(kMark.size()));
  // The size test keeps the subtraction below from wrapping around. Exactly 28 bytes pass and
  // stand for an empty value.
  if (!blob || blob->size() < kNonce + kTag) return std::unexpected(failed());

  const std::size_t n = blob->size() - kNonce - kTag;
  std::string plain(n, '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                      blob->data()) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(setting),
                               static_cast<int>(setting.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                               blob->data() + kNonce, static_cast<int>(n)) == 1;
  // The expected tag must be set before the final call, which does the comparison.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag,
                                 blob->data() + kNonce + n) == 1;
  int tail = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                                 &tail) == 1;
  // The update call wrote its output before the tag was checked, so on failure the caller gets the
  // error and none of those bytes.
  if (!ok) {
    std::fill(plain.begin(), plain.end(), '\0');
    return std::unexpected(failed());
  }
  return plain;
}

// Encryption comes first; if it throws, nothing is written.
core::Status set_secret_setting(db::Executor& db, const SecretKey& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain) {
  return db::set_setting(db, company_id, setting, encrypt_setting_value(key, setting, plain));
}

core::Status set_secret_setting(const db::Pool& pool, const SecretKey& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain) {
  return db::set_setting(pool, company_id, setting, encrypt_setting_value(key, setting, plain));
}

// What get_setting returns goes through decryption, so a plain fallback without the mark comes
// back as it is.
core::Result<std::string> get_secret_setting(const db::Pool& pool, const SecretKey& key,
                                             std::string_view company_id,
                                             std::string_view setting, std::string_view fallback) {
  return decrypt_setting_value(key, setting, db::get_setting(pool, company_id, setting, fallback));
}

}  // namespace korvanta::settings
