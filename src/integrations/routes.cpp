/*
 * Serves the integration endpoints: the table built in routes binds each path to a handler, and
 * the handlers reach the database through store. Work on one integration is tied to the caller's
 * company, either by a lookup on id and company or by passing both on. Create and update check
 * interval, configuration and journal before they seal credentials and write, then read the row
 * back so that the answer shows what was stored. Failures travel as IntegrationError and leave
 * through refuse; audit entries are written only once the work has succeeded.
 */
#include "integrations/routes.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/log.h"
#include "core/uuid.h"
#include "integrations/api_error.h"
#include "integrations/catalog.h"
#include "integrations/context.h"
#include "master_key/master_key.h"
#include "integrations/integration_records.h"
#include "integrations/payments/payouts.h"
#include "integrations/provider_http.h"
#include "integrations/psd2_routes.h"
#include "integrations/sync.h"
#include "integrations/store.h"
#include "integrations/webshops/shops.h"
#include "json/json.h"
#include "net/http_client.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::integrations {

namespace integration_handlers {

using json = nlohmann::ordered_json;
using queries::CompanyIdQuery;
using queries::CompanyQuery;

// Minutes, inclusive: 5 is accepted and 4 is refused, in create and update alike. Both refusals
// spell the number out in their text, so a new minimum has to be changed there too.
constexpr std::int64_t kMinInterval = 5;
// The most runs that one call of the runs handler returns.
constexpr std::int64_t kRunHistory = 50;

core::Result<http::Response> answer(const json& value) {
  return http::Response::json(200, value.dump());
}

// Turns an IntegrationError into the error half of a handler's result, so a handler can return it
// directly whatever its success type is; run_now, for one, does not return a Response.
std::unexpected<core::DomainError> refuse(const IntegrationError& e) {
  return std::unexpected(to_api_error(e));
}

// Requires call.state.integrations to be set, as it is dereferenced without a test. The providers
// pointer inside the context may still be null, which the handlers check for themselves.
const IntegrationsContext& context_of(const routes::Call& call) { return *call.state.integrations; }

// The operation gets the prefix integration., so create is recorded as integration.create. Nothing
// is returned, so the outcome of the audit write does not reach the handler's answer.
void write_audit(const db::Pool& pool, std::string_view company, std::string_view operation,
                 std::string_view id, std::optional<std::string_view> details) {
  audit::write_entry(pool, company, "integration." + std::string(operation), "integration", id,
                     details);
}

// The stored text of a JSON value; Config "{what} JSON: {}" when it cannot be written.
std::expected<std::string, IntegrationError> json_text(const json& value, std::string_view what) {
  // dump() throws when a string in the value is not valid UTF-8; the exception is turned into a
  // Config error here so that the callers deal with expected values only.
  try {
    return value.dump();
  } catch (const json::exception& e) {
    return std::unexpected(IntegrationError::config(std::string(what) + " JSON: " + e.what()));
  }
}

// The query record only carries the company for the route layer; the handler reads the resolved
// call.company. One stored row that does not read makes the whole list fail, because store::list
// returns no partial result.
core::Result<http::Response> list(const routes::Call& call, const CompanyQuery&) {
  db::Pool& pool = call.state.pool;
  auto items = store::list(pool, call.company);
  if (!items) return refuse(items.error());
  json out = {{"items", json::array()}};
  for (const auto& i : *items) out["items"].push_back(korvanta::json::to_json(i));
  return answer(out);
}

core::Result<http::Response> list_providers(const routes::Call& call) {
  json providers = json::array();
  // Without a registry the answer is an empty list, not an error. The get in the loop cannot miss,
  // since the kinds come from the same registry.
  const auto& registry = context_of(call).providers;
  if (registry)
    for (const auto& kind : registry->kinds())
      providers.push_back({{"kind", kind}, {"label_key", registry->get(kind)->label_key()}});
  return answer({{"providers", providers}});
}

core::Result<http::Response> catalog_route(const routes::Call& call) {
  std::vector<std::string> kinds;
  // With no registry kinds stays empty, so every catalogue entry is still listed but with
  // in_registry false.
  if (const auto& registry = context_of(call).providers) kinds = registry->kinds();
  json items = json::array();
  for (const auto& entry : catalog::build()) {
    json item = entry_json(entry);
    item["in_registry"] = std::ranges::find(kinds, entry.kind) != kinds.end();
    items.push_back(std::move(item));
  }
  return answer({{"items", items}});
}

// A member the provider does not offer would be stored and then do nothing (an auto-confirm
// mode for drafts that carry no confidence, an account no booking reads): refused by name.
std::optional<core::Result<http::Response>> refuse_unoffered(std::string_view provider,
                                                             const nlohmann::ordered_json& config) {
  // An empty result means that the caller may go on; otherwise it holds the finished refusal,
  // which the caller returns as it stands. Only the first member is named, so a configuration with
  // two unoffered members is refused once for each as they are removed.
  auto unoffered = catalog::unoffered_config_members(provider, config);
  if (unoffered.empty()) return std::nullopt;
  core::logger("integrations")
      ->warn("configuration member '{}' is not offered by provider {}", unoffered.front(), provider);
  return core::fail(core::DomainError::validation("error.integrations.config|member=" +
                                                  unoffered.front()));
}

core::Result<http::Response> get(const routes::Call& call, const CompanyIdQuery& q) {
  db::Pool& pool = call.state.pool;
  auto found = store::get(pool, q.id, call.company);
  // Two layers: the outer one is a failed read, the inner one an absent row. An id that belongs to
  // another company also ends as not_found, because the statement filters on both.
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(q.id));
  return answer(korvanta::json::to_json(**found));
}

