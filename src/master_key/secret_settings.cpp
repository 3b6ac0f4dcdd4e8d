/*
 * Seals short secrets with AES-256-GCM and turns them into marked text for the settings table. A
 * write goes through encrypt_setting_value, which seals and Base64-encodes, and then to
 * db::set_setting; a read takes the reverse path through decrypt_setting_value. The setting's name
 * is bound into the tag, so both directions must be given the same name. No state is kept between
 * calls.
 */
#include "master_key/secret_settings.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <span>

#include <openssl/evp.h>

#include "core/encoding.h"
#include "db/settings_store.h"

namespace korvanta::master_key {

namespace {

// Tells sealed values from old plain ones. Stored rows carry this text: if it changed, they would
// be taken for plain values and handed out in their encrypted form.
constexpr std::string_view kMark = "enc:v1:";
// Also the nonce length OpenSSL assumes for GCM, so no call sets it. Together with kTag it must
// equal kSealedOverhead, on which the length check in open_secret rests.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// Names are compared whole and with their case. The count in the type has to grow with the list.
constexpr std::array<std::string_view, 4> kSecretKeys = {
    "smtp_password", "mailbox_imap_password", "backup_encryption_password", "kvk_api_key"};

// Frees the context on every way out, the throw in seal_secret included.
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

// Builds nonce, ciphertext and tag in one buffer sized up front: 10 bytes of text give 12 + 10 +
// 16 = 38.
std::string seal_secret(const Key& key, std::string_view context, std::string_view plain) {
  std::string sealed(kNonce + plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // Must come before the init call, which reads the nonce from the head of the buffer. A nonce
  // used twice under one key would break GCM's protection.
  core::random_fill(std::span(out, kNonce));

  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) == 1;
  // A null output marks the input as associated data: it is authenticated but not stored. It has
  // to go in before the text.
  ok = ok && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                               static_cast<int>(context.size())) == 1;
  ok = ok && EVP_EncryptUpdate(ctx.get(), out + kNonce, &len, bytes(plain),
                               static_cast<int>(plain.size())) == 1;
  // Adds no bytes in GCM but completes the tag, which can only be fetched afterwards.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + kNonce + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                                 out + kNonce + plain.size()) == 1;
  // AES-GCM with a valid key cannot fail short of a broken library.
  if (!ok) throw std::runtime_error("AES-256-GCM encryption failed");
  return sealed;
}

std::optional<std::string> open_secret(const Key& key, std::string_view context,
                                       std::string_view sealed) {
  // Must precede the subtraction below, which is unsigned and would wrap to a huge length. Exactly
  // 28 bytes is valid: an empty secret.
  if (sealed.size() < kSealedOverhead) return std::nullopt;
  const auto* in = bytes(sealed);
  const std::size_t n = sealed.size() - kNonce - kTag;
  std::string plain(n, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                               static_cast<int>(context.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), out, &len, in + kNonce, static_cast<int>(n)) == 1;
  // The tag is read from a const buffer; OpenSSL only copies it.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag,
                                 const_cast<unsigned char*>(in + kNonce + n)) == 1;
  int tail = 0;
  // The tag is compared here, so it has to be set before. Until this succeeds the bytes in `plain`
  // are unverified, and on failure the caller gets none of them.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1;
  if (!ok) {
    std::fill(plain.begin(), plain.end(), '\0');
    return std::nullopt;
  }
  return plain;
}

std::string encrypt_setting_value(const Key& key, std::string_view setting,
                                  std::string_view plain) {
  // 10 bytes of text are 38 sealed, 52 as Base64 and 59 with the mark.
  return std::string(kMark) + core::base64_encode(seal_secret(key, setting, plain));
}

core::Result<std::string> decrypt_setting_value(const Key& key, std::string_view setting,
                                                std::string_view stored) {
  if (!stored.starts_with(kMark)) return std::string(stored);
  // Bad Base64 and a failed opening both leave `plain` empty and end in the same error, which
  // names the setting but not the value.
  auto blob = core::base64_decode(stored.substr(kMark.size()));
  std::optional<std::string> plain;
  if (blob)
    plain = open_secret(key, setting,
                        std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
  if (!plain)
    return core::fail(core::DomainError::internal(
        "the stored value of setting " + std::string(setting) +
        " cannot be decrypted (wrong master key or corrupt value)"));
  return std::move(*plain);
}

core::Status set_secret_setting(db::Executor& db, const Key& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain) {
  // The name serves as the row's key and as associated data; a row renamed later would no longer
  // decrypt.
  return db::set_setting(db, company_id, setting, encrypt_setting_value(key, setting, plain));
}

core::Status set_secret_setting(const db::Pool& pool, const Key& key,
                                std::string_view company_id, std::string_view setting,
                                std::string_view plain) {
  return db::set_setting(pool, company_id, setting, encrypt_setting_value(key, setting, plain));
}

core::Result<std::string> get_secret_setting(const db::Pool& pool, const Key& key,
                                             std::string_view company_id,
                                             std::string_view setting, std::string_view fallback) {
  // The company is not part of the associated data, so a value inherited from company default
  // opens for another company too. The fallback takes the same path and comes back unchanged as
  // long as it lacks the mark.
  return decrypt_setting_value(key, setting, db::get_setting(pool, company_id, setting, fallback));
}

}  // namespace korvanta::master_key
