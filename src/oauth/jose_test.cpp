/*
 * Exercises signature verification, ID-token claim checks, key set reading and PKCE through their
 * public functions. The signature and key set tests share one Keys object, whose set publishes an
 * RSA and an EC key but leaves out a second RSA key that can only play a stranger. Most tests walk
 * a table of cases, starting from the good claims or a good token and altering it, so that a
 * refusal points at the alteration.
 */
#include "oauth/jose.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "testing/signing_key.h"

namespace korvanta::oauth {
namespace {

using testing::SigningKey;
using nlohmann::json;

// A fixed clock, handed in through kCheck, keeps the expiry and issue-time cases independent of
// the day the tests run.
constexpr std::int64_t kNow = 1'800'000'000;
const IdTokenCheck kCheck{"https://idp.example", "client-1", kNow, 60};

// Valid at kNow: issued 10 seconds before it and expiring 300 seconds after. Each call returns a
// new object, so a test may alter its copy freely.
json claims() {
  return {{"iss", "https://idp.example"}, {"aud", "client-1"}, {"sub", "alice"},
          {"exp", kNow + 300}, {"iat", kNow - 10}, {"email", "alice@example.com"}};
}

struct Keys {
  // These must stay declared above `set`: members are initialized in declaration order, and the
  // initializer of `set` reads rsa and ec.
  SigningKey rsa{"RSA", "r1"}, ec{"EC", "e1"}, other{"RSA", "r2"};
  JwkSet set = *JwkSet::parse(R"({"keys":[)" + rsa.jwk() + "," + ec.jwk() + "]}");
};
Keys& keys() {
  // Built on the first call and then shared by the tests, which therefore must not change it.
  static Keys k;
  return k;
}

TEST(Jws, VerifiesEachAcceptedAlgorithmWithTheKeyItsKidNames) {
  auto& k = keys();
  for (auto [key, alg] : {std::pair{&k.rsa, "RS256"}, std::pair{&k.rsa, "PS256"},
                          std::pair{&k.ec, "ES256"}}) {
    // The header's alg and the algorithm that signs are separate arguments, so a header can be
    // made to claim something other than what signed the token.
    auto token = key->sign(json{{"alg", alg}, {"kid", key->kid()}}.dump(), claims().dump(), alg);
    auto payload = verify_jws(token, k.set);
    ASSERT_TRUE(payload) << alg << ": " << payload.error();
    EXPECT_EQ(json::parse(*payload)["sub"], "alice");
  }
}

TEST(Jws, RefusesForgedAndUnacceptableTokens) {
  auto& k = keys();
  auto good = k.rsa.sign(json{{"alg", "RS256"}, {"kid", "r1"}}.dump(), claims().dump(), "RS256");
  // The last dot begins the signature part; substr(dot) below keeps that dot together with the
  // signature.
  auto dot = good.rfind('.');
  auto n = SigningKey::b64;
  // A payload swapped under the old signature.
  auto changed = claims();
  changed["sub"] = "mallory";
  auto swapped = good.substr(0, good.find('.')) + "." + n(changed.dump()) + good.substr(dot);
  // An HMAC "signature" keyed with public key material.
  auto hs = n(json{{"alg", "HS256"}, {"kid", "r1"}}.dump()) + "." + n(claims().dump());
  // The MAC covers the header and payload parts with their joining dot, as a real HS256 token
  // would, and its key is the text of the RSA modulus from the public JWK.
  auto mac = core::hmac_sha256(json::parse(k.rsa.jwk())["n"].get<std::string>(), hs);
  hs += "." + core::base64url_encode(mac);
  struct Case {
    const char* what;
    std::string token;
    const char* error;
  };
  // The token signed by r2 under its own kid fails at the key lookup, while the same signer under
  // r1 gets past the lookup and fails at the signature. The EC case shows that the lookup also
  // weighs the algorithm: e1 is in the set, yet it is not found for RS256.
  for (const auto& c : std::vector<Case>{
           {"payload swapped", swapped, "signature is invalid"},
           {"alg none", n(json{{"alg", "none"}}.dump()) + "." + n(claims().dump()) + ".",
            "algorithm none is not accepted"},
           {"HMAC", hs, "algorithm HS256 is not accepted"},
           {"unknown kid", k.other.sign(json{{"alg", "RS256"}, {"kid", "r2"}}.dump(), claims().dump(), "RS256"),
            "no signing key with the key id r2"},
           {"other key under a known kid",
            k.other.sign(json{{"alg", "RS256"}, {"kid", "r1"}}.dump(), claims().dump(), "RS256"),
            "signature is invalid"},
           {"EC key named for RSA alg", k.ec.sign(json{{"alg", "RS256"}, {"kid", "e1"}}.dump(), claims().dump(), "ES256"),
            "no signing key with the key id e1"},
           {"two parts", good.substr(0, dot), "not a compact JWS"},
           {"padded", good + "=", "base64url"},
       }) {
    auto r = verify_jws(c.token, k.set);
    ASSERT_FALSE(r) << c.what;
    // The expected text need only occur somewhere in the message, so wording around it may change.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST(IdTokenClaims, ChecksIssuerAudienceAndTimes) {
  struct Case {
    const char* what;
    // Laid over claims() member by member; a null value removes the claim instead of setting it to
    // null.
    json patch;
    std::optional<ClaimsError::Kind> error;
  };
  using K = ClaimsError::Kind;
  // With 60 seconds of leeway, an expiry 30 seconds past still passes and one 61 seconds past does
  // not; an issue time 120 seconds ahead is too far. A time of the wrong type, with a fraction or
  // outside the signed 64-bit range is Unreadable rather than Invalid.
  for (const auto& c : std::vector<Case>{
           {"valid", json::object(), std::nullopt},
           {"within leeway after expiry", {{"exp", kNow - 30}}, std::nullopt},
           {"wrong issuer", {{"iss", "https://evil.example"}}, K::Invalid},
           {"wrong audience", {{"aud", "client-2"}}, K::Invalid},
           {"audience list without azp", {{"aud", {"client-1", "client-2"}}}, K::Invalid},
           {"audience list with azp", {{"aud", {"client-1", "client-2"}}, {"azp", "client-1"}},
            std::nullopt},
           {"azp of another client", {{"azp", "client-2"}}, K::Invalid},
           {"expired", {{"exp", kNow - 61}}, K::Invalid},
           {"no expiry", {{"exp", nullptr}}, K::Invalid},
           {"issued in the future", {{"iat", kNow + 120}}, K::Invalid},
           {"expiry written as a whole float", {{"exp", double(kNow + 300)}}, std::nullopt},
           {"expiry with a fraction", {{"exp", kNow + 300.5}}, K::Unreadable},
           {"expiry beyond any integer", {{"exp", 1e300}}, K::Unreadable},
           {"issue time beyond the signed range", {{"iat", 18446744073709551615ull}}, K::Unreadable},
           {"issue time a text", {{"iat", "1800000000"}}, K::Unreadable},
           {"not-before a text", {{"nbf", "soon"}}, K::Unreadable},
           {"not-before that cannot be exceeded", {{"nbf", -1e300}}, K::Unreadable},
           {"no subject", {{"sub", nullptr}}, K::Unreadable},
           {"email not a text", {{"email", 5}}, K::Unreadable},
       }) {
    auto cl = claims();
    for (auto& [name, value] : c.patch.items()) {
      if (value.is_null()) cl.erase(name);
      else cl[name] = value;
    }
    auto r = check_id_token_claims(cl.dump(), kCheck);
    if (!c.error) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message;
      EXPECT_EQ(r->subject, "alice");
      EXPECT_EQ(r->email, "alice@example.com");
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, *c.error) << c.what << ": " << r.error().message;
    }
  }
  // Well-formed JSON that is not an object counts as unreadable, not as claims that failed a
  // check.
  auto bad = check_id_token_claims("[1,2]", kCheck);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ClaimsError::Kind::Unreadable);
  // Claims nested past the bound of every outside answer do not read; the valid claims beside
  // them make no difference.
  for (std::size_t levels : {129u, 100'000u, 1'000'000u}) {
    std::string deep = claims().dump();
    // Dropping the closing brace lets another member be appended; the brace is put back after it.
    deep.pop_back();
    // The outer object is the first level, so levels - 1 arrays make up the rest: 129 means 128
    // arrays inside the object.
    deep += ",\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    auto r = check_id_token_claims(deep, kCheck);
    ASSERT_FALSE(r) << levels;
    EXPECT_EQ(r.error().kind, ClaimsError::Kind::Unreadable) << levels;
  }
}

TEST(JwkSets, SkipsUnusableKeysAndRefusesASetWithoutOne) {
  auto& k = keys();
  auto enc = json::parse(k.rsa.jwk());
  // The key material is the same as that of the accepted r1; only its declared use rules it out.
  enc["use"] = "enc";
  auto small = json::parse(k.ec.jwk());
  small["crv"] = "P-384";
  EXPECT_FALSE(JwkSet::parse(json{{"keys", {enc, small}}}.dump()));
  auto mixed = JwkSet::parse(json{{"keys", {enc, json::parse(k.ec.jwk()), {{"kty", "oct"}, {"k", "AAAA"}}}}}.dump());
  ASSERT_TRUE(mixed);
  // Of the three entries only the EC key counts; the encryption key and the symmetric one are
  // passed over without failing the set.
  EXPECT_EQ(mixed->size(), 1u);
  EXPECT_FALSE(JwkSet::parse("{\"keys\": 5}"));
  // A usable key beside a member nested past the bound: the set does not read.
  const std::string deep = json{{"keys", {json::parse(k.ec.jwk())}}}.dump();
  // 127 arrays inside the object make 128 levels, the deepest nesting shown to read here; an
  // unknown member alone does no harm.
  EXPECT_TRUE(JwkSet::parse(deep.substr(0, deep.size() - 1) + ",\"x\":" +
                            std::string(127, '[') + std::string(127, ']') + "}"));
  auto refused = JwkSet::parse(deep.substr(0, deep.size() - 1) + ",\"x\":" +
                               std::string(100'000, '[') + std::string(100'000, ']') + "}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the key set is not a JWK set document");
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = new_pkce(), b = new_pkce();
  // 32 octets are 256 bits, and at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
}

}  // namespace
}  // namespace korvanta::oauth