core::Result<http::Response> create(const routes::Call& call, const CompanyQuery&,
                                    const CreatePayload& body) {
  db::Pool& pool = call.state.pool;
  const auto& ctx = context_of(call);
  // The catalogue is asked before the registry, so a kind it lists as ComingSoon gets its own
  // message instead of unknown_provider. A kind has to be in both to be accepted.
  auto entry = catalog::find(body.provider);
  if (!entry) return refuse(IntegrationError::unknown_provider(body.provider));
  if (entry->status == CatalogStatus::ComingSoon)
    return refuse(IntegrationError::config("provider not yet available (status=coming_soon)"));
  if (!ctx.providers) return refuse(IntegrationError::unknown_provider(body.provider));
  if (auto p = ctx.providers->require(body.provider); !p) return refuse(p.error());
  if (body.sync_interval_minutes < kMinInterval)
    return refuse(IntegrationError::config("sync_interval_minutes < 5"));
  // check_config judges the values of known members, refuse_unoffered the names of the members;
  // the first one to object decides the answer.
  if (auto ok = check_config(body.config); !ok) return refuse(ok.error());
  if (auto unoffered = refuse_unoffered(body.provider, body.config)) return *unoffered;
  KORVANTA_CHECK(sync::check_sync_journal(pool, call.company, body.sync_journal_id));

  const std::string id = core::new_uuid_v4();
  const std::string now = integration_timestamp();
  // The credentials are turned into text, sealed, and only then overwritten; the fill has to stay
  // after encrypt, which reads the same text. The row receives the sealed blob alone.
  auto credentials = json_text(body.credentials, "credentials");
  if (!credentials) return refuse(credentials.error());
  auto blob = master_key::encrypt(ctx.master_key, *credentials);
  std::fill(credentials->begin(), credentials->end(), '\0');
  auto config = json_text(body.config, "config");
  if (!config) return refuse(config.error());

  auto inserted = store::insert_integration(
      call.state.pool, {id, call.company, body.provider, body.name, body.sandbox, std::move(blob),
                        *config, body.sync_journal_id, body.sync_interval_minutes, now});
  if (!inserted) return refuse(inserted.error());
  // Read back instead of answering from the request, so the caller sees the row as every later
  // read gives it, including enabled, which insert_integration sets itself. An empty result right
  // after the insert is treated as a storage error, not as not_found.
  auto stored = store::get_by_id(pool, id);
  if (!stored) return refuse(stored.error());
  if (!*stored) return refuse(IntegrationError::storage("created row vanished"));
  write_audit(call.state.pool, call.company, "create", id,
              "provider=" + (*stored)->provider + ", name=" + (*stored)->name);
  return answer(korvanta::json::to_json(**stored));
}

