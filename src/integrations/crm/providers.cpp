/*
 * Copies companies from Pipedrive and HubSpot into relations, page by page. For both services an
 * open function checks the credential and base address and builds the client, test_connection
 * sends one GET through check, and sync gives walk_pages a callback that fetches a page, stores
 * its records and returns the next cursor, or none to finish. Items that lack an id or a name are
 * skipped, whereas a failed request or upsert ends the run with its error. Upserts commit one by
 * one, so records stored before such an error stay stored.
 */
#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/crm/crm.h"
#include "integrations/json_at.h"
#include "integrations/provider_http.h"

namespace korvanta::integrations::crm {

namespace {

using json = nlohmann::ordered_json;

constexpr std::chrono::seconds kTimeLimit{15};

std::optional<std::string> text_at(const json& object, const char* name) {
  return text_member(object, name);
}

// Makes "" count as absent, since update_relation keeps a stored value only for an absent one: an
// empty city from HubSpot leaves a stored "Utrecht" alone instead of blanking it.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Counts one upsert into the run's result.
std::expected<void, IntegrationError> store(const SyncContext& ctx, std::string_view source,
                                            const CrmRelation& record, SyncResult& result) {
  // The conditional below picks which counter to raise: RelationMissing counts as skipped, Created
  // and Updated as processed. result belongs to the caller and adds up over all pages.
  auto done = upsert_relation(ctx.pool, ctx.company_id, ctx.integration_id, source, record);
  if (!done) return std::unexpected(done.error());
  (done->outcome == UpsertOutcome::RelationMissing ? result.events_skipped
                                                   : result.events_processed) += 1;
  return {};
}

// A connection test whose refused key has its own text; another status names the endpoint,
// the status and the start of the body.
std::expected<void, IntegrationError> check(const ProviderClient& client, ProviderRequest request,
                                            std::string refused) {
  auto answer = client.exchange(request);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) return {};
  // Has to come before the general status error, or a refused key would lose its own text; a 403,
  // for example, still goes to status_error.
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(std::move(refused)));
  return std::unexpected(client.status_error(request.endpoint, *answer));
}

}  // namespace

// ---- Pipedrive --------------------------------------------------------------------------

