/*
 * Reads a WooCommerce shop's orders into event rows and checks the settings before any request
 * goes out. A sync takes keys, base address and booking config from the context, then walks the
 * order pages: read_order makes a WebshopOrder of an item, order_rows turns it into events, and
 * insert_page stores the page's rows. A ChangeCursor sees the modification times on the way and
 * gives the next run's starting point only once the whole walk has succeeded. test_connection
 * shares the first steps and then asks for a single endpoint.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "integrations/config_records.h"
#include "integrations/webshops/shop_sync.h"

namespace korvanta::integrations::webshops {

namespace {
using json = nlohmann::ordered_json;
}  // namespace

namespace woocommerce {

namespace {

struct Keys {
  std::string key, secret;
};

std::expected<Keys, IntegrationError> credentials(const json& credentials) {
  auto key = required_credential(credentials, "consumer_key");
  if (!key) return std::unexpected(key.error());
  auto secret = required_credential(credentials, "consumer_secret");
  if (!secret) return std::unexpected(secret.error());
  return Keys{std::move(*key), std::move(*secret)};
}

// The scheme must be lower case, and spaces and control characters are refused in the whole text.
// The host part ends at the first /, ? or #, so winkel.nl/shop gives winkel.nl. An @ is refused
// there only, while ? and # are refused anywhere, since an API path appended behind them would not
// be part of the path.
bool is_https_without_user_info(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return !authority.empty() && authority.find('@') == std::string_view::npos &&
         authority.front() != ':' && rest.find_first_of("?#") == std::string_view::npos;
}

// The order per VAT rate: each line's amount under the rate of the tax it carries (none: 0 %),
// each rate's VAT as the order's tax lines total it. Empty when a rate cannot be read.
std::vector<TaxPart> woo_parts(const json& item) {
  const json* tax_lines = member(item, "tax_lines");
  if (tax_lines == nullptr || !tax_lines->is_array()) return {};
  std::vector<std::pair<std::int64_t, core::Decimal>> rates;
  std::vector<TaxPart> parts;
  for (const json& t : *tax_lines) {
    if (!t.is_object()) return {};
    auto id = member(t, "rate_id");
    auto rate = decimal_of(member(t, "rate_percent"));
    // One unreadable rate drops the whole breakdown: partial parts would book the order short,
    // while none at all makes the draft fall back on the order's total and tax.
    if (id == nullptr || !id->is_number_integer() || !rate) return {};
    rates.emplace_back(id->get<std::int64_t>(), *rate);
    // Only the VAT goes in here. The net amounts follow from the lines below, where VAT is passed
    // as zero so that it is not counted twice.
    add_to_part(parts, *rate, core::Decimal{0},
                decimal_text(t, "tax_total") + decimal_text(t, "shipping_tax_total"));
  }
  for (const char* list : {"line_items", "shipping_lines", "fee_lines"}) {
    const json* lines = member(item, list);
    if (lines == nullptr || !lines->is_array()) continue;
    for (const json& l : *lines) {
      if (!l.is_object()) return {};
      core::Decimal rate{0};
      if (const json* taxes = member(l, "taxes"); taxes != nullptr && taxes->is_array())
        for (const json& tax : *taxes) {
          // A tax of zero does not set the rate, so a line that merely lists a rate stays at 0 %.
          // The first tax with an amount decides.
          if (!tax.is_object() || decimal_text(tax, "total").is_zero()) continue;
          const json* id = member(tax, "id");
          auto known = std::find_if(rates.begin(), rates.end(), [&](const auto& r) {
            return id != nullptr && id->is_number_integer() && r.first == id->get<std::int64_t>();
          });
          if (known == rates.end()) return {};
          rate = known->second;
          break;
        }
      add_to_part(parts, rate, decimal_text(l, "total"), core::Decimal{0});
    }
  }
  return parts;
}

}  // namespace

std::optional<WebshopOrder> read_order(const json& item) {
  if (!item.is_object()) return std::nullopt;
  WebshopOrder order;
  auto id = item.find("id");
  if (id == item.end()) return std::nullopt;
  if (id->is_number_integer())
    order.external_id = id->dump();
  else if (id->is_string())
    order.external_id = id->get<std::string>();
  else
    return std::nullopt;
  order.number = text_or(item, "number", order.external_id);
  const json* date = member(item, "date_created_gmt");
  if (date == nullptr) date = member(item, "date_created");
  order.created_at = date != nullptr && date->is_string() ? date->get<std::string>() : "";
  order.status = text_or(item, "status", "");
  order.customer = person(member(item, "billing"));
  order.total = order_amount(item, "total", order);
  order.tax = order_amount(item, "total_tax", order);
  order.parts = woo_parts(item);
  // Counts the lines the parts are added up from; build_order_suggestion allows a cent of rounding
  // for each.
  for (const char* list : {"line_items", "shipping_lines", "fee_lines"})
    if (const json* lines = member(item, list); lines != nullptr && lines->is_array())
      order.line_count += lines->size();
  // The order's answer gives each refund's total only: what it paid back is known where that is
  // the whole order.
  if (const json* refunds = member(item, "refunds"); refunds != nullptr && refunds->is_array())
    for (const json& r : *refunds) {
      if (!r.is_object()) continue;
      const json* rid = member(r, "id");
      if (rid == nullptr || !rid->is_number_integer()) continue;
      auto total = decimal_of(member(r, "total"));
      if (!total) continue;
      ShopRefund refund{rid->dump(), "", *total < core::Decimal{0} ? core::Decimal{0} - *total : *total,
                        false, std::nullopt};
      // Each refund is compared by itself, after its minus sign is gone: 20.00 and 28.40 on an
      // order of 48.40 are both partial, even though together they pay back everything.
      refund.whole = refund.amount == order.total;
      order.refunds.push_back(std::move(refund));
    }
  return order;
}

std::expected<ShopBase, IntegrationError> api_base(const json& config) {
  if (!has_mock(config)) {
    auto url = text_member(config, "shop_url");
    if (!url || url->empty()) return std::unexpected(IntegrationError::config("shop_url missing"));
    if (!is_https_without_user_info(*url))
      return std::unexpected(
          IntegrationError::config("shop_url must be an https address without user name"));
    while (url->ends_with('/')) url->pop_back();
    // The check has made sure of a host, so cutting slashes stopped before those of the scheme.
    // The true marks the shop's own host, which limits connections to public addresses.
    return ShopBase{*url + "/wp-json/wc/v3", true};
  }
  return base_or_mock(config, {});
}

// The receiver splits at the first colon, so a key must not contain one; the secret may.
std::string basic_auth_header(std::string_view key, std::string_view secret) {
  return "Basic " + core::base64_encode(std::string(key) + ":" + std::string(secret));
}

}  // namespace woocommerce

// The field names must stay equal to those credentials() asks for.
std::vector<FieldSpec> WooCommerceProvider::credential_fields() const {
  auto key = FieldSpec::password("consumer_key", "integrations.field.consumer_key");
  key.placeholder = "ck_...";
  auto secret = FieldSpec::password("consumer_secret", "integrations.field.consumer_secret");
  secret.placeholder = "cs_...";
  return {key, secret};
}

std::vector<FieldSpec> WooCommerceProvider::config_fields() const {
  FieldSpec url{"shop_url", "integrations.field.shop_url", {}, "https://mijnwinkel.nl",
                FieldKind::Url, true, {}};
  std::vector<FieldSpec> fields{url};
  for (auto& f : shop_booking_fields()) fields.push_back(std::move(f));
  return fields;
}

std::expected<void, IntegrationError> WooCommerceProvider::test_connection(
    const SyncContext& ctx) const {
  auto keys = woocommerce::credentials(ctx.credentials);
  if (!keys) return std::unexpected(keys.error());
  auto base = woocommerce::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  return check(client_for("WooCommerce", *base), "/system_status",
               {{"Authorization", woocommerce::basic_auth_header(keys->key, keys->secret)}},
               "WooCommerce wees de consumer key/secret af (401)");
}

std::expected<SyncResult, IntegrationError> WooCommerceProvider::sync(const SyncContext& ctx) const {
  auto keys = woocommerce::credentials(ctx.credentials);
  if (!keys) return std::unexpected(keys.error());
  auto base = woocommerce::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  const auto booking = read_config<WebshopBookingConfig>(ctx.integration_id, ctx.config).value;
  const auto client = client_for("WooCommerce", *base);
  const std::vector<std::pair<std::string, std::string>> auth{
      {"Authorization", woocommerce::basic_auth_header(keys->key, keys->secret)}};

  // Orders changed since the last run, oldest first: an order paid since it was first read comes
  // back with its new status. Every page of the run uses the cursor it started with.
  std::string filter;
  // Without a readable cursor, as on a first run, there is no filter and all orders are asked for.
  // The cursor's time is UTC, hence dates_are_gmt.
  if (auto since = cursor_time(ctx.last_cursor))
    filter = "&modified_after=" + url_encode(*since) + "&dates_are_gmt=true";
  // Pages are numbered from 1; the walk's cursor is the next page's number.
  SyncResult result;
  ChangeCursor cursor;
  // Lives outside the lambda because the lambda ignores the cursor it is handed and keeps its own
  // count from one page to the next.
  std::size_t page = 1;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto answer = fetch_page(client, "/orders",
                             "/orders?per_page=100&page=" + std::to_string(page) +
                                 "&orderby=date&order=asc" + filter,
                             auth);
    if (!answer) return std::unexpected(answer.error());
    auto body = parse_json_body(answer->body, "/orders");
    if (!body) return std::unexpected(body.error());
    const std::size_t count = body->is_array() ? body->size() : 0;
    std::vector<EventRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
      const json& item = (*body)[i];
      auto order = woocommerce::read_order(item);
      if (!order) continue;
      if (auto ok = bounded("WooCommerce", *order); !ok) return std::unexpected(ok.error());
      const json* modified = member(item, "date_modified_gmt");
      if (modified == nullptr) modified = member(item, "date_modified");
      std::string changed;
      if (modified != nullptr && modified->is_string()) {
        changed = modified->get<std::string>();
        cursor.see(changed);
      }
      auto order_events = order_rows(ctx, "woocommerce", *order, item, booking, changed);
      if (!order_events) return std::unexpected(order_events.error());
      for (auto& r : *order_events) rows.push_back(std::move(r));
    }
    // Rows are stored after the whole page has been converted, so an error in one order stores
    // nothing of its page.
    if (auto ok = insert_page(ctx, "woocommerce", rows, result); !ok)
      return std::unexpected(ok.error());
    // Compares the items received and not the rows made, so skipped orders do not end the walk
    // early. With exactly 200 orders a third, empty page ends it. The limit must equal the
    // per_page of the request.
    if (count < kShopPageSize) return std::nullopt;
    return std::to_string(++page);
  });
  if (!walked) return std::unexpected(walked.error());
  // An error on any page returns before this, without a new cursor. When no time was seen, a
  // readable previous cursor is kept.
  result.new_cursor = cursor.result(ctx.last_cursor);
  return result;
}

}  // namespace korvanta::integrations::webshops