core::Result<http::Response> update(const routes::Call& call, const CompanyIdQuery& q,
                                    const IntegrationUpdate& body) {
  db::Pool& pool = call.state.pool;
  const auto& ctx = context_of(call);
  auto found = store::get(pool, q.id, call.company);
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(q.id));
  // The stored record is the starting point, and members present in the request are laid over it.
  // A request that holds only a name therefore keeps the stored interval, journal and
  // configuration.
  Integration merged = std::move(**found);
  if (body.name) merged.name = *body.name;
  if (body.enabled) merged.enabled = *body.enabled;
  if (body.sandbox) merged.sandbox = *body.sandbox;
  if (body.config) merged.config = *body.config;
  if (body.sync_interval_minutes) merged.sync_interval_minutes = *body.sync_interval_minutes;
  // Three cases: a cleared journal removes the stored one, a set journal replaces it, and an
  // absent member does neither and leaves the stored value. A plain optional could not tell
  // cleared from absent.
  if (body.sync_journal_id.is_cleared()) merged.sync_journal_id.reset();
  if (body.sync_journal_id.is_set()) merged.sync_journal_id = body.sync_journal_id.value();
  // Tested on the merged value, so a stored interval below the minimum also blocks an update that
  // does not mention the interval.
  if (merged.sync_interval_minutes < kMinInterval)
    return refuse(IntegrationError::config("sync_interval_minutes < 5"));
  // A configuration is checked only when the request brings one; it replaces the stored one whole
  // and is not merged member by member.
  if (body.config) {
    if (auto ok = check_config(merged.config); !ok) return refuse(ok.error());
    if (auto unoffered = refuse_unoffered(merged.provider, merged.config)) return *unoffered;
  }
  // Clearing the journal or leaving it out needs no check, as no new journal is named.
  if (body.sync_journal_id.is_set())
    KORVANTA_CHECK(sync::check_sync_journal(pool, call.company, merged.sync_journal_id));

  const std::string now = integration_timestamp();
  // The merged configuration is written even when the request had none. It came through
  // read_integration, which drops unoffered members, so any successful update also removes those
  // from the stored text.
  auto config = json_text(merged.config, "config");
  if (!config) return refuse(config.error());
  // Stays empty when the request has no credentials; update_integration then leaves the sealed
  // column as it is.
  std::optional<std::vector<std::uint8_t>> sealed;
  if (body.credentials) {
    auto credentials = json_text(*body.credentials, "credentials");
    if (!credentials) return refuse(credentials.error());
    sealed = master_key::encrypt(ctx.master_key, *credentials);
    std::fill(credentials->begin(), credentials->end(), '\0');
  }
  auto written = store::update_integration(call.state.pool, q.id, call.company, merged, *config,
                                           std::move(sealed), now);
  if (!written) return refuse(written.error());
  auto stored = store::get_by_id(pool, q.id);
  if (!stored) return refuse(stored.error());
  if (!*stored) return refuse(IntegrationError::not_found(q.id));
  write_audit(call.state.pool, call.company, "update", q.id, std::nullopt);
  return answer(korvanta::json::to_json(**stored));
}

core::Result<http::Response> remove(const routes::Call& call, const CompanyIdQuery& q) {
  // The statement filters on id and company and yields the number of deleted rows, so no lookup is
  // needed first: 0 means that this company has no such integration.
  auto deleted = store::delete_integration(call.state.pool, q.id, call.company);
  if (!deleted) return refuse(deleted.error());
  if (*deleted == 0) return refuse(IntegrationError::not_found(q.id));
  write_audit(call.state.pool, call.company, "delete", q.id, std::nullopt);
  return answer({{"deleted", true}});
}

core::Result<http::Response> test(const routes::Call& call, const CompanyIdQuery& q) {
  db::Pool& pool = call.state.pool;
  const auto& ctx = context_of(call);
  auto found = store::get(pool, q.id, call.company);
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(q.id));
  // A reference into found, which has to outlive sync_ctx: the context is built from this record's
  // members, and its cursor is a view into the record's text.
  const Integration& integration = **found;
  if (!ctx.providers) return refuse(IntegrationError::unknown_provider(integration.provider));
  auto provider = ctx.providers->require(integration.provider);
  if (!provider) return refuse(provider.error());
  // load_credentials selects by id alone, so the lookup by company above has to come first.
  auto credentials = store::load_credentials(ctx, integration.id);
  if (!credentials) return refuse(credentials.error());
  SyncContext sync_ctx{call.state.pool,
                       integration.id,
                       call.company,
                       integration.config,
                       *credentials,
                       integration.last_cursor
                           ? std::optional<std::string_view>(*integration.last_cursor)
                           : std::nullopt,
                       integration.sandbox,
                       std::chrono::steady_clock::now() + sync::kRunDeadline};
  // The attempt runs under the same time limit as a sync, counted from the moment the context is
  // built. A failed attempt returns here and leaves no audit entry.
  if (auto ok = (*provider)->test_connection(sync_ctx); !ok) return refuse(ok.error());
  write_audit(call.state.pool, call.company, "test", integration.id, "ok");
  return answer({{"status", "ok"}});
}

// Passes id and company on to run_sync without a lookup of its own, and marks the run's trigger as
// manual. It returns a typed record, not a finished Response like the other handlers.
core::Result<SyncRunAnswer> run_now(const routes::Call& call, const CompanyIdQuery& q) {
  auto result = sync::run_sync(context_of(call), q.id, call.company, "manual");
  if (!result) return refuse(result.error());
  return SyncRunAnswer{result->events_processed, result->events_skipped, result->new_cursor,
                    result->note, std::move(result->lines_skipped), result->lines_skipped_more};
}

