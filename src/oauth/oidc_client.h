#pragma once
// The OpenID Connect client of the sign-in: discovery of a provider from its issuer (the
// configuration document and its signing keys, fetched anew on every construction), the
// authorization URL of the code flow with PKCE, and the code exchange with the validation of
// the ID token. Every network call goes through the shared HTTP client with its time limits,
// and only to public addresses.

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"
#include "net/http_client.h"
#include "oauth/jose.h"

namespace korvanta::oauth {

struct ProviderMetadata {
  std::string issuer, authorization_endpoint, token_endpoint, jwks_uri;
};

// Why a code exchange failed: the exchange or the token's validation, no ID token at all, or
// claims that cannot be read.
struct ExchangeError {
  enum class Kind { Failed, NoIdToken, Unreadable };
  Kind kind;
  std::string message;
};

class OidcClient {
 public:
  // Errors (Internal, the text as shown): "Invalid issuer URL: {}", "Invalid redirect URI: {}",
  // "OIDC discovery error: {}".
  static core::Result<OidcClient> build(const net::HttpClient& http, std::string_view issuer_url,
                                        std::string_view client_id,
                                        std::string_view client_secret,
                                        std::string_view redirect_uri);

  const ProviderMetadata& metadata() const { return metadata_; }
  const std::string& redirect_uri() const { return redirect_uri_; }
  // The client's own PKCE pair, made fresh with each construction.
  const Pkce& pkce() const { return pkce_; }

  // The authorization request: response_type code, client_id, redirect_uri, scope ("openid "
  // put in front when the scope text lacks it), state and the S256 challenge of pkce().
  std::string authorization_url(std::string_view scope, std::string_view state) const;

  // Exchanges the code (HTTP Basic client authentication) with the given verifier and redirect
  // URI, and validates the ID token it brings.
  std::expected<IdTokenClaims, ExchangeError> exchange_code(std::string_view code,
                                                            std::string_view verifier,
                                                            std::string_view redirect_uri) const;

 private:
  OidcClient(const net::HttpClient& http) : http_(&http) {}
  const net::HttpClient* http_;
  ProviderMetadata metadata_;
  JwkSet keys_;
  std::string client_id_, client_secret_, redirect_uri_;
  Pkce pkce_;
};

}  // namespace korvanta::oauth
