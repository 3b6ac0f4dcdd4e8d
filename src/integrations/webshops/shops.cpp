/*
 * Reads orders from a WooCommerce or Shopify shop over HTTP and turns them into event rows with
 * draft bookings for review. A sync checks credentials and base address first, then walks the
 * pages: fetch_page gets one, the shop's read_order maps an object to a WebshopOrder, bounded
 * checks its amounts, order_rows makes its events and insert_page takes the page's rows. The shops
 * differ in paging, address rules and how they state VAT; the record they fill and the steps after
 * it are shared. The new cursor is set after the whole walk, so a failed run yields none.
 */
#include "integrations/webshops/shops.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "integrations/config_records.h"
#include "integrations/payments/events.h"
#include "integrations/provider_amount.h"
#include "integrations/provider_http.h"
#include "integrations/webshops/orders.h"
#include "integrations/webshops/reversals.h"

namespace korvanta::integrations::webshops {

namespace {

using json = nlohmann::ordered_json;

constexpr std::chrono::seconds kTimeLimit{20};
// The WooCommerce target spells this number out as per_page=100 and its walk ends on a page
// shorter than this, so the two must change together.
constexpr std::size_t kPageSize = 100;

// A mock address that is present but empty counts as not configured, so the shop's own address
// applies.
bool has_mock(const json& config) {
  auto mock = text_member(config, "mock_base_url");
  return mock && !mock->empty();
}

// A base address: the loopback test server when configured, else the shop's own.
std::expected<ShopBase, IntegrationError> base_or_mock(const json& config, std::string own) {
  if (has_mock(config)) {
    auto base = provider_base_url(config, own);
    if (!base) return std::unexpected(base.error());
    // The flag is false for the mock address, which makes client_for leave out public_only; a
    // loopback address is not a public one.
    return ShopBase{std::move(*base), false};
  }
  return ShopBase{std::move(own), true};
}

ProviderClient client_for(std::string service, const ShopBase& base) {
  ProviderClient client(std::move(service), base.url, kTimeLimit);
  if (base.configured_host) client.public_only();
  return client;
}

// A connection test: 2xx is success, 401 the refused key, any other status Provider
// "{service} {endpoint} returned {status}".
std::expected<void, IntegrationError> check(const ProviderClient& client, std::string endpoint,
                                            std::vector<std::pair<std::string, std::string>> auth,
                                            std::string refused) {
  // The endpoint is passed twice, as the name used in messages and as the target, because a
  // connection test has no query.
  auto answer = client.exchange({"GET", endpoint, endpoint, std::move(auth), {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) return {};
  // A 401 gets its own error kind with the shop's text, so that refused keys can be told from a
  // shop that answers badly.
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(std::move(refused)));
  return std::unexpected(IntegrationError::provider(client.service() + " " + endpoint +
                                                    " returned " + status_text(answer->status)));
}

// A page of orders: a status outside 2xx names the endpoint and status only.
std::expected<ProviderAnswer, IntegrationError> fetch_page(
    const ProviderClient& client, std::string endpoint, std::string target,
    std::vector<std::pair<std::string, std::string>> auth) {
  // Endpoint and target are separate here: the target carries the query with filters and page
  // token, while error messages use the bare endpoint.
  auto answer = client.exchange({"GET", endpoint, std::move(target), std::move(auth), {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(IntegrationError::provider(client.service() + " " + endpoint +
                                                      " returned " + status_text(answer->status)));
  return answer;
}

// The events of one order: its own, once per status, and one per refund it lists
// (`order.refund`, under the refund's own id). An order has one sale whatever statuses it is
// read in: the first read of it as paid (paid, processing, completed, fulfilled), or as paid and
// refunded in part or in whole, drafts it, unless a row of the order carries one already. A paid
// status carries the sale itself; a refunded one stores it on `order.sale` and keeps its own row
// for the refund. A refunded order that lists no refunds gets the reversal of the whole sale,
// and each listed refund its own draft, each where the order has a sale. A failed read is an
// error: nothing of the order is stored without the drafts it needs.
std::expected<std::vector<EventRow>, IntegrationError> order_rows(
    const SyncContext& ctx, std::string_view provider, const WebshopOrder& order,
    const json& item, const WebshopBookingConfig& booking, std::string_view changed_at) {
  std::vector<EventRow> rows;
  // The event type holds the status, such as "order.processing", so the same order read later as
  // "completed" gives a different event under the same id.
  EventRow row{order.external_id, "order." + order.status, {}, {}, {}, {}, {}, {}, {}, {}, false};
  row.payload = item.dump(-1, ' ', false, json::error_handler_t::replace);
  // Keeps the day of a timestamp: "2024-03-05T10:11:12" becomes "2024-03-05". A text shorter than
  // ten characters gives an empty date.
  const std::string changed = changed_at.size() >= 10 ? std::string(changed_at.substr(0, 10)) : "";
  // Remembers a sale drafted in this call. Its row has not been handed to insert_page yet, so
  // reversal_draft gets the booking passed in directly.
  std::optional<SuggestedBooking> drafted_sale;
  std::optional<EventRow> sale_row;
  const bool refunded = is_refunded_status(order.status);
  // An order in another status, such as one still unpaid, skips the lookup and gets its plain
  // status row without a sale draft.
  if (is_paid_status(order.status) || refunded) {
    // The optional view points into the context's own string, which outlives this call.
    const std::optional<std::string_view> mark =
        ctx.account_mark ? std::optional<std::string_view>(*ctx.account_mark) : std::nullopt;
    auto existing =
        order_sale(ctx.pool, {ctx.company_id, provider, order.external_id, ctx.integration_id, mark, ""});
    if (!existing) return std::unexpected(existing.error());
    // An order drafted when it was "processing" has a sale by the time it is read as "completed",
    // so the second read adds a row without a suggestion and the sale is not booked twice.
    if (!*existing) {
      auto sale = build_order_suggestion(ctx.pool, ctx.company_id, order, booking);
      if (!sale) return std::unexpected(sale.error());
      // The target refers either to the new sale row or to the status row. For a refunded order
      // the status row must stay free, since the reversal below may need its suggestion field.
      EventRow& target = refunded ? sale_row.emplace(EventRow{order.external_id, std::string(kSaleEvent),
                                                              row.payload, {}, {}, {}, {}, {}, {}, {}, false})
                                  : row;
      target.suggestion = suggestion_to_json(*sale);
      target.status = "pending_review";
      target.sale = true;
      drafted_sale = std::move(*sale);
    }
  }
  // Applies to the full status only. With refunds listed, the loop below drafts them one by one,
  // and a reversal of the whole order here as well would count the money twice.
  if (order.status == "refunded" && order.refunds.empty()) {
    // The order's own id stands in for a refund id, its total for the amount and the day of the
    // last change for the date.
    ShopRefund whole{order.external_id, changed, order.total, true, std::nullopt};
    auto draft = reversal_draft(ctx.pool, ctx.integration_id, ctx.company_id, order, whole,
                                booking, drafted_sale);
    if (!draft) return std::unexpected(draft.error());
    // No draft is a valid outcome: the row is then stored without a suggestion and its status is
    // left as it was.
    if (*draft) {
      row.suggestion = suggestion_to_json(**draft);
      row.status = "pending_review";
    }
  }
  // The sale goes in front of the status and refund rows, so the booking comes before what
  // reverses it.
  if (sale_row) rows.push_back(std::move(*sale_row));
  rows.push_back(std::move(row));
  for (const ShopRefund& r : order.refunds) {
    // The status row has been moved from, so its payload is copied from the last row in the list.
    // That stays right in later rounds, because the refund rows carry the same order payload.
    EventRow refund{r.id, std::string(kRefundEvent), rows.back().payload, {}, {}, {}, {}, {}, {}, {}, false};
    // The order is const, so a copy takes the fallback date. WooCommerce refunds are read without
    // a date and get the day the order last changed; Shopify refunds keep their created_at when it
    // is given.
    ShopRefund dated = r;
    if (dated.date.empty()) dated.date = changed;
    auto draft = reversal_draft(ctx.pool, ctx.integration_id, ctx.company_id, order, dated,
                                booking, drafted_sale);
    if (!draft) return std::unexpected(draft.error());
    if (*draft) {
      refund.suggestion = suggestion_to_json(**draft);
      refund.status = "pending_review";
    }
    rows.push_back(std::move(refund));
  }
  return rows;
}

// Every amount of an order as read, held to the one bound on amounts: past it the run stops
// with a provider error naming the order (or its refund), before anything of it is drafted.
std::expected<void, IntegrationError> bounded(std::string_view shop, const WebshopOrder& order) {
  // The order number is in the name so that the error points to one order in the shop.
  const std::string name = std::string(shop) + " order " + order.number;
  // Totals and the split per rate are both checked, because the parts come from separate fields of
  // the answer and could be out of bounds while the total is not.
  std::vector<core::Decimal> amounts{order.total, order.tax};
  for (const auto& p : order.parts) amounts.insert(amounts.end(), {p.net, p.tax});
  for (const auto& a : amounts)
    if (auto ok = bounded_provider_amount(a, order.number, name); !ok) return std::unexpected(ok.error());
  for (const auto& r : order.refunds) {
    const std::string refund = std::string(shop) + " refund " + r.id + " of order " + order.number;
    std::vector<core::Decimal> paid_back{r.amount};
    // A refund without a readable split has no parts, and then its amount alone is checked.
    if (r.parts)
      for (const auto& p : *r.parts) paid_back.insert(paid_back.end(), {p.net, p.tax});
    for (const auto& a : paid_back)
      if (auto ok = bounded_provider_amount(a, r.id, refund); !ok) return std::unexpected(ok.error());
  }
  return {};
}

// A decimal given as a text or a number; none otherwise.
std::optional<core::Decimal> decimal_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  std::string text;
  if (value->is_string()) text = value->get<std::string>();
  else if (value->is_number()) text = value->dump();
  else return std::nullopt;
  // Plain notation is tried first. The second parser is needed for numbers that the JSON library
  // writes with an exponent: 0.00001 is dumped as "1e-05".
  auto d = core::Decimal::parse(text);
  if (!d) d = core::Decimal::parse_scientific(text);
  return d ? std::optional(*d) : std::nullopt;
}

// A member of another type counts as absent: a number 42 under this name gives the fallback, not
// "42".
std::string text_or(const json& item, const char* name, std::string fallback) {
  auto it = item.find(name);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// "{first} {last}" trimmed; none when that is empty.
std::optional<std::string> person(const json* names) {
  if (names == nullptr || !names->is_object()) return std::nullopt;
  // With one name missing a space is left at one end, which the trimming below removes: an empty
  // first name and "Jansen" give "Jansen".
  std::string full = text_or(*names, "first_name", "") + " " + text_or(*names, "last_name", "");
  auto first = full.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  auto last = full.find_last_not_of(" \t\r\n");
  return full.substr(first, last - first + 1);
}

// The pointer refers into the item, so it lasts as long as the item is neither changed nor
// destroyed. A member that holds JSON null gives a pointer to that null, not nullptr, which is why
// callers also test the type.
const json* member(const json& item, const char* name) {
  auto it = item.find(name);
  return it == item.end() ? nullptr : &*it;
}

}  // namespace

// ---- WooCommerce -------------------------------------------------------------------------

namespace woocommerce {

namespace {

struct Keys {
  std::string key, secret;
};

// The consumer key is checked first, so when both are missing the error is about the key.
std::expected<Keys, IntegrationError> credentials(const json& credentials) {
  auto key = required_credential(credentials, "consumer_key");
  if (!key) return std::unexpected(key.error());
  auto secret = required_credential(credentials, "consumer_secret");
  if (!secret) return std::unexpected(secret.error());
  return Keys{std::move(*key), std::move(*secret)};
}

// Spaces, control characters and DEL are refused anywhere in the address. The scheme must be in
// lower case, the host part must not be empty, hold an "@" or begin with a port, and a query or
// fragment is refused because api_base appends a path to the text.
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
  // Without a list of tax lines there is no split at all. An empty list is different: it goes on,
  // and untaxed lines are gathered under 0 %.
  if (tax_lines == nullptr || !tax_lines->is_array()) return {};
  // Order lines name their tax by rate id and not by percentage, so the ids are collected here
  // first and looked up in the second pass.
  std::vector<std::pair<std::int64_t, core::Decimal>> rates;
  std::vector<TaxPart> parts;
  for (const json& t : *tax_lines) {
    if (!t.is_object()) return {};
    auto id = member(t, "rate_id");
    auto rate = decimal_of(member(t, "rate_percent"));
    if (id == nullptr || !id->is_number_integer() || !rate) return {};
    rates.emplace_back(id->get<std::int64_t>(), *rate);
    // Tax comes from the order's tax lines and net amounts from the second pass. Goods of 100.00
    // and shipping of 5.00 at 21 % with tax_total 21.00 and shipping_tax_total 1.05 give one part
    // of net 105.00 and tax 22.05.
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
          // A tax entry with a zero amount does not set the rate; the first one with an amount
          // does, and the search stops there.
          if (!tax.is_object() || decimal_text(tax, "total").is_zero()) continue;
          const json* id = member(tax, "id");
          auto known = std::find_if(rates.begin(), rates.end(), [&](const auto& r) {
            return id != nullptr && id->is_number_integer() && r.first == id->get<std::int64_t>();
          });
          // An id that the order's tax lines do not list makes the whole split empty, rather than
          // putting the line under a wrong rate.
          if (known == rates.end()) return {};
          rate = known->second;
          break;
        }
      // The tax is passed as zero because the first pass has already counted it; adding the line's
      // own tax would double it.
      add_to_part(parts, rate, decimal_text(l, "total"), core::Decimal{0});
    }
  }
  return parts;
}

// The order record of one order object; none without a usable id.
std::optional<WebshopOrder> read_order(const json& item) {
  if (!item.is_object()) return std::nullopt;
  WebshopOrder order;
  auto id = item.find("id");
  if (id == item.end()) return std::nullopt;
  // The id may be a number or a text and ends up as text either way: 1234 and "1234" both give
  // "1234".
  if (id->is_number_integer())
    order.external_id = id->dump();
  else if (id->is_string())
    order.external_id = id->get<std::string>();
  else
    return std::nullopt;
  // An order without a number in text form is shown under its id.
  order.number = text_or(item, "number", order.external_id);
  const json* date = member(item, "date_created_gmt");
  if (date == nullptr) date = member(item, "date_created");
  order.created_at = date != nullptr && date->is_string() ? date->get<std::string>() : "";
  // Kept as the shop writes it: order_rows puts it in the event type and decides by it whether a
  // sale or a reversal is due.
  order.status = text_or(item, "status", "");
  order.customer = person(member(item, "billing"));
  order.total = decimal_text(item, "total");
  order.tax = decimal_text(item, "total_tax");
  order.parts = woo_parts(item);
  for (const char* list : {"line_items", "shipping_lines", "fee_lines"})
    if (const json* lines = member(item, list); lines != nullptr && lines->is_array())
      order.line_count += lines->size();
  // The order's answer gives each refund's total only: what it paid back is known where that is
  // the whole order.
  if (const json* refunds = member(item, "refunds"); refunds != nullptr && refunds->is_array())
    for (const json& r : *refunds) {
      // An entry without an integer id or a readable total is passed over, and the rest of the
      // order is still used.
      if (!r.is_object()) continue;
      const json* rid = member(r, "id");
      if (rid == nullptr || !rid->is_number_integer()) continue;
      auto total = decimal_of(member(r, "total"));
      if (!total) continue;
      // The sign is dropped, so a total of -10.00 is stored as a refund of 10.00. The date stays
      // empty for order_rows to fill.
      ShopRefund refund{rid->dump(), "", *total < core::Decimal{0} ? core::Decimal{0} - *total : *total,
                        false, std::nullopt};
      // For an order of 50.00, one refund of 50.00 is whole, while two refunds of 25.00 are each
      // partial.
      refund.whole = refund.amount == order.total;
      order.refunds.push_back(std::move(refund));
    }
  return order;
}

}  // namespace

std::expected<ShopBase, IntegrationError> api_base(const json& config) {
  if (!has_mock(config)) {
    auto url = text_member(config, "shop_url");
    if (!url || url->empty()) return std::unexpected(IntegrationError::config("shop_url missing"));
    // The check demands a host, so stripping the trailing slashes afterwards cannot eat into the
    // scheme. An address ending in "/winkel/" leads to "/winkel/wp-json/wc/v3".
    if (!is_https_without_user_info(*url))
      return std::unexpected(
          IntegrationError::config("shop_url must be an https address without user name"));
    while (url->ends_with('/')) url->pop_back();
    return ShopBase{*url + "/wp-json/wc/v3", true};
  }
  // A mock address is set at this point, so base_or_mock takes its first branch and the shop_url
  // is not needed.
  return base_or_mock(config, {});
}

// HTTP Basic form: key and secret joined by a colon, then base64. Key "a" and secret "b" give
// "Basic YTpi".
std::string basic_auth_header(std::string_view key, std::string_view secret) {
  return "Basic " + core::base64_encode(std::string(key) + ":" + std::string(secret));
}

}  // namespace woocommerce

// The field names must stay equal to those that woocommerce::credentials asks for, or saved values
// are not found.
std::vector<FieldSpec> WooCommerceProvider::credential_fields() const {
  auto key = FieldSpec::password("consumer_key", "integrations.field.consumer_key");
  key.placeholder = "ck_...";
  auto secret = FieldSpec::password("consumer_secret", "integrations.field.consumer_secret");
  secret.placeholder = "cs_...";
  return {key, secret};
}

namespace {
// Both shops ask for the same three accounts and append them after their own address field, so a
// change here shows in both forms.
std::vector<FieldSpec> booking_fields() {
  auto bank = FieldSpec::account("bank_webshop_account_id", "integrations.field.bank_webshop_account");
  bank.help_key = "integrations.help.bank_webshop_account";
  auto revenue = FieldSpec::account("default_revenue_account_id",
                                    "integrations.field.default_revenue_account");
  revenue.help_key = "integrations.help.default_revenue_account";
  auto vat = FieldSpec::account("vat_account_id", "integrations.field.vat_account");
  vat.help_key = "integrations.help.vat_account";
  return {bank, revenue, vat};
}
}  // namespace

std::vector<FieldSpec> WooCommerceProvider::config_fields() const {
  FieldSpec url{"shop_url", "integrations.field.shop_url", {}, "https://mijnwinkel.nl",
                FieldKind::Url, true, {}};
  std::vector<FieldSpec> fields{url};
  // The list is a temporary that lives until the loop ends, so its fields can be moved out.
  for (auto& f : booking_fields()) fields.push_back(std::move(f));
  return fields;
}

std::expected<void, IntegrationError> WooCommerceProvider::test_connection(
    const SyncContext& ctx) const {
  // Credentials and address are checked before the client is built, so a missing setting is
  // reported without a request being sent.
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
  // Without a usable earlier cursor the filter stays empty and the run reads all orders from the
  // first page on.
  if (auto since = cursor_time(ctx.last_cursor))
    filter = "&modified_after=" + url_encode(*since) + "&dates_are_gmt=true";
  // Pages are numbered from 1; the walk's cursor is the next page's number.
  SyncResult result;
  // Collects the change times seen during the run. The requests keep using the filter built above,
  // so the result set does not shift with the orders that were just read.
  ChangeCursor cursor;
  std::size_t page = 1;
  // The callback ignores the token it is given and counts in the captured page number; it returns
  // the next number as token, or none to stop.
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    auto answer = fetch_page(client, "/orders",
                             "/orders?per_page=100&page=" + std::to_string(page) +
                                 "&orderby=date&order=asc" + filter,
                             auth);
    if (!answer) return std::unexpected(answer.error());
    auto body = parse_json_body(answer->body);
    if (!body) return std::unexpected(body.error());
    // Counts the entries in the answer, including those skipped below as unreadable, so that a
    // skipped order does not make a full page look like the last one.
    const std::size_t count = body->is_array() ? body->size() : 0;
    std::vector<EventRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
      const json& item = (*body)[i];
      auto order = woocommerce::read_order(item);
      if (!order) continue;
      // Comes before order_rows, so that an amount out of bounds ends the run before a booking is
      // built from it.
      if (auto ok = bounded("WooCommerce", *order); !ok) return std::unexpected(ok.error());
      // The GMT time is preferred, since the filter of the next run is sent with
      // dates_are_gmt=true.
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
    // Rows are handed over per page, after all orders of that page have been worked out; an error
    // in one of them means none of the page's rows get here.
    if (auto ok = insert_page(ctx, "woocommerce", rows, result); !ok)
      return std::unexpected(ok.error());
    // With 230 orders the pages hold 100, 100 and 30, and the third ends the walk. With exactly
    // 200 a third, empty page is fetched to find the end.
    if (count < kPageSize) return std::nullopt;
    return std::to_string(++page);
  });
  if (!walked) return std::unexpected(walked.error());
  // Reached only when the walk had no error; after a failure the caller gets no new cursor to
  // continue from.
  result.new_cursor = cursor.result(ctx.last_cursor);
  return result;
}

