#include "integrations/psd2/yapily.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "core/uuid.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"
#include "integrations/psd2/staging_page.h"

namespace korvanta::integrations::yapily {

namespace {

using json = nlohmann::ordered_json;

using psd2::kRequestLimit;
using psd2::text_at;
constexpr auto at = psd2::value_at;

// The exact amount of a JSON number (kept text, integer, or a double's shortest text).
std::optional<core::Decimal> number_amount(const json& v) {
  std::string text;
  if (v.is_binary())
    text.assign(v.get_binary().begin(), v.get_binary().end());
  else if (v.is_number())
    text = v.dump();  // integers exactly; a double as its shortest round-trip text
  else
    return std::nullopt;
  return exact_json_decimal(text);
}
bool is_number(const json* v) { return v && (v->is_number() || v->is_binary()); }

}  // namespace

std::expected<YapilyConfig, IntegrationError> read_config(const json& config,
                                                          const json& credentials) {
  auto id = required_credential(credentials, "application_id");
  if (!id) return std::unexpected(id.error());
  auto secret = required_credential(credentials, "application_secret");
  if (!secret) return std::unexpected(secret.error());
  auto base = provider_base_url(config, kBaseUrl);
  if (!base) return std::unexpected(base.error());
  return YapilyConfig{std::move(*base), std::move(*id), std::move(*secret)};
}

std::string basic_auth_header(const YapilyConfig& config) {
  return "Basic " + core::base64_encode(config.application_id + ":" + config.application_secret);
}

std::expected<AuthRequest, IntegrationError> request_authorisation(const YapilyConfig& config,
                                                                   std::string_view institution_id,
                                                                   std::string_view callback) {
  const json body = {{"applicationUserId", "korvanta-" + core::new_uuid_v4()},
                     {"institutionId", institution_id},
                     {"callback", callback}};
  ProviderClient client("Yapily", config.base_url, kRequestLimit);
  auto answer = client.send_json({"POST",
                                  "/account-auth-requests",
                                  "/account-auth-requests",
                                  {{"Authorization", basic_auth_header(config)},
                                   {"Content-Type", "application/json"}},
                                  body.dump()});
  if (!answer) return std::unexpected(answer.error());
  auto id = text_at(*answer, "/data/id");
  if (!id) return std::unexpected(IntegrationError::provider("no data.id in response"));
  auto url = text_at(*answer, "/data/authorisationUrl");
  if (!url) return std::unexpected(IntegrationError::provider("no authorisationUrl"));
  return AuthRequest{std::move(*id), std::move(*url)};
}

std::expected<json, IntegrationError> parse_page_body(std::string_view body) {
  // A fractional number keeps the characters it was written with: a double would lose the
  // digits of an amount.
  return parse_json_body(body, "/transactions",
                         {korvanta::json::Reader::kDefaultBudget,
                          std::numeric_limits<std::size_t>::max(), true});
}

psd2::PageLine parse_transaction(const json& item) {
  psd2::PageLine line = psd2::begin_line(item);
  if (line.unread) return line;
  psd2::Psd2Transaction& t = line.transaction;
  const json* member = at(item, "/amount");
  const json* found = at(item, "/transactionAmount/amount");
  if (!found) found = member;
  std::optional<core::Decimal> amount;
  if (is_number(found)) {
    amount = number_amount(*found);
  } else if (member && member->is_string()) {
    amount = exact_json_decimal(member->get<std::string>());
  } else if (is_number(member)) {
    amount = number_amount(*member);
  }
  if (!found)
    line.unread = "no amount";
  else if (amount)
    t.amount = *amount;
  else
    line.amount_error = "no number the amount type takes exactly";
  const json* currency = at(item, "/transactionAmount/currency");
  if (!currency) currency = at(item, "/currency");
  t.currency = currency && currency->is_string() ? currency->get<std::string>() : "EUR";
  const json* description = at(item, "/description");
  if (!description) description = at(item, "/reference");
  t.description = description && description->is_string() ? description->get<std::string>() : "";
  const json* date = at(item, "/date");
  if (!date) date = at(item, "/bookingDateTime");
  t.date = date && date->is_string() ? date->get<std::string>() : "";
  const json* name = at(item, "/payeeDetails/name");
  if (!name) name = at(item, "/payerDetails/name");
  if (name && name->is_string()) t.counterparty_name = name->get<std::string>();
  return line;
}

std::vector<FieldSpec> YapilyProvider::credential_fields() const {
  return {FieldSpec::text("application_id", "integrations.field.application_id"),
          FieldSpec::password("application_secret", "integrations.field.application_secret")};
}

std::expected<void, IntegrationError> YapilyProvider::test_connection(const SyncContext& ctx) const {
  auto config = read_config(ctx.config, ctx.credentials);
  if (!config) return std::unexpected(config.error());
  ProviderClient client("Yapily", config->base_url, kRequestLimit);
  auto answer =
      client.exchange({"GET", "/me", "/me", {{"Authorization", basic_auth_header(*config)}}, {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status < 300) return {};
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(
        "Yapily wees de application credentials af (401)"));
  return std::unexpected(client.status_error("/me", *answer));
}

std::expected<SyncResult, IntegrationError> YapilyProvider::sync(const SyncContext& ctx) const {
  auto config = read_config(ctx.config, ctx.credentials);
  if (!config) return std::unexpected(config.error());
  ProviderClient client("Yapily", config->base_url, kRequestLimit);
  return psd2::stage_pages(
      ctx, "yapily",
      [&](const psd2::RunConsent& consent,
          const std::optional<std::string>& cursor) -> std::expected<psd2::Page, IntegrationError> {
        std::string target = "/accounts/" + url_encode(consent.bank_id) + "/transactions?limit=100";
        if (cursor) target += "&cursor=" + url_encode(*cursor);
        auto answer = client.send({"GET",
                                   "/transactions",
                                   target,
                                   {{"Authorization", basic_auth_header(*config)},
                                    {"consent", consent.credential}},
                                   {}});
        if (!answer) return std::unexpected(answer.error());
        auto body = parse_page_body(answer->body);
        if (!body) return std::unexpected(body.error());
        psd2::Page page;
        if (const json* data = at(*body, "/data"); data && data->is_array())
          for (const auto& item : *data) page.lines.push_back(parse_transaction(item));
        page.next = text_at(*body, "/meta/pagination/next");
        return page;
      });
}

}  // namespace korvanta::integrations::yapily
