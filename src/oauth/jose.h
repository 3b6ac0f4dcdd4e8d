#pragma once
// What the sign-in needs of JOSE: the provider's signing keys (a JWK set of RSA and P-256 EC
// keys), the verification of a compact JWS signed with RS256, PS256 or ES256 by the key its
// `kid` names, the ID-token claim checks of the code flow, and PKCE (S256). Tokens with `alg`
// "none", an HMAC algorithm or any other algorithm are refused: the keys are public, so an HMAC
// "signature" over them would prove nothing.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::oauth {

class JwkSet {
 public:
  struct Key;  // an OpenSSL public key with its kid, family and alg

  // Reads a JWK set document; keys of other types or curves, or of RSA below 2048 bits, are
  // skipped. A document without any usable signing key is an error.
  static std::expected<JwkSet, std::string> parse(std::string_view json);
  std::size_t size() const { return keys_.size(); }

  const std::vector<std::shared_ptr<const Key>>& keys() const { return keys_; }

 private:
  std::vector<std::shared_ptr<const Key>> keys_;
};

// Verifies a compact JWS against the keys and answers its payload bytes.
std::expected<std::string, std::string> verify_jws(std::string_view token, const JwkSet& keys);

struct IdTokenClaims {
  std::string subject;
  std::optional<std::string> email, name, preferred_username;
};

struct IdTokenCheck {
  std::string issuer;
  std::string client_id;
  std::int64_t now = 0;      // seconds since the epoch
  std::int64_t leeway = 60;  // seconds allowed for clock skew
};

// The outcome of reading a verified payload: Invalid when the claims fail a check (issuer,
// audience, authorized party, expiry, issue time), Unreadable when they cannot be read at all.
struct ClaimsError {
  enum class Kind { Invalid, Unreadable };
  Kind kind;
  std::string message;
};
std::expected<IdTokenClaims, ClaimsError> check_id_token_claims(std::string_view payload,
                                                                const IdTokenCheck& check);

// A PKCE pair: a verifier of 32 random octets in unpadded base64url and its S256 challenge.
struct Pkce {
  std::string verifier, challenge;
};
Pkce new_pkce();
std::string pkce_challenge(std::string_view verifier);

}  // namespace korvanta::oauth