// ---- Shopify ----------------------------------------------------------------------------

namespace shopify {

namespace {

// The version is part of the request path, and the field names read below belong to its order
// format.
constexpr std::string_view kApiVersion = "2024-07";
constexpr std::string_view kShopSuffix = ".myshopify.com";

std::string strip_domain(std::string domain) {
  for (std::string_view prefix : {"https://", "http://"})
    while (std::string_view(domain).starts_with(prefix)) domain.erase(0, prefix.size());
  while (domain.ends_with('/')) domain.pop_back();
  return domain;
}

// One label under the shops' own domain: "winkel.myshopify.com".
bool is_shop_domain(std::string_view domain) {
  // The suffix test must come first: it guarantees that the subtraction of sizes cannot go below
  // zero. A further dot, as in "a.b.myshopify.com", leaves "a.b", which is not one label.
  return domain.ends_with(kShopSuffix) &&
         is_dns_label(domain.substr(0, domain.size() - kShopSuffix.size()));
}

// Allows tabs and printable ASCII. Bytes from 0x80 up fail whether char is signed or not, since
// they are then negative or above 0x7E.
bool usable_link(std::string_view header) {
  for (char c : header)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// Returns a view into the text it was given, so that text must outlive the result; a blank text
// gives an empty view.
std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The rate (percent) of the first tax line with an amount; 0 without one, none when unreadable.
std::optional<core::Decimal> shopify_rate(const json& line) {
  const json* taxes = member(line, "tax_lines");
  if (taxes == nullptr || !taxes->is_array()) return core::Decimal{0};
  for (const json& t : *taxes) {
    if (!t.is_object()) return std::nullopt;
    auto price = decimal_of(member(t, "price"));
    // A tax line with a zero or unreadable price is passed over, as it does not show which rate
    // the line was really taxed at.
    if (!price || price->is_zero()) continue;
    auto rate = decimal_of(member(t, "rate"));
    if (!rate) return std::nullopt;
    // Shopify gives the rate as a fraction, so 0.21 becomes 21. Normalizing gives the same form as
    // in shopify_parts, where the order's own tax lines are read.
    return (*rate * core::Decimal{100}).normalized();
  }
  return core::Decimal{0};
}

// The discounts allocated to a line; none when one cannot be read.
std::optional<core::Decimal> allocated_discounts(const json& line) {
  core::Decimal sum{0};
  const json* list = member(line, "discount_allocations");
  // A missing or null list means no discount, which differs from a list that cannot be read: that
  // gives none and makes the caller drop its split.
  if (list == nullptr || list->is_null()) return sum;
  if (!list->is_array()) return std::nullopt;
  for (const json& d : *list) {
    auto amount = d.is_object() ? decimal_of(member(d, "amount")) : std::nullopt;
    if (!amount) return std::nullopt;
    sum += *amount;
  }
  return sum;
}

// Without a readable flag the prices are taken as excluding tax.
bool taxes_included(const json& item) {
  const json* included = member(item, "taxes_included");
  return included != nullptr && included->is_boolean() && included->get<bool>();
}

// Refunds give their amounts as JSON numbers, which drop trailing zeros: written to the cent.
core::Decimal cents(const core::Decimal& d) { return d.rescale(2).value_or(d); }

// What one refund paid back per rate: its lines' subtotals (less their tax where prices include
// it) at their line's rate with their tax, and shipping refunded at the rate of the order's
// shipping. None where a line or rate does not read, or the refund itemises nothing.
std::optional<std::vector<TaxPart>> refund_parts(const json& item, const json& refund) {
  // Where prices include tax, a refunded line with subtotal 121.00, tax 21.00 and rate 0.21 gives
  // net 100.00 and tax 21.00 under 21 %. Where they do not, the subtotal is the net amount as it
  // stands.
  const bool gross = taxes_included(item);
  std::vector<TaxPart> parts;
  if (const json* lines = member(refund, "refund_line_items"); lines != nullptr && lines->is_array())
    for (const json& l : *lines) {
      if (!l.is_object()) return std::nullopt;
      // The refund line carries a copy of the order line it refunds, and the rate is read from
      // there.
      const json* sold = member(l, "line_item");
      auto rate = sold != nullptr && sold->is_object() ? shopify_rate(*sold) : std::nullopt;
      auto subtotal = decimal_of(member(l, "subtotal"));
      auto tax = decimal_of(member(l, "total_tax"));
      if (!rate || !subtotal || !tax) return std::nullopt;
      add_to_part(parts, *rate, cents(gross ? *subtotal - *tax : *subtotal), cents(*tax));
    }
  if (const json* adjustments = member(refund, "order_adjustments");
      adjustments != nullptr && adjustments->is_array())
    for (const json& a : *adjustments) {
      // Other kinds of adjustment are left out of the split.
      if (!a.is_object() || text_or(a, "kind", "") != "shipping_refund") continue;
      // The adjustment itself has no rate, so the order's first shipping line supplies it; without
      // such a line the whole split is given up.
      const json* shipping = member(item, "shipping_lines");
      if (shipping == nullptr || !shipping->is_array() || shipping->empty() ||
          !(*shipping)[0].is_object())
        return std::nullopt;
      auto rate = shopify_rate((*shipping)[0]);
      auto amount = decimal_of(member(a, "amount"));
      auto tax = decimal_of(member(a, "tax_amount"));
      if (!rate || !amount || !tax) return std::nullopt;
      // Adjustments are negative: what the order is lowered by.
      add_to_part(parts, *rate, cents(core::Decimal{0} - *amount), cents(core::Decimal{0} - *tax));
    }
  // An empty split is returned as none, so that callers need to test only whether there are parts.
  if (parts.empty()) return std::nullopt;
  return parts;
}

// The refunds the order lists; the amount is what its successful refund transactions paid,
// else what its parts add up to.
std::vector<ShopRefund> shopify_refunds(const json& item) {
  std::vector<ShopRefund> out;
  const json* refunds = member(item, "refunds");
  if (refunds == nullptr || !refunds->is_array()) return out;
  for (const json& r : *refunds) {
    if (!r.is_object()) continue;
    const json* rid = member(r, "id");
    if (rid == nullptr || !rid->is_number_integer()) continue;
    // The refund starts at zero and is never marked whole here, unlike in the WooCommerce reader;
    // what it paid back is described by its parts.
    ShopRefund refund{rid->dump(), text_or(r, "created_at", ""), core::Decimal{0}, false,
                      refund_parts(item, r)};
    // A flag is used rather than a test for zero, so that a successful transaction of 0.00 still
    // counts as the answer and the parts are not added up instead.
    bool paid = false;
    if (const json* transactions = member(r, "transactions");
        transactions != nullptr && transactions->is_array())
      for (const json& t : *transactions)
        if (t.is_object() && text_or(t, "kind", "") == "refund" && text_or(t, "status", "") == "success")
          if (auto amount = decimal_of(member(t, "amount"))) {
            refund.amount += *amount;
            paid = true;
          }
    // With no successful transaction, a part of net 100.00 and tax 21.00 gives 121.00. If there
    // are no parts either, the amount stays zero.
    if (!paid && refund.parts)
      for (const auto& p : *refund.parts) refund.amount += p.net + p.tax;
    out.push_back(std::move(refund));
  }
  return out;
}

// The order per VAT rate: each line's amount (without the VAT where prices include it) under
// its rate, each rate's VAT as the order's tax lines total it. Empty when a rate cannot be read.
std::vector<TaxPart> shopify_parts(const json& item) {
  const json* tax_lines = member(item, "tax_lines");
  if (tax_lines == nullptr || !tax_lines->is_array()) return {};
  const bool gross = taxes_included(item);
  std::vector<TaxPart> parts;
  for (const json& t : *tax_lines) {
    if (!t.is_object()) return {};
    auto rate = decimal_of(member(t, "rate"));
    auto price = decimal_of(member(t, "price"));
    if (!rate || !price) return {};
    // Tax is booked under the rate here with net zero; the loop below adds the net amounts under
    // the same rates.
    add_to_part(parts, (*rate * core::Decimal{100}).normalized(), core::Decimal{0}, *price);
  }
  for (const char* list : {"line_items", "shipping_lines"}) {
    const json* lines = member(item, list);
    if (lines == nullptr || !lines->is_array()) continue;
    for (const json& l : *lines) {
      if (!l.is_object()) return {};
      auto rate = shopify_rate(l);
      auto price = decimal_of(member(l, "price"));
      if (!rate || !price) return {};
      // With tax included, price 60.50, quantity 2, discounts 12.10 and tax 18.90: 121.00 less
      // 12.10 is 108.90, less 18.90 leaves 90.00 net under 21 %.
      core::Decimal amount = *price;
      // A line without an integer quantity counts its price once, which is what shipping lines
      // need.
      if (const json* q = member(l, "quantity"); q != nullptr && q->is_number_integer())
        amount = amount * core::Decimal{q->get<std::int64_t>()};
      // Every discount the line took, its own and its share of the order's, is allocated to it;
      // `total_discount` repeats some of them and is not read.
      auto discounts = allocated_discounts(l);
      if (!discounts) return {};
      amount -= *discounts;
      // Where prices exclude tax, nothing is taken off, since the amount is already net.
      if (gross)
        if (const json* taxes = member(l, "tax_lines"); taxes != nullptr && taxes->is_array())
          for (const json& t : *taxes)
            amount -= decimal_of(t.is_object() ? member(t, "price") : nullptr).value_or(core::Decimal{0});
      add_to_part(parts, *rate, amount, core::Decimal{0});
    }
  }
  return parts;
}

std::optional<WebshopOrder> read_order(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto id = item.find("id");
  if (id == item.end() || !id->is_number_integer()) return std::nullopt;
  // The JSON library stores large positive integers as unsigned; above INT64_MAX the conversion
  // below would wrap to a negative id, so such an order is refused.
  if (id->is_number_unsigned() &&
      id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  WebshopOrder order;
  order.external_id = std::to_string(id->get<std::int64_t>());
  // The shop's own name for the order comes first, such as "#1001"; otherwise order_number 1001 is
  // written in that same form, and the id is the last resort.
  if (auto name = item.find("name"); name != item.end() && name->is_string())
    order.number = name->get<std::string>();
  else if (auto n = item.find("order_number");
           n != item.end() && n->is_number_integer() &&
           !(n->is_number_unsigned() && n->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    order.number = "#" + std::to_string(n->get<std::int64_t>());
  else
    order.number = order.external_id;
  order.created_at = text_or(item, "created_at", "");
  order.total = decimal_text(item, "total_price");
  order.tax = decimal_text(item, "total_tax");
  // The payment status is what decides about bookings, so this field fills the order's status.
  order.status = text_or(item, "financial_status", "");
  order.customer = person(member(item, "customer"));
  order.parts = shopify_parts(item);
  for (const char* list : {"line_items", "shipping_lines"})
    if (const json* lines = member(item, list); lines != nullptr && lines->is_array())
      order.line_count += lines->size();
  order.refunds = shopify_refunds(item);
  return order;
}

}  // namespace

std::expected<ShopBase, IntegrationError> api_base(const json& config) {
  if (!has_mock(config)) {
    auto domain = text_member(config, "shop_domain");
    if (!domain || domain->empty())
      return std::unexpected(IntegrationError::config("shop_domain missing"));
    // The domain is cleaned before the check, so what is_shop_domain approves is exactly the host
    // that goes into the address.
    std::string host = strip_domain(std::move(*domain));
    if (!is_shop_domain(host))
      return std::unexpected(
          IntegrationError::config("shop_domain must be a shop domain under .myshopify.com"));
    return ShopBase{"https://" + host + "/admin/api/" + std::string(kApiVersion), true};
  }
  return base_or_mock(config, {});
}

// Reads the page token from a Link header. From a part with rel="next" whose address ends in
// "?limit=100&page_info=abc" it returns "abc"; a part for the previous page is skipped.
std::optional<std::string> next_page_info(std::string_view link) {
  while (!link.empty()) {
    auto comma = link.find(',');
    std::string_view part = trim(link.substr(0, comma));
    // The rest of the header is set aside before any continue, so each round shortens it and the
    // loop ends.
    link = comma == std::string_view::npos ? std::string_view{} : link.substr(comma + 1);
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    auto open = part.find('<');
    auto close = part.find('>');
    // A next link without a well-formed address in angle brackets ends the paging, as does one
    // without a query.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
      return std::nullopt;
    std::string_view address = part.substr(open + 1, close - open - 1);
    auto q = address.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = address.substr(q + 1);
    while (true) {
      auto amp = query.find('&');
      std::string_view piece = query.substr(0, amp);
      // The name must stand at the start of a parameter, so one that merely ends in page_info is
      // not taken. The number 10 is the length of "page_info=".
      if (piece.starts_with("page_info=")) return std::string(piece.substr(10));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return std::nullopt;
}

}  // namespace shopify

// Gives other code the same readers the syncs use, chosen by the provider names passed to
// order_rows and insert_page; an unknown name gives none.
std::optional<WebshopOrder> read_order(std::string_view provider, const json& item) {
  if (provider == "woocommerce") return woocommerce::read_order(item);
  if (provider == "shopify") return shopify::read_order(item);
  return std::nullopt;
}

std::vector<FieldSpec> ShopifyProvider::credential_fields() const {
  // The name must match the one that test_connection and sync pass to required_credential.
  auto token = FieldSpec::password("access_token", "integrations.field.access_token");
  token.placeholder = "shpat_...";
  return {token};
}

std::vector<FieldSpec> ShopifyProvider::config_fields() const {
  auto domain = FieldSpec::text("shop_domain", "integrations.field.shop_domain");
  domain.help_key = "integrations.help.shopify_shop_domain";
  domain.placeholder = "mijnwinkel.myshopify.com";
  std::vector<FieldSpec> fields{domain};
  for (auto& f : booking_fields()) fields.push_back(std::move(f));
  return fields;
}

std::expected<void, IntegrationError> ShopifyProvider::test_connection(const SyncContext& ctx) const {
  auto token = required_credential(ctx.credentials, "access_token");
  if (!token) return std::unexpected(token.error());
  auto base = shopify::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  return check(client_for("Shopify", *base), "/shop.json", {{"X-Shopify-Access-Token", *token}},
               "Shopify wees het access-token af (401)");
}

std::expected<SyncResult, IntegrationError> ShopifyProvider::sync(const SyncContext& ctx) const {
  auto token = required_credential(ctx.credentials, "access_token");
  if (!token) return std::unexpected(token.error());
  auto base = shopify::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  const auto booking = read_config<WebshopBookingConfig>(ctx.integration_id, ctx.config).value;
  const auto client = client_for("Shopify", *base);
  const std::vector<std::pair<std::string, std::string>> auth{{"X-Shopify-Access-Token", *token}};

  // Orders updated since the last run; later pages follow the next link's token only, always on
  // the configured base whatever host the header names.
  std::string target = "/orders.json?limit=100&status=any";
  // The filter belongs to the first request only. Later requests replace the whole target, because
  // Shopify's page token already stands for the filters and may not be combined with them.
  if (auto since = cursor_time(ctx.last_cursor)) target += "&updated_at_min=" + url_encode(*since);
  // The walk's cursor is the next link's page token.
  SyncResult result;
  ChangeCursor cursor;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& page_info)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    // The first call gets no token and uses the target built above.
    if (page_info) target = "/orders.json?limit=100&page_info=" + url_encode(*page_info);
    auto answer = fetch_page(client, "/orders.json", target, auth);
    if (!answer) return std::unexpected(answer.error());
    auto body = parse_json_body(answer->body);
    if (!body) return std::unexpected(body.error());
    const json* orders = body->is_object() ? member(*body, "orders") : nullptr;
    // An answer without orders ends the walk; what was seen on earlier pages still counts for the
    // cursor.
    if (orders == nullptr || !orders->is_array() || orders->empty()) return std::nullopt;
    std::vector<EventRow> rows;
    for (const json& item : *orders) {
      auto order = shopify::read_order(item);
      if (!order) continue;
      if (auto ok = bounded("Shopify", *order); !ok) return std::unexpected(ok.error());
      std::string changed;
      // The change time moves the cursor and also serves as fallback date for the order's
      // reversals; without it the date stays empty.
      if (auto updated = member(item, "updated_at"); updated != nullptr && updated->is_string()) {
        changed = updated->get<std::string>();
        cursor.see(changed);
      }
      auto order_events = order_rows(ctx, "shopify", *order, item, booking, changed);
      if (!order_events) return std::unexpected(order_events.error());
      for (auto& r : *order_events) rows.push_back(std::move(r));
    }
    // The page's rows are handed over before the link is looked at, so a missing or unusable link
    // ends the walk without losing them.
    if (auto ok = insert_page(ctx, "shopify", rows, result); !ok) return std::unexpected(ok.error());
    if (!answer->link || !shopify::usable_link(*answer->link)) return std::nullopt;
    return shopify::next_page_info(*answer->link);
  });
  if (!walked) return std::unexpected(walked.error());
  // As with WooCommerce, an error in any page returns before this point and leaves no new cursor.
  result.new_cursor = cursor.result(ctx.last_cursor);
  return result;
}

}  // namespace korvanta::integrations::webshops
