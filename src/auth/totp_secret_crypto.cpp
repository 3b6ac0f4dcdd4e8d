#include "auth/totp_secret_crypto.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "core/encoding.h"

namespace korvanta::auth {

namespace {
constexpr std::string_view kPrefix = "v1:";
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

core::DomainError crypto_error(std::string_view what) {
  return core::DomainError::internal(std::string(what));
}

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

core::Result<std::string> seal_totp_secret(const integrations::crypto::MasterKey& key,
                                           std::string_view secret) {
  std::array<std::uint8_t, kNonceLen> nonce{};
  core::random_fill(nonce);
  Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(kNonceLen + secret.size() + kTagLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::copy(nonce.begin(), nonce.end(), o);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(kTotpSecretColumn),
                        static_cast<int>(kTotpSecretColumn.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kNonceLen, &len, u8(secret),
                        static_cast<int>(secret.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kNonceLen + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                          o + kNonceLen + secret.size()) != 1)
    return core::fail(crypto_error("TOTP secret cannot be encrypted"));
  return std::string(kPrefix) + core::base64_encode(out);
}

core::Result<std::string> open_totp_secret(const integrations::crypto::MasterKey& key,
                                           std::string_view stored) {
  if (!stored.starts_with(kPrefix)) return std::string(stored);
  auto raw = core::base64_decode(stored.substr(kPrefix.size()));
  if (!raw || raw->size() < kNonceLen + kTagLen)
    return core::fail(crypto_error("TOTP secret cannot be decrypted"));
  const std::size_t ct_len = raw->size() - kNonceLen - kTagLen;
  std::string plain(ct_len, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), raw->data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(kTotpSecretColumn),
                        static_cast<int>(kTotpSecretColumn.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), p, &len, raw->data() + kNonceLen, static_cast<int>(ct_len)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                          raw->data() + kNonceLen + ct_len) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), p + len, &len) == 1;
  if (!ok) return core::fail(crypto_error("TOTP secret cannot be decrypted"));
  return plain;
}

}  // namespace korvanta::auth
