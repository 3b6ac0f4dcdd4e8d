/*
 * Discovers a provider, composes its authorization URL and trades an authorization code for
 * checked ID-token claims. Building makes two requests in turn, the configuration document and
 * then the key set it points to, and hands out a client only when both are accepted. The later
 * calls read the stored endpoints, keys and credentials without changing them. In the exchange the
 * signature is verified before any claim is read, so the claims returned come from a payload
 * signed by one of the discovered keys.
 */
#include "oauth/oidc_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/encoding.h"
#include "json/bounded.h"

namespace korvanta::oauth {
namespace {

using Json = nlohmann::json;

// A step of building the client that failed; the text is the whole reason.
core::DomainError client_fault(std::string text) {
  return core::DomainError::internal(std::move(text));
}

// `what` names the document at the start of each message, so the caller can add its own prefix
// without repeating which request failed.
core::Result<Json> fetch_json(const net::HttpClient& http, const std::string& url,
                              std::string_view what) {
  auto r = http.get(url, {{"Accept", "application/json"}});
  if (!r)
    return core::fail(client_fault(fmt::format("{} request failed: {}", what, r.error().message)));
  if (r->status != 200)
    return core::fail(client_fault(fmt::format("{} answered HTTP status {}", what, r->status)));
  // Within the nesting bound of every outside answer: a deeper one is no JSON object here.
  Json doc =
      korvanta::json::parse_bounded<Json>(r->body).value_or(Json(Json::value_t::discarded));
  // A body that could not be parsed was turned into a discarded value above, so malformed text,
  // too deep nesting and a plain list such as [1] all end in this one error.
  if (doc.is_discarded() || !doc.is_object())
    return core::fail(client_fault(fmt::format("{} is not a JSON object", what)));
  return doc;
}

// Returns the member's text as the provider wrote it; the parsed URL serves only for the check. A
// missing member and one that is not a string give the same error.
core::Result<std::string> https_member(const Json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string())
    return core::fail(client_fault(fmt::format("the provider configuration lacks {}", name)));
  auto url = net::parse_url(it->get<std::string>());
  // The token endpoint receives the client secret and jwks_uri supplies the keys that tokens are
  // judged by, so neither may travel over plain http.
  if (!url || url->scheme != "https")
    return core::fail(client_fault(fmt::format("the provider's {} is not an https URL", name)));
  return it->get<std::string>();
}

}  // namespace

// Both URLs are parsed before anything is sent, so a malformed setting fails without network
// traffic. The first failure ends the build and the partly filled client is dropped.
core::Result<OidcClient> OidcClient::build(const net::HttpClient& http,
                                           std::string_view issuer_url,
                                           std::string_view client_id,
                                           std::string_view client_secret,
                                           std::string_view redirect_uri) {
  auto issuer = net::parse_url(issuer_url);
  if (!issuer)
    return core::fail(client_fault(fmt::format("Invalid issuer URL: {}", issuer.error())));
  auto redirect = net::parse_url(redirect_uri);
  if (!redirect)
    return core::fail(client_fault(fmt::format("Invalid redirect URI: {}", redirect.error())));
  auto discovery_error = [](std::string_view m) {
    return core::fail(client_fault(fmt::format("OIDC discovery error: {}", m)));
  };
  // An http issuer that parses is thus reported as a discovery error, not as an invalid issuer
  // URL.
  if (issuer->scheme != "https") return discovery_error("the issuer is not an https URL");

  std::string base(issuer_url);
  while (base.ends_with('/')) base.pop_back();
  auto doc = fetch_json(http, base + "/.well-known/openid-configuration",
                        "the provider configuration");
  if (!doc) return discovery_error(doc.error().text());
  // The issuer that the document names must be the one asked for, character for character:
  // otherwise one provider could speak for another.
  auto named = doc->find("issuer");
  // The type test must come before get, which throws on a value that is not a string.
  if (named == doc->end() || !named->is_string() || named->get<std::string>() != issuer_url)
    return discovery_error("the provider configuration names another issuer");

  // The client keeps a pointer to `http`, so the HTTP client must outlive it and any copy of it.
  OidcClient client(http);
  client.metadata_.issuer = std::string(issuer_url);
  for (auto [name, field] :
       {std::pair{"authorization_endpoint", &client.metadata_.authorization_endpoint},
        std::pair{"token_endpoint", &client.metadata_.token_endpoint},
        std::pair{"jwks_uri", &client.metadata_.jwks_uri}}) {
    auto v = https_member(*doc, name);
    if (!v) return discovery_error(v.error().text());
    *field = std::move(*v);
  }
  // Not routed through fetch_json, because JwkSet::parse takes the raw text and does its own
  // reading.
  auto jwks_doc = http.get(client.metadata_.jwks_uri, {{"Accept", "application/json"}});
  if (!jwks_doc)
    return discovery_error(fmt::format("the key set request failed: {}", jwks_doc.error().message));
  if (jwks_doc->status != 200)
    return discovery_error(fmt::format("the key set answered HTTP status {}", jwks_doc->status));
  auto keys = JwkSet::parse(jwks_doc->body);
  if (!keys) return discovery_error(keys.error());
  // These keys serve for the client's whole life; a key the provider adds later is unknown until
  // another client is built.
  client.keys_ = std::move(*keys);
  client.client_id_ = std::string(client_id);
  client.client_secret_ = std::string(client_secret);
  // Taken from the parse result, not from the argument. OAuth wants the same redirect URI in both
  // steps, so callers should pass redirect_uri() to exchange_code.
  client.redirect_uri_ = redirect->text;
  // Each authorization URL of this client carries this one challenge, so the code it yields must
  // be exchanged with pkce().verifier.
  client.pkce_ = new_pkce();
  return client;
}

