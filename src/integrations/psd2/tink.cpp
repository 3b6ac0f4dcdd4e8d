/*
 * Links a bank account through Tink and reads its transactions for the bank inbox. authorize_url
 * sends the user off with the state token, and exchange_code trades the code that comes back for
 * an access token. For a sync, psd2::stage_pages picks the consent and calls the reader given here
 * with a cursor, page after page, staging the lines it returns. An element that does not read
 * leaves its reason in its PageLine; stage_page then decides between skipping the line and
 * stopping the run.
 */
#include "integrations/psd2/tink.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "integrations/provider_http.h"
#include "integrations/psd2/staging_page.h"

namespace korvanta::integrations::tink {

namespace {

using json = nlohmann::ordered_json;

using psd2::kRequestLimit;
using psd2::text_at;
constexpr auto at = psd2::value_at;

// An optional sign and at least one digit, within the signed 64-bit range.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  // The sign is taken off first because from_chars reads no '+', and no '-' into an unsigned type.
  // That also refuses a second sign, as in "--5".
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // The end check refuses trailing characters: "12.5" stops at the point and gives none. The error
  // code covers text without digits and values past 64 bits.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. Its last magnitude,
    // 9223372036854775808, returns the minimum directly, since negating that value as a signed
    // integer would overflow.
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Bare digits within 32 bits: "2" gives 2, while "+2", "2.0" and "" give none.
std::optional<std::uint32_t> unsigned_integer(std::string_view text) {
  std::uint32_t v = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::expected<TinkConfig, IntegrationError> read_config(const json& config,
                                                        const json& credentials) {
  auto id = required_credential(credentials, "client_id");
  if (!id) return std::unexpected(id.error());
  auto secret = required_credential(credentials, "client_secret");
  if (!secret) return std::unexpected(secret.error());
  auto api = provider_base_url(config, kApiBase);
  if (!api) return std::unexpected(api.error());
  auto link = provider_base_url(config, kLinkBase);
  if (!link) return std::unexpected(link.error());
  return TinkConfig{std::move(*api), std::move(*link), std::move(*id), std::move(*secret)};
}

// The redirect_uri must be the same one later passed to exchange_code, as OAuth compares the two.
std::string authorize_url(const TinkConfig& config, std::string_view state,
                          std::string_view redirect_uri, std::string_view market) {
  return config.link_base + "/authorize/?client_id=" + url_encode(config.client_id) +
         "&redirect_uri=" + url_encode(redirect_uri) + "&market=" + url_encode(market) +
         "&state=" + url_encode(state) + "&scope=accounts:read,transactions:read";
}

std::expected<std::string, IntegrationError> exchange_code(const TinkConfig& config,
                                                           std::string_view code,
                                                           std::string_view redirect_uri) {
  ProviderClient client("Tink", config.api_base, kRequestLimit);
  // The body is a form, so the values are encoded: a bare '&' in the secret would end its field
  // early.
  const std::string body = "code=" + url_encode(code) + "&client_id=" + url_encode(config.client_id) +
                           "&client_secret=" + url_encode(config.client_secret) +
                           "&grant_type=authorization_code&redirect_uri=" + url_encode(redirect_uri);
  auto answer = client.send_json({"POST",
                                  "token-exchange",
                                  "/api/v1/oauth/token",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  body});
  if (!answer) return std::unexpected(answer.error());
  auto token = text_at(*answer, "/access_token");
  if (!answer->is_object() || !token)
    return std::unexpected(IntegrationError::provider("no access_token in response"));
  return *token;
}

namespace {

// The amount of an element: its unscaled value, a text of an integer in the signed 64-bit range,
// at its scale (a text or a number of an integer, two decimals where none is given); otherwise
// what does not read.
std::expected<core::Decimal, std::string> tink_amount(const json& item) {
  // The value is the unscaled integer divided by ten to the scale: "-1250" at scale 2 is -12.50,
  // at scale 0 it is -1250.
  const json* unscaled_value = at(item, "/amount/value/unscaledValue");
  if (!unscaled_value) return std::unexpected("no unscaledValue");
  if (!unscaled_value->is_string()) return std::unexpected("unscaledValue is no text");
  auto unscaled = signed_integer(unscaled_value->get<std::string>());
  if (!unscaled) return std::unexpected("unscaledValue is no integer within 64 bits");
  // The default holds for an absent scale alone. A scale sent as null is found by `at`, fits
  // neither branch below and makes the amount unreadable.
  std::uint32_t scale = 2;
  if (const json* s = at(item, "/amount/value/scale")) {
    std::optional<std::uint32_t> read;
    // The range check comes before the cast to 32 bits, where -1 would wrap to 4294967295. A scale
    // written 2.0 is no JSON integer and does not read.
    if (s->is_string()) read = unsigned_integer(s->get<std::string>());
    else if (s->is_number_integer() && s->get<std::int64_t>() >= 0 && s->get<std::int64_t>() <= 1000)
      read = static_cast<std::uint32_t>(s->get<std::int64_t>());
    if (!read) return std::unexpected("scale does not read");
    scale = *read;
  }
  // A scale beyond what the amount type holds cannot be read exactly.
  auto amount = core::Decimal::from_scaled(*unscaled, scale);
  if (!amount) return std::unexpected("scale " + std::to_string(scale) + " is past the decimals read");
  return *amount;
}

}  // namespace

psd2::PageLine parse_transaction(const json& item) {
  psd2::PageLine line = psd2::begin_line(item);
  if (line.unread) return line;
  psd2::Psd2Transaction& t = line.transaction;
  // The two cases end differently in stage_page: an element without "/amount" is skipped and
  // named, while one with an empty amount object gets an amount_error, which stops the run.
  if (!at(item, "/amount"))
    line.unread = "no amount";
  else if (auto amount = tink_amount(item))
    t.amount = *amount;
  else
    line.amount_error = amount.error();
  t.currency = text_at(item, "/amount/currencyCode").value_or("EUR");
  if (auto d = text_at(item, "/descriptions/display"))
    t.description = std::move(*d);
  else
    t.description = text_at(item, "/description").value_or("");
  // Kept as sent; booking_date checks it during staging, where an empty or unreadable date leaves
  // the line out.
  if (auto d = text_at(item, "/dates/booked"))
    t.date = std::move(*d);
  else
    t.date = text_at(item, "/date").value_or("");
  // Needs the amount set above: its sign picks the other party, the payee for -12.50 and the payer
  // for 12.50 or zero.
  t.counterparty_name = text_at(item, t.amount.is_negative() ? "/counterparties/payee/name"
                                                             : "/counterparties/payer/name");
  return line;
}

std::vector<psd2::PageLine> collect_transactions(const json& items) {
  std::vector<psd2::PageLine> out;
  if (!items.is_array()) return out;
  // Elements that are no objects get a line too, so the "#<n>" places given in staging match the
  // provider's order.
  for (const auto& item : items) out.push_back(parse_transaction(item));
  return out;
}

std::vector<FieldSpec> TinkProvider::credential_fields() const {
  return {FieldSpec::text("client_id", "integrations.field.client_id"),
          FieldSpec::password("client_secret", "integrations.field.client_secret")};
}

// Sends no request: it succeeds once read_config finds the credentials and base addresses usable.
std::expected<void, IntegrationError> TinkProvider::test_connection(const SyncContext& ctx) const {
  auto config = read_config(ctx.config, ctx.credentials);
  if (!config) return std::unexpected(config.error());
  return {};
}

std::expected<SyncResult, IntegrationError> TinkProvider::sync(const SyncContext& ctx) const {
  auto config = read_config(ctx.config, ctx.credentials);
  if (!config) return std::unexpected(config.error());
  ProviderClient client("Tink", config->api_base, kRequestLimit);
  return psd2::stage_pages(
      ctx, "tink",
      [&](const psd2::RunConsent& consent,
          const std::optional<std::string>& page_token) -> std::expected<psd2::Page, IntegrationError> {
        std::string target = "/data/v2/transactions?accountIdIn=" + url_encode(consent.bank_id) +
                             "&pageSize=100";
        if (page_token) target += "&pageToken=" + url_encode(*page_token);
        // A failed request ends the run, but pages staged before it are already committed; the
        // next run starts from the first page and counts their lines as duplicates.
        auto body = client.send_json(
            {"GET", "/transactions", target, {{"Authorization", "Bearer " + consent.credential}}, {}});
        if (!body) return std::unexpected(body.error());
        // Without "/transactions" the null value gives an empty page, and its next token is still
        // followed.
        const json* items = at(*body, "/transactions");
        return psd2::Page{collect_transactions(items ? *items : json()),
                          text_at(*body, "/nextPageToken")};
      });
}

}  // namespace korvanta::integrations::tink