namespace pipedrive {

// A non-empty mock_base_url wins, and company_domain is then not looked at. Otherwise the domain
// is required and becomes the first label of the host.
std::expected<std::string, IntegrationError> api_base(const json& config) {
  auto mock = text_member(config, "mock_base_url");
  if (mock && !mock->empty()) return provider_base_url(config, {});
  const auto read = read_config<PipedriveConfig>("", config);
  const auto& domain = read.value.company_domain;
  if (!domain || domain->empty())
    return std::unexpected(IntegrationError::config("company_domain missing"));
  // The domain becomes the host the token is sent to: one label of the provider's own domain.
  if (!is_dns_label(*domain))
    return std::unexpected(IntegrationError::config("company_domain must be one DNS label"));
  return "https://" + *domain + ".pipedrive.com/api/v1";
}

// Gives none for an item without an integer id or a name; sync skips it and goes on with the page.
std::optional<CrmRelation> read_organisation(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto id = item.find("id");
  if (id == item.end() || !id->is_number_integer()) return std::nullopt;
  // The JSON library holds non-negative integers as unsigned 64-bit. An id of 9223372036854775808,
  // one above INT64_MAX, would turn negative in the conversion below and link the record under a
  // wrong id.
  if (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  auto name = text_at(item, "name");
  if (!name) return std::nullopt;
  CrmRelation r;
  // This decimal text, "42" for id 42, is the key of the link row. Another format would miss the
  // existing links and insert the relations again.
  r.external_id = std::to_string(id->get<std::int64_t>());
  r.name = std::move(*name);
  // Email and phone are arrays of objects here; the first non-empty "value" is taken.
  r.email = first_array_value(item, "email");
  r.telephone = first_array_value(item, "phone");
  r.website = text_at(item, "website");
  // The whole address goes into street. City, postal code and country stay absent, so an update
  // keeps the stored ones and an insert writes "", "" and "NL".
  r.street = text_at(item, "address");
  return r;
}

}  // namespace pipedrive

namespace {

struct PipedriveSession {
  std::string token;
  ProviderClient client;
  // The token travels in the query as the service requires; error texts and logs name only the
  // endpoint, never the address.
  std::string target(std::string_view path, std::string_view more = {}) const {
    // The token is encoded so that a character such as & cannot split the query. more is appended
    // as it is: it must start with & and be encoded already.
    return std::string(path) + "?api_token=" + url_encode(token) + std::string(more);
  }
};

std::expected<PipedriveSession, IntegrationError> open_pipedrive(const SyncContext& ctx) {
  auto token = required_credential(ctx.credentials, "api_token");
  if (!token) return std::unexpected(token.error());
  auto base = pipedrive::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  ProviderClient client("Pipedrive", *base, kTimeLimit);
  // A loopback base can come only from mock_base_url, because the other path of api_base ends in
  // the provider's domain; public_only would stand in the way of a local mock.
  if (!is_loopback_url(*base)) client.public_only();
  return PipedriveSession{std::move(*token), std::move(client)};
}

}  // namespace

// The key api_token must match the one open_pipedrive asks for.
std::vector<FieldSpec> PipedriveProvider::credential_fields() const {
  auto token = FieldSpec::password("api_token", "integrations.field.api_token");
  token.help_key = "integrations.help.pipedrive_api_token";
  token.placeholder = "Pipedrive API-token";
  return {token};
}

std::vector<FieldSpec> PipedriveProvider::config_fields() const {
  auto domain = FieldSpec::text("company_domain", "integrations.field.company_domain");
  domain.help_key = "integrations.help.pipedrive_company_domain";
  domain.placeholder = "uwbedrijf";
  return {domain};
}

std::expected<void, IntegrationError> PipedriveProvider::test_connection(const SyncContext& ctx) const {
  auto session = open_pipedrive(ctx);
  if (!session) return std::unexpected(session.error());
  // The first path is the endpoint name for error texts; the target after it carries the token and
  // must not take its place.
  return check(session->client, {"GET", "/users/me", session->target("/users/me"), {}, {}},
               "Pipedrive wees het API-token af (401)");
}

std::expected<SyncResult, IntegrationError> PipedriveProvider::sync(const SyncContext& ctx) const {
  auto session = open_pipedrive(ctx);
  if (!session) return std::unexpected(session.error());
  // Pages of 500 from offset 0; the walk's cursor is the next page's offset.
  SyncResult result;
  // Lives outside the callback, which ignores the cursor it is handed and reads and advances this
  // offset instead.
  std::size_t start = 0;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto page = session->client.send_json(
        {"GET", "/organizations",
         session->target("/organizations", "&start=" + std::to_string(start) + "&limit=500"), {}, {}});
    if (!page) return std::unexpected(page.error());
    const json* data = nullptr;
    if (page->is_object())
      if (auto it = page->find("data"); it != page->end() && it->is_array()) data = &*it;
    // A missing, non-array or empty data member ends the walk as a success, not as an error.
    if (data == nullptr || data->empty()) return std::nullopt;
    for (const auto& item : *data) {
      auto record = pipedrive::read_organisation(item);
      if (!record) continue;
      if (auto ok = store(ctx, "pipedrive", *record, result); !ok) return std::unexpected(ok.error());
    }
    auto more = json_at(*page, "/additional_data/pagination/more_items_in_collection");
    // Anything but a boolean true, a missing member included, means this was the last page.
    if (!(more.is_boolean() && more.get<bool>())) return std::nullopt;
    // Must equal the limit in the request: successive pages start at 0, 500 and 1000. Skipped
    // items do not alter the step.
    start += 500;
    return std::to_string(start);
  });
  // On an error the counts gathered so far are dropped.
  if (!walked) return std::unexpected(walked.error());
  return result;
}

