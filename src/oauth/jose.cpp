/*
 * Checks signed identity tokens and makes the PKCE pair for a sign-in. JwkSet::parse turns a
 * provider's key document into OpenSSL public keys, verify_jws picks one of them for a token and
 * returns the payload once the signature holds, and check_id_token_claims then judges that payload
 * against the expected issuer, client and time. The claims check looks at no signature, so its
 * input has to come from verify_jws. Failures come back as error values with a message.
 */
#include "oauth/jose.h"

#include <algorithm>
#include <cmath>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "json/bounded.h"

namespace korvanta::oauth {

// Links a token's algorithm to the type of key it needs, so that a key of one type is never tried
// with an algorithm of the other.
enum class Family { Rsa, EcP256 };

// One usable public key. The key id and algorithm are empty when the key document does not give
// them as text.
struct JwkSet::Key {
  std::shared_ptr<EVP_PKEY> pkey;
  Family family;
  std::optional<std::string> kid, alg;
};

namespace {

using Json = nlohmann::json;

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Free<BIGNUM, BN_free>>;
using BldPtr = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM, OSSL_PARAM_free>>;
using PctxPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdPtr = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>>;

// Strict unpadded base64url, as JOSE writes it.
std::optional<core::Bytes> b64url(std::string_view s) {
  if (s.find('=') != std::string_view::npos) return std::nullopt;
  return core::base64url_decode(s);
}

// Gives nullopt both for a missing member and for one that is not a string. Where the difference
// matters, the caller asks contains() as well.
std::optional<std::string> text_member(const Json& o, const char* name) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::shared_ptr<EVP_PKEY> from_params(const char* type, OSSL_PARAM* params) {
  PctxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params) <= 0)
    return nullptr;
  return std::shared_ptr<EVP_PKEY>(pkey, EVP_PKEY_free);
}

std::shared_ptr<EVP_PKEY> rsa_key(const Json& jwk) {
  auto n = text_member(jwk, "n"), e = text_member(jwk, "e");
  if (!n || !e) return nullptr;
  auto nb = b64url(*n), eb = b64url(*e);
  if (!nb || !eb || nb->empty() || eb->empty()) return nullptr;
  BnPtr bn_n(BN_bin2bn(nb->data(), static_cast<int>(nb->size()), nullptr));
  BnPtr bn_e(BN_bin2bn(eb->data(), static_cast<int>(eb->size()), nullptr));
  BldPtr bld(OSSL_PARAM_BLD_new());
  // The builder refers to the two numbers without copying them, so they have to live until
  // OSSL_PARAM_BLD_to_param has run. The same goes for the point bytes in ec_key.
  if (!bn_n || !bn_e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
    return nullptr;
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (!params) return nullptr;
  auto key = from_params("RSA", params.get());
  // RSA keys shorter than 2048 bits are treated as unusable, and parse then leaves them out.
  if (key && EVP_PKEY_get_bits(key.get()) < 2048) return nullptr;
  return key;
}

std::shared_ptr<EVP_PKEY> ec_key(const Json& jwk) {
  if (text_member(jwk, "crv") != "P-256") return nullptr;
  auto x = text_member(jwk, "x"), y = text_member(jwk, "y");
  if (!x || !y) return nullptr;
  auto xb = b64url(*x), yb = b64url(*y);
  // Each coordinate must have its full 32 bytes, leading zeros included; a shortened one would
  // shift the point built below.
  if (!xb || !yb || xb->size() != 32 || yb->size() != 32) return nullptr;
  // The uncompressed point format: the byte 0x04, then x, then y, 65 bytes in total.
  std::vector<unsigned char> point{0x04};
  point.insert(point.end(), xb->begin(), xb->end());
  point.insert(point.end(), yb->begin(), yb->end());
  BldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()))
    return nullptr;
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (!params) return nullptr;
  // fromdata checks that the point lies on the curve.
  return from_params("EC", params.get());
}

// The complete list of accepted algorithms. Everything else, "none" and the HMAC family included,
// gives nullopt and makes verify_jws refuse the token.
std::optional<Family> family_of(std::string_view alg) {
  if (alg == "RS256" || alg == "PS256") return Family::Rsa;
  if (alg == "ES256") return Family::EcP256;
  return std::nullopt;
}

