#include "integrations/psd2_routes.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "integrations/api_error.h"
#include "integrations/context.h"
#include "integrations/provider_http.h"
#include "integrations/psd2/consents.h"
#include "integrations/psd2/tink.h"
#include "integrations/psd2/yapily.h"
#include "integrations/store.h"

namespace korvanta::integrations::psd2_handlers {

namespace {

using json = nlohmann::ordered_json;

// A provider's error value is kept for the user, not stored at any length.
constexpr std::size_t kStoredErrorChars = 200;

std::unexpected<core::DomainError> refuse(const IntegrationError& e) {
  return std::unexpected(to_api_error(e));
}

std::optional<std::string> redirect_uri(const json& config) {
  if (!config.is_object()) return std::nullopt;
  auto it = config.find("redirect_uri");
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

http::Response redirect_to_ui(std::string_view key) {
  http::Response res(303);
  res.set_header("Location", "/integraties.html?psd2=" + url_encode(key));
  return res;
}

// The consent fails with its reason; the browser goes back with the key either way. A consent
// that cannot be marked stays pending, and the log names it.
http::Response fail(db::Executor& ex, std::string_view id, std::string_view reason,
                    std::string_view key) {
  if (auto failed = psd2::fail_consent(ex, id, reason); !failed)
    core::logger("integrations")
        ->error("PSD2 consent {} not marked failed: {}", id, failed.error().text());
  return redirect_to_ui(key);
}

}  // namespace

core::Result<http::Response> start_consent(const routes::Call& call, const routes::None&,
                                           const StartConsentBody& body) {
  db::Pool& pool = call.state.pool;
  const IntegrationsContext& ctx = *call.state.integrations;
  auto found = store::get(pool, body.id, call.company);
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(body.id));
  const Integration& integration = **found;
  if (integration.provider != "tink" && integration.provider != "yapily")
    return refuse(IntegrationError::config("provider " + integration.provider +
                                           " is geen PSD2-aggregator"));
  auto credentials = store::load_credentials(ctx, integration.id);
  if (!credentials) return refuse(credentials.error());
  auto redirect = redirect_uri(integration.config);
  if (!redirect) return refuse(IntegrationError::config("redirect_uri ontbreekt in config"));
  const std::string market = body.market.value_or("NL");

  auto consent = psd2::insert_consent(pool, call.company, integration.id, integration.provider,
                                      body.bank_id);
  if (!consent) return refuse(consent.error());
  std::string authorize_url;
  if (integration.provider == "tink") {
    auto config = tink::read_config(integration.config, *credentials);
    if (!config) return refuse(config.error());
    authorize_url = tink::authorize_url(*config, consent->state, *redirect, market);
  } else {
    auto config = yapily::read_config(integration.config, *credentials);
    if (!config) return refuse(config.error());
    auto request = yapily::request_authorisation(*config, body.bank_id, *redirect);
    if (!request) return refuse(request.error());
    auto sealed = psd2::seal_credential(ctx.master_key, request->id);
    if (!sealed) return refuse(sealed.error());
    if (auto ok = psd2::set_request_id(pool, consent->id, *sealed); !ok) return refuse(ok.error());
    authorize_url = std::move(request->authorisation_url);
  }
  return http::Response::json(
      200, json{{"consent_id", consent->id}, {"authorize_url", authorize_url}}.dump());
}

core::Result<http::Response> callback(const routes::Call& call, const OauthReturnQuery& query) {
  db::Pool& pool = call.state.pool;
  const IntegrationsContext& ctx = *call.state.integrations;
  auto log = core::logger("integrations");
  // Neither the state, the code nor a token is written to the log.
  auto found = psd2::find_pending(pool, query.state);
  if (!found) {
    log->error("PSD2 callback: state-lookup failed: {}", found.error().text());
    return redirect_to_ui("error.psd2.callback_failed");
  }
  if (!*found) {
    log->warn("PSD2 callback: unknown state");
    return redirect_to_ui("error.psd2.unknown_state");
  }
  const psd2::PendingConsent& consent = **found;
  if (query.error)
    return fail(pool, consent.id, first_chars(*query.error, kStoredErrorChars),
                "error.psd2.consent_failed");
  if (!query.code || query.code->empty())
    return fail(pool, consent.id, "no_code_in_callback", "error.psd2.no_code");
  auto integration = store::get(pool, consent.integration_id, consent.company_id);
  if (!integration || !*integration)
    return fail(pool, consent.id, "integration_not_found", "error.psd2.integration_missing");
  auto credentials = store::load_credentials(ctx, consent.integration_id);
  if (!credentials)
    return fail(pool, consent.id, "credentials_decrypt_failed", "error.psd2.credentials_failed");
  const std::string redirect = redirect_uri((*integration)->config).value_or("");

  if (consent.provider == "yapily") {
    auto sealed = psd2::seal_credential(ctx.master_key, *query.code);
    auto done = sealed ? psd2::activate_consent(pool, consent.id, *sealed)
                       : std::expected<void, IntegrationError>(std::unexpected(sealed.error()));
    if (!done) {
      log->warn("PSD2 Yapily complete_consent failed: {}", done.error().text());
      return fail(pool, consent.id, "token_save_failed", "error.psd2.token_exchange_failed");
    }
    return redirect_to_ui("integrations.psd2.consent_active");
  }
  if (consent.provider == "tink") {
    auto done = [&]() -> std::expected<void, IntegrationError> {
      auto config = tink::read_config((*integration)->config, *credentials);
      if (!config) return std::unexpected(config.error());
      auto token = tink::exchange_code(*config, *query.code, redirect);
      if (!token) return std::unexpected(token.error());
      auto sealed = psd2::seal_credential(ctx.master_key, *token);
      if (!sealed) return std::unexpected(sealed.error());
      return psd2::activate_consent(pool, consent.id, *sealed);
    }();
    if (!done) {
      log->warn("PSD2 Tink complete_consent failed: {}", done.error().text());
      return fail(pool, consent.id, "token_exchange_failed", "error.psd2.token_exchange_failed");
    }
    return redirect_to_ui("integrations.psd2.consent_active");
  }
  log->warn("PSD2 callback voor onbekende provider {}", consent.provider);
  return fail(pool, consent.id, "unknown_psd2_provider", "error.psd2.unknown_provider");
}

}  // namespace korvanta::integrations::psd2_handlers