core::Result<http::Response> runs(const routes::Call& call, const CompanyIdQuery& q) {
  db::Pool& pool = call.state.pool;
  // Fetched only to establish that the integration belongs to the company; list_runs filters on
  // the integration id alone.
  auto found = store::get(pool, q.id, call.company);
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(q.id));
  auto history = store::list_runs(pool, q.id, kRunHistory);
  if (!history) return refuse(history.error());
  json items = json::array();
  for (const auto& run : *history) items.push_back(korvanta::json::to_json(run));
  return answer({{"items", items}});
}

core::Result<http::Response> match_payouts(const routes::Call& call, const CompanyIdQuery& q) {
  db::Pool& pool = call.state.pool;
  auto found = store::get(pool, q.id, call.company);
  if (!found) return refuse(found.error());
  if (!*found) return refuse(IntegrationError::not_found(q.id));
  // Uses the id and configuration from the stored row, so the matching follows the saved settings
  // and nothing from the request but the id.
  auto matched = payouts::match_waiting_payouts(pool, call.company, (*found)->id, (*found)->config);
  if (!matched) return refuse(matched.error());
  return answer({{"matched", *matched}});
}

}  // namespace integration_handlers

// Stops at the first member that fails. A value that is not an object holds none of these names
// and passes; members not named here are left to the catalogue check.
std::expected<void, IntegrationError> check_config(const nlohmann::ordered_json& config) {
  if (!config.is_object()) return {};
  // Yields a member's text only if it is a non-empty string. A missing, empty or non-string member
  // counts as not named, so the check for it is skipped.
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = config.find(name);
    if (it == config.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return std::nullopt;
    return it->get<std::string>();
  };
  if (auto mock = text("mock_base_url"); mock && !is_loopback_url(*mock))
    return std::unexpected(IntegrationError::config("mock_base_url must name a loopback address"));
  // The shop hosts as the webshop providers read them, so that what is stored is what they send to.
  if (auto shop = text("shop_url"))
    if (auto ok = webshops::woocommerce::api_base({{"shop_url", *shop}}); !ok)
      return std::unexpected(ok.error());
  // The member is wrapped in an object of its own because api_base takes a configuration; only
  // success or failure is used, and the resulting address is discarded.
  if (auto domain = text("shop_domain"))
    if (auto ok = webshops::shopify::api_base({{"shop_domain", *domain}}); !ok)
      return std::unexpected(ok.error());
  if (auto domain = text("company_domain"); domain && !is_dns_label(*domain))
    return std::unexpected(IntegrationError::config("company_domain must be one DNS label"));
  return {};
}

http::Router routes(const state::AppState& state) {
  using queries::CompanyIdQuery;
  using queries::CompanyQuery;
  // Used for the routes that work without a company: the two lists that are the same for everyone
  // and the consent callback.
  const routes::RouteSettings no_company{.company_guard = false};
  // All GET routes go without a key and all POST routes ask for integration.manage; a new route
  // that changes data or contacts a provider belongs with the second group.
  const auto reads = routes::no_key("every member of the company reads its integrations");
  const auto manage = routes::key("integration.manage");
  return routes::table(
      state, {
                 routes::get<CompanyQuery>("/", reads, integration_handlers::list),
                 routes::post<CompanyQuery, CreatePayload>("/", manage, integration_handlers::create),
                 routes::get("/providers", routes::no_key("the same list for every caller"),
                             integration_handlers::list_providers, no_company),
                 routes::get("/catalog", routes::no_key("the same catalogue for every caller"),
                             integration_handlers::catalog_route, no_company),
                 routes::get<CompanyIdQuery>("/get", reads, integration_handlers::get),
                 routes::post<CompanyIdQuery, IntegrationUpdate>("/update", manage, integration_handlers::update),
                 routes::post<CompanyIdQuery>("/delete", manage, integration_handlers::remove),
                 routes::post<CompanyIdQuery>("/test", manage, integration_handlers::test),
                 routes::post<CompanyIdQuery>("/sync", manage, integration_handlers::run_now),
                 routes::post<CompanyIdQuery>("/match-payouts", manage,
                                              integration_handlers::match_payouts),
                 routes::get<CompanyIdQuery>("/runs", reads, integration_handlers::runs),
                 routes::post<routes::None, StartConsentBody>("/psd2/start-consent", manage,
                                                              psd2_handlers::start_consent),
                 // The provider sends the browser here; the state token alone names the consent.
                 routes::get<OauthReturnQuery>(
                     "/psd2/callback",
                     routes::no_key("the consent's one-use state token is the credential"),
                     psd2_handlers::callback, no_company),
             });
}

}  // namespace korvanta::integrations