std::string OidcClient::authorization_url(std::string_view scope, std::string_view state) const {
  std::string full_scope(scope);
  // For example, "email profile" is sent as "openid email profile"; without openid a provider need
  // not issue an ID token.
  if (full_scope.find("openid") == std::string::npos) full_scope = "openid " + full_scope;
  auto query = net::form_encode({{"response_type", "code"},
                                 {"client_id", client_id_},
                                 {"redirect_uri", redirect_uri_},
                                 {"scope", full_scope},
                                 {"state", std::string(state)},
                                 {"code_challenge", pkce_.challenge},
                                 {"code_challenge_method", "S256"}});
  const auto& endpoint = metadata_.authorization_endpoint;
  // An endpoint may already have a query: one ending in "/auth?tenant=1" is continued with "&",
  // one ending in "/auth" with "?".
  return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + query;
}

std::expected<IdTokenClaims, ExchangeError> OidcClient::exchange_code(
    std::string_view code, std::string_view verifier, std::string_view redirect_uri) const {
  auto failed = [](std::string m) {
    return std::unexpected(ExchangeError{ExchangeError::Kind::Failed, std::move(m)});
  };
  // OAuth 2.0 has the id and the secret encoded one by one before they are joined, since the colon
  // between them is the separator.
  auto basic = core::base64_encode(net::percent_encode(client_id_) + ":" +
                                   net::percent_encode(client_secret_));
  net::HttpRequest req{"POST",
                       metadata_.token_endpoint,
                       {{"Content-Type", "application/x-www-form-urlencoded"},
                        {"Accept", "application/json"},
                        {"Authorization", "Basic " + basic}},
                       net::form_encode({{"grant_type", "authorization_code"},
                                         {"code", std::string(code)},
                                         {"code_verifier", std::string(verifier)},
                                         {"redirect_uri", std::string(redirect_uri)}})};
  auto r = http_->send(req);
  if (!r) return failed(fmt::format("token request failed: {}", r.error().message));
  // Parsed before the status is looked at, because a refusal may carry its reason in the body; an
  // unreadable body matters only if the status is 200.
  Json doc =
      korvanta::json::parse_bounded<Json>(r->body).value_or(Json(Json::value_t::discarded));
  if (r->status != 200) {
    std::string detail;
    // Each test guards the next. Status 400 with {"error":"invalid_grant"} gives "token endpoint
    // answered HTTP status 400: invalid_grant"; without a text there, the message ends at the
    // status.
    if (!doc.is_discarded() && doc.is_object() && doc.contains("error") && doc["error"].is_string())
      detail = ": " + doc["error"].get<std::string>();
    return failed(fmt::format("token endpoint answered HTTP status {}{}", r->status, detail));
  }
  if (doc.is_discarded() || !doc.is_object()) return failed("token answer is not a JSON object");
  auto id_token = doc.find("id_token");
  // A null id_token counts as absent and gets its own kind, so callers can tell it from a failed
  // exchange.
  if (id_token == doc.end() || id_token->is_null())
    return std::unexpected(ExchangeError{ExchangeError::Kind::NoIdToken, "No ID token in response"});
  if (!id_token->is_string()) return failed("the ID token is not a text");

  auto payload = verify_jws(id_token->get<std::string>(), keys_);
  if (!payload) return failed(payload.error());
  auto now = std::chrono::duration_cast<std::chrono::seconds>(core::now().time_since_epoch());
  // The expected issuer is the one that build matched against the configuration, and the audience
  // is this client. The clock is read after the token has arrived, and 60 seconds of skew are
  // allowed.
  auto claims = check_id_token_claims(*payload, {metadata_.issuer, client_id_, now.count(), 60});
  if (!claims) {
    // Unreadable claims stay distinguishable to the caller; claims that were read but failed a
    // check are reported like any other failed exchange.
    auto kind = claims.error().kind == ClaimsError::Kind::Unreadable
                    ? ExchangeError::Kind::Unreadable
                    : ExchangeError::Kind::Failed;
    return std::unexpected(ExchangeError{kind, claims.error().message});
  }
  return std::move(*claims);
}

}  // namespace korvanta::oauth