// ---- HubSpot ----------------------------------------------------------------------------

namespace hubspot {

// Unlike Pipedrive, the id is read as text, and the other fields sit in the nested properties
// object, without which the item is skipped.
std::optional<CrmRelation> read_company(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto id = text_at(item, "id");
  if (!id) return std::nullopt;
  auto props = item.find("properties");
  if (props == item.end() || !props->is_object()) return std::nullopt;
  auto name = text_at(*props, "name");
  if (!name) return std::nullopt;
  CrmRelation r;
  r.external_id = std::move(*id);
  r.name = std::move(*name);
  r.telephone = non_empty(text_at(*props, "phone"));
  r.website = non_empty(text_at(*props, "domain"));
  r.street = non_empty(text_at(*props, "address"));
  r.city = non_empty(text_at(*props, "city"));
  r.postal_code = non_empty(text_at(*props, "zip"));
  r.country = non_empty(text_at(*props, "country"));
  r.tax_ident = non_empty(text_at(*props, "vat_id"));
  return r;
}

}  // namespace hubspot

namespace {

// Shares the token check and time limit with open_pipedrive, but the token travels in
// session->auth() and not in the query.
std::expected<BearerSession, IntegrationError> open_hubspot(const SyncContext& ctx) {
  auto token = required_credential(ctx.credentials, "access_token");
  if (!token) return std::unexpected(token.error());
  auto base = provider_base_url(ctx.config, hubspot::kBaseUrl);
  if (!base) return std::unexpected(base.error());
  return BearerSession{std::move(*token), ProviderClient("HubSpot", std::move(*base), kTimeLimit)};
}

}  // namespace

std::vector<FieldSpec> HubSpotProvider::credential_fields() const {
  auto token = FieldSpec::password("access_token", "integrations.field.access_token");
  token.help_key = "integrations.help.hubspot_access_token";
  token.placeholder = "pat-eu1-...";
  return {token};
}

std::expected<void, IntegrationError> HubSpotProvider::test_connection(const SyncContext& ctx) const {
  auto session = open_hubspot(ctx);
  if (!session) return std::unexpected(session.error());
  return check(session->client,
               {"GET", "/account-info", "/account-info/v3/details", session->auth(), {}},
               "HubSpot wees het access-token af (401)");
}

std::expected<SyncResult, IntegrationError> HubSpotProvider::sync(const SyncContext& ctx) const {
  auto session = open_hubspot(ctx);
  if (!session) return std::unexpected(session.error());
  // The walk's cursor is the page's `after` token.
  SyncResult result;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& after)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    // The properties listed are the ones read_company reads; a field added there has to be
    // requested here too.
    std::string target =
        "/crm/v3/objects/companies?limit=100&properties=name,domain,phone,city,country,zip,"
        "address,vat_id";
    // The first call has no cursor and asks for the first page. Later tokens come from the service
    // and are encoded because their characters are not known.
    if (after) target += "&after=" + url_encode(*after);
    auto page = session->client.send_json({"GET", "/companies", target, session->auth(), {}});
    if (!page) return std::unexpected(page.error());
    const json* results = nullptr;
    if (page->is_object())
      if (auto it = page->find("results"); it != page->end() && it->is_array()) results = &*it;
    if (results == nullptr || results->empty()) return std::nullopt;
    for (const auto& item : *results) {
      auto record = hubspot::read_company(item);
      if (!record) continue;
      if (auto ok = store(ctx, "hubspot", *record, result); !ok) return std::unexpected(ok.error());
    }
    auto next = json_at(*page, "/paging/next/after");
    // The last page has no next token, which ends the walk.
    if (!next.is_string()) return std::nullopt;
    return next.get<std::string>();
  });
  if (!walked) return std::unexpected(walked.error());
  return result;
}

}  // namespace korvanta::integrations::crm
