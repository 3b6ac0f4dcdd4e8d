/*
 * Generates a fresh key pair in memory, gives out its public half as JWK text and signs compact
 * tokens with its private half. The header and claims are encoded as given and never compared with
 * the key or the algorithm, so a token can announce something other than what signed it. Copies of
 * the object share one key.
 */
#pragma once
// Signing keys made on the spot, their JWK set, and compact JWS tokens
// signed (or deliberately mis-signed) with them, for the ID-token tests.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace korvanta::testing {

class SigningKey {
 public:
  // "RSA" (2048 bits) or "EC" (P-256).
  SigningKey(std::string kind, std::string kid) : kind_(std::move(kind)), kid_(std::move(kid)) {
    // Any kind other than "RSA" yields an EC key.
    EVP_PKEY* k = kind_ == "RSA" ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (!k) throw std::runtime_error("key generation failed");
    key_.reset(k, EVP_PKEY_free);
  }
  const std::string& kid() const { return kid_; }

  // The public key as a JWK (JSON text).
  std::string jwk() const {
    // The kid is inserted without JSON escaping, so it must hold no quotes or backslashes.
    std::string j = "{\"kid\":\"" + kid_ + "\",\"use\":\"sig\",";
    if (kind_ == "RSA")
      return j + "\"kty\":\"RSA\",\"n\":\"" + bn(OSSL_PKEY_PARAM_RSA_N, 0) + "\",\"e\":\"" +
             bn(OSSL_PKEY_PARAM_RSA_E, 0) + "\"}";
    return j + "\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + bn(OSSL_PKEY_PARAM_EC_PUB_X, 32) +
           "\",\"y\":\"" + bn(OSSL_PKEY_PARAM_EC_PUB_Y, 32) + "\"}";
  }

  // header.payload.signature over the two JSON texts, signed for the alg (RS256, PS256, ES256).
  std::string sign(const std::string& header, const std::string& claims,
                   const std::string& alg) const {
    std::string input = b64(header) + "." + b64(claims);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    // The digest context owns pctx, so it is not freed here. RSA keys default to PKCS#1 v1.5
    // padding, which is what RS256 needs.
    EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key_.get());
    if (alg == "PS256") {
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    std::size_t len = 0;
    // With no buffer this call only reports the largest possible size; the real length, which
    // varies for DER-encoded ECDSA, comes from the second call.
    EVP_DigestSign(md.get(), nullptr, &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::vector<unsigned char> sig(len);
    EVP_DigestSign(md.get(), sig.data(), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    sig.resize(len);
    // JWS wants r and s as two 32-byte halves, not OpenSSL's DER. A 31-byte r gets a leading zero,
    // so s still starts at byte 32.
    if (alg == "ES256") {
      const unsigned char* p = sig.data();
      ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
      std::vector<unsigned char> raw(64);
      BN_bn2binpad(ECDSA_SIG_get0_r(es), raw.data(), 32);
      BN_bn2binpad(ECDSA_SIG_get0_s(es), raw.data() + 32, 32);
      ECDSA_SIG_free(es);
      sig = raw;
    }
    return input + "." + core::base64url_encode(sig);
  }

  static std::string b64(const std::string& s) {
    return core::base64url_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }

 private:
  // A pad of 0 writes the fewest bytes (65537 becomes 01 00 01); otherwise the number is
  // left-padded with zeros to that width, as EC coordinates require.
  std::string bn(const char* name, int pad) const {
    BIGNUM* b = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), name, &b);
    std::vector<unsigned char> out(pad ? pad : BN_num_bytes(b));
    if (pad) BN_bn2binpad(b, out.data(), pad);
    else BN_bn2bin(b, out.data());
    BN_free(b);
    return core::base64url_encode(out);
  }
  std::string kind_, kid_;
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace korvanta::testing