bool verify_signature(const JwkSet::Key& key, std::string_view alg, std::string_view input,
                      const core::Bytes& signature) {
  std::vector<unsigned char> der;
  const unsigned char* sig = signature.data();
  std::size_t sig_len = signature.size();
  if (alg == "ES256") {
    // JOSE writes r and s as two 32-byte big-endian numbers; OpenSSL wants DER.
    if (signature.size() != 64) return false;
    SigPtr es(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // On success the signature object takes over r and s and frees them later. They are freed by
    // hand only on this failure path, where BN_free tolerates null.
    if (!es || !r || !s || !ECDSA_SIG_set0(es.get(), r, s)) {
      BN_free(r);
      BN_free(s);
      return false;
    }
    // The first call only measures the DER form, whose length varies with the numbers. The second
    // writes it and advances the pointer it is given, hence the separate variable out.
    int len = i2d_ECDSA_SIG(es.get(), nullptr);
    if (len <= 0) return false;
    der.resize(static_cast<std::size_t>(len));
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(es.get(), &out);
    sig = der.data();
    sig_len = der.size();
  }
  MdPtr md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // The context returned through pctx belongs to md and must not be freed separately.
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.pkey.get()) <= 0)
    return false;
  if (alg == "PS256") {
    // PS256 fixes all three settings: PSS padding, a salt as long as the SHA-256 digest (32
    // bytes), and MGF1 with SHA-256.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) <= 0)
      return false;
  } else if (alg == "RS256") {
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) return false;
  }
  // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value on an error, so
  // a plain truth test would accept errors.
  return EVP_DigestVerify(md.get(), sig, sig_len,
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

}  // namespace

std::expected<JwkSet, std::string> JwkSet::parse(std::string_view json) {
  // The provider's documents are read within the nesting bound of every outside answer; a
  // deeper one reads as no JSON object.
  Json doc =
      korvanta::json::parse_bounded<Json>(json).value_or(Json(Json::value_t::discarded));
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array())
    return std::unexpected("the key set is not a JWK set document");
  JwkSet set;
  for (const auto& jwk : doc["keys"]) {
    // Entries that cannot be used are skipped and do not fail the document, so one unknown key
    // type does not block the others. The parse fails only if no key is left.
    if (!jwk.is_object()) continue;
    auto use = text_member(jwk, "use");
    if (use && *use != "sig") continue;
    auto kty = text_member(jwk, "kty");
    auto key = std::make_shared<Key>();
    if (kty == "RSA") {
      key->pkey = rsa_key(jwk);
      key->family = Family::Rsa;
    } else if (kty == "EC") {
      key->pkey = ec_key(jwk);
      key->family = Family::EcP256;
    }
    if (!key->pkey) continue;
    key->kid = text_member(jwk, "kid");
    key->alg = text_member(jwk, "alg");
    set.keys_.push_back(std::move(key));
  }
  if (set.keys_.empty()) return std::unexpected("the key set holds no usable signing key");
  return set;
}

// The algorithm and key id come from the header before anything is verified, so they only select
// among the accepted algorithms and the given keys. The payload is returned only after the
// signature check.
std::expected<std::string, std::string> verify_jws(std::string_view token, const JwkSet& keys) {
  auto dot1 = token.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  // Exactly two dots are required. If the first is missing, dot2 takes over npos and the same test
  // catches it.
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return std::unexpected("the token is not a compact JWS");
  auto header_bytes = b64url(token.substr(0, dot1));
  auto payload = b64url(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = b64url(token.substr(dot2 + 1));
  if (!header_bytes || !payload || !signature)
    return std::unexpected("the token is not valid base64url");
  const std::string_view header_text(reinterpret_cast<const char*>(header_bytes->data()),
                                     header_bytes->size());
  Json header =
      korvanta::json::parse_bounded<Json>(header_text).value_or(Json(Json::value_t::discarded));
  if (header.is_discarded() || !header.is_object())
    return std::unexpected("the token header is not a JSON object");
  auto alg = text_member(header, "alg");
  if (!alg) return std::unexpected("the token header names no algorithm");
  auto family = family_of(*alg);
  if (!family) return std::unexpected(fmt::format("the signing algorithm {} is not accepted", *alg));
  // A "crit" member lists extensions that a receiver must understand. None are supported here, so
  // its mere presence refuses the token.
  if (header.contains("crit"))
    return std::unexpected("the token header has critical extensions");

  std::vector<const JwkSet::Key*> candidates;
  for (const auto& k : keys.keys())
    if (k->family == *family && (!k->alg || *k->alg == *alg)) candidates.push_back(k.get());
  const JwkSet::Key* key = nullptr;
  if (auto kid = text_member(header, "kid")) {
    for (const auto* k : candidates)
      if (k->kid == *kid) key = k;
    if (!key) return std::unexpected(fmt::format("no signing key with the key id {}", *kid));
  } else {
    // Without a key id the choice must be unambiguous. Two RSA keys that both fit an RS256 token
    // lead to a refusal, not to trying each in turn.
    if (candidates.size() != 1)
      return std::unexpected("the token names no key id and the key cannot be chosen");
    key = candidates.front();
  }
  // The signed input is the encoded text of header and payload with the dot between them, exactly
  // as received, not the decoded bytes.
  if (!verify_signature(*key, *alg, token.substr(0, dot2), *signature))
    return std::unexpected("the token signature is invalid");
  return std::string(payload->begin(), payload->end());
}

// Uses two error kinds: Unreadable for claims with the wrong form or a missing subject, Invalid
// for well-formed claims that fail a check. The checks run in order and the first failure is
// reported.
std::expected<IdTokenClaims, ClaimsError> check_id_token_claims(std::string_view payload,
                                                                const IdTokenCheck& check) {
  auto invalid = [](std::string m) {
    return std::unexpected(ClaimsError{ClaimsError::Kind::Invalid, std::move(m)});
  };
  auto unreadable = [](std::string m) {
    return std::unexpected(ClaimsError{ClaimsError::Kind::Unreadable, std::move(m)});
  };
  Json claims =
      korvanta::json::parse_bounded<Json>(payload).value_or(Json(Json::value_t::discarded));
  if (claims.is_discarded() || !claims.is_object())
    return unreadable("the claims are not a JSON object");

  // The comparison is exact, so even a trailing slash makes a different issuer. A missing issuer
  // fails here too.
  if (text_member(claims, "iss") != check.issuer)
    return invalid("the token was issued by another issuer");
  auto aud = claims.find("aud");
  std::vector<std::string> audiences;
  if (aud != claims.end() && aud->is_string()) {
    audiences.push_back(aud->get<std::string>());
  } else if (aud != claims.end() && aud->is_array()) {
    for (const auto& a : *aud)
      if (a.is_string()) audiences.push_back(a.get<std::string>());
  }
  if (std::find(audiences.begin(), audiences.end(), check.client_id) == audiences.end())
    return invalid("the token is not meant for this client");
  auto azp = text_member(claims, "azp");
  // A party that is present but not text reads as nullopt, which differs from the client id and is
  // refused as well.
  if (claims.contains("azp") && azp != check.client_id)
    return invalid("the token's authorized party is another client");
  if (audiences.size() > 1 && !azp)
    return invalid("the token has several audiences and no authorized party");

  // A time claim is absent or a whole number of seconds small enough that a double holds it
  // exactly and adding the leeway cannot overflow; anything else refuses the token.
  constexpr double kTimeLimit = 9007199254740992.0;  // 2^53
  const char* bad_time = nullptr;
  auto number = [&](const char* name) -> std::optional<std::int64_t> {
    auto it = claims.find(name);
    if (it == claims.end()) return std::nullopt;
    // Tested first because the library's is_number_integer is also true for unsigned values, and a
    // very large one would not fit the signed type.
    if (it->is_number_unsigned()) {
      if (it->get<std::uint64_t>() <= static_cast<std::uint64_t>(kTimeLimit))
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
      const auto v = it->get<std::int64_t>();
      if (v >= -static_cast<std::int64_t>(kTimeLimit) && v <= static_cast<std::int64_t>(kTimeLimit)) return v;
    } else if (it->is_number_float()) {
      const double d = it->get<double>();
      // Accepts a float only if it is whole: 1700000000.0 passes, 1700000000.5 does not.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kTimeLimit)
        return static_cast<std::int64_t>(d);
    }
    if (!bad_time) bad_time = name;
    return std::nullopt;
  };
  auto exp = number("exp"), iat = number("iat"), nbf = number("nbf");
  // Must precede the tests for absence, since number() returns nullopt for a malformed claim too.
  // Only the first bad name is reported.
  if (bad_time) return unreadable(fmt::format("the claim {} is not a whole number of seconds", bad_time));
  if (!exp) return invalid("the token has no expiry");
  // The leeway allows for clock differences. With an expiry of 1000 and a leeway of 60, the token
  // passes at 1059 and is expired at 1060.
  if (check.now >= *exp + check.leeway) return invalid("the token has expired");
  if (!iat) return invalid("the token has no issue time");
  // With an issue time of 1000 and a leeway of 60, a clock at 940 accepts the token and one at 939
  // refuses it.
  if (*iat > check.now + check.leeway) return invalid("the token was issued in the future");
  if (nbf && *nbf > check.now + check.leeway)
    return invalid("the token is not valid yet");

  IdTokenClaims out;
  auto sub = text_member(claims, "sub");
  if (!sub || sub->empty()) return unreadable("the claim sub is missing");
  out.subject = *sub;
  for (auto [name, field] : {std::pair{"email", &out.email}, std::pair{"name", &out.name},
                             std::pair{"preferred_username", &out.preferred_username}}) {
    auto it = claims.find(name);
    // A null counts as absent and leaves the field as it was; any other type that is not text
    // refuses the token.
    if (it == claims.end() || it->is_null()) continue;
    if (!it->is_string()) return unreadable(fmt::format("the claim {} is not a text", name));
    *field = it->get<std::string>();
  }
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  // Hashes the verifier's text as it is sent, not the random bytes behind it, because the provider
  // recomputes the challenge from that text.
  auto digest = core::sha256(verifier);
  return core::base64url_encode(digest);
}

Pkce new_pkce() {
  // 32 random bytes encode to 43 base64url characters before any padding, the shortest verifier
  // length that PKCE allows.
  auto bytes = core::random_bytes(32);
  Pkce p;
  p.verifier = core::base64url_encode(bytes);
  p.challenge = pkce_challenge(p.verifier);
  return p;
}

}  // namespace korvanta::oauth
