/*
 * Reads a Shopify shop's orders page by page and stores each order's events with the drafts of its
 * sale and refunds. Both the sync and the connection test first take the access token and a base
 * address, so a bad setting ends them before a request is sent. For each page, an order object
 * becomes a WebshopOrder split per VAT rate, is checked by bounded, is turned into rows by
 * order_rows, and the page's rows are inserted together. The Link header then supplies the token
 * of the next page. The new cursor is set only after the whole walk has succeeded, so a failed run
 * does not move it.
 */
#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/webshops/shop_sync.h"

namespace korvanta::integrations::webshops {

namespace {
using json = nlohmann::ordered_json;
}  // namespace

namespace shopify {

namespace {

// Part of the path of requests to the shop's own address. The readers below depend on the member
// names and signs of this version's answers, so a change here has to be checked against them.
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
  // The suffix test must come first: on a text shorter than the suffix, the subtraction in the
  // second half would wrap round to a huge length.
  return domain.ends_with(kShopSuffix) &&
         is_dns_label(domain.substr(0, domain.size() - kShopSuffix.size()));
}

// Accepts printable ASCII and tabs only. Bytes above 0x7E fail whether char is signed or not,
// since they are then either negative or too large. A header that fails ends the walk as if there
// were no next page.
bool usable_link(std::string_view header) {
  for (char c : header)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t");
  // Once one character that is not blank is found, the search from the end must find one too, so
  // the length below cannot wrap.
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
    // A tax line of 0 says nothing about the rate charged, so the search goes on to the next one.
    // A line with only such entries ends at rate 0.
    if (!price || price->is_zero()) continue;
    auto rate = decimal_of(member(t, "rate"));
    if (!rate) return std::nullopt;
    // Shopify gives the rate as a fraction: 0.21 becomes 21. Normalizing gives rates from
    // different places one form, as the parts are gathered by rate.
    return (*rate * core::Decimal{100}).normalized();
  }
  return core::Decimal{0};
}

// The discounts allocated to a line; none when one cannot be read.
std::optional<core::Decimal> allocated_discounts(const json& line) {
  core::Decimal sum{0};
  const json* list = member(line, "discount_allocations");
  // No list means no discount, so the sum stays 0, while a list of the wrong type gives none.
  if (list == nullptr || list->is_null()) return sum;
  if (!list->is_array()) return std::nullopt;
  for (const json& d : *list) {
    auto amount = d.is_object() ? decimal_of(member(d, "amount")) : std::nullopt;
    // One unreadable discount voids the whole sum: leaving it out would make the line's amount too
    // high without any sign of it.
    if (!amount) return std::nullopt;
    sum += *amount;
  }
  return sum;
}

// An absent member or one that is not a boolean counts as false, so prices are then taken as being
// without VAT.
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
  // With prices including VAT, a returned line with subtotal 121.00 and total_tax 21.00 sold at
  // rate 0.21 adds net 100.00 and tax 21.00 to the part of 21. With prices excluding VAT the
  // subtotal is already the net amount.
  const bool gross = taxes_included(item);
  std::vector<TaxPart> parts;
  if (const json* lines = member(refund, "refund_line_items"); lines != nullptr && lines->is_array())
    for (const json& l : *lines) {
      if (!l.is_object()) return std::nullopt;
      const json* sold = member(l, "line_item");
      // The rate comes from the line as it was sold, which the refund line carries inside it. If
      // that line is missing, the refund counts as not itemised.
      auto rate = sold != nullptr && sold->is_object() ? shopify_rate(*sold) : std::nullopt;
      auto subtotal = decimal_of(member(l, "subtotal"));
      auto tax = decimal_of(member(l, "total_tax"));
      if (!rate || !subtotal || !tax) return std::nullopt;
      add_to_part(parts, *rate, cents(gross ? *subtotal - *tax : *subtotal), cents(*tax));
    }
  if (const json* adjustments = member(refund, "order_adjustments");
      adjustments != nullptr && adjustments->is_array())
    for (const json& a : *adjustments) {
      // Adjustments of another kind are passed over and add nothing to the parts.
      if (!a.is_object() || text_or(a, "kind", "") != "shipping_refund") continue;
      const json* shipping = member(item, "shipping_lines");
      if (shipping == nullptr || !shipping->is_array() || shipping->empty() ||
          !(*shipping)[0].is_object())
        return std::nullopt;
      // The adjustment's rate is not read from the adjustment itself, so the first shipping line
      // of the order supplies it. An amount of -5.00 with tax -1.05 becomes net 5.00 and tax 1.05;
      // the amount is taken as net whatever the order's prices include.
      auto rate = shopify_rate((*shipping)[0]);
      auto amount = decimal_of(member(a, "amount"));
      auto tax = decimal_of(member(a, "tax_amount"));
      if (!rate || !amount || !tax) return std::nullopt;
      // Adjustments are negative: what the order is lowered by.
      add_to_part(parts, *rate, cents(core::Decimal{0} - *amount), cents(core::Decimal{0} - *tax));
    }
  // None, not an empty list, tells reversal_draft that the answer does not say what was paid back,
  // which it marks with kRefundNotItemised.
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
    // Without an id the refund's event would have no external id of its own, so the refund is left
    // out.
    if (rid == nullptr || !rid->is_number_integer()) continue;
    // The amount starts at 0 and is filled in below. The date may be empty here; order_rows then
    // puts the order's change day in its place.
    ShopRefund refund{rid->dump(), text_or(r, "created_at", ""), core::Decimal{0}, false,
                      refund_parts(item, r)};
    // Kept apart from the amount so that a successful transaction of 0 still counts as an answer
    // and is not replaced by the sum of the parts.
    bool paid = false;
    if (const json* transactions = member(r, "transactions");
        transactions != nullptr && transactions->is_array())
      for (const json& t : *transactions)
        if (t.is_object() && text_or(t, "kind", "") == "refund" && text_or(t, "status", "") == "success")
          if (auto amount = decimal_of(member(t, "amount"))) {
            refund.amount += *amount;
            paid = true;
          }
    // Used when no successful refund transaction was read: parts of net 100.00 and tax 21.00 give
    // 121.00. Without parts either, the amount stays 0.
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
  // Two passes fill the parts. The first enters each rate's VAT with net 0, the second adds the
  // lines' net amounts with tax 0, so VAT is not counted twice. The VAT total is taken from the
  // order because line taxes, rounded one by one, can add up differently.
  const bool gross = taxes_included(item);
  std::vector<TaxPart> parts;
  for (const json& t : *tax_lines) {
    if (!t.is_object()) return {};
    auto rate = decimal_of(member(t, "rate"));
    auto price = decimal_of(member(t, "price"));
    // An unreadable entry gives up all parts, not just its own, since a partial split would no
    // longer match the order's total.
    if (!rate || !price) return {};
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
      core::Decimal amount = *price;
      // Shipping lines have no quantity, so their price counts once.
      if (const json* q = member(l, "quantity"); q != nullptr && q->is_number_integer())
        amount = amount * core::Decimal{q->get<std::int64_t>()};
      // Every discount the line took, its own and its share of the order's, is allocated to it;
      // `total_discount` repeats some of them and is not read.
      auto discounts = allocated_discounts(l);
      if (!discounts) return {};
      amount -= *discounts;
      // Takes the line's VAT out after the discounts: 2 at 60.50 is 121.00, less a discount of
      // 12.10 is 108.90, less line tax of 18.90 leaves net 90.00. All tax lines of the line are
      // deducted, while the rate comes from the first with an amount.
      if (gross)
        if (const json* taxes = member(l, "tax_lines"); taxes != nullptr && taxes->is_array())
          for (const json& t : *taxes)
            amount -= decimal_of(t.is_object() ? member(t, "price") : nullptr).value_or(core::Decimal{0});
      add_to_part(parts, *rate, amount, core::Decimal{0});
    }
  }
  return parts;
}

}  // namespace

std::optional<WebshopOrder> read_order(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto id = item.find("id");
  if (id == item.end() || !id->is_number_integer()) return std::nullopt;
  // The JSON library keeps positive integers unsigned, so an id above the signed 64-bit limit
  // would turn into another number in the conversion below. Such an order counts as having no
  // usable id.
  if (id->is_number_unsigned() &&
      id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  WebshopOrder order;
  order.external_id = std::to_string(id->get<std::int64_t>());
  // The number is what people see in messages: the name, such as "#1001", else order_number 1001
  // written in the same form, else the id. It is not the key; external_id is.
  if (auto name = item.find("name"); name != item.end() && name->is_string())
    order.number = name->get<std::string>();
  else if (auto n = item.find("order_number");
           n != item.end() && n->is_number_integer() &&
           !(n->is_number_unsigned() && n->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    order.number = "#" + std::to_string(n->get<std::int64_t>());
  else
    order.number = order.external_id;
  order.created_at = text_or(item, "created_at", "");
  order.total = order_amount(item, "total_price", order);
  order.tax = order_amount(item, "total_tax", order);
  order.status = text_or(item, "financial_status", "");
  order.customer = person(member(item, "customer"));
  // Empty parts do not stop the read. The order keeps its total and tax, and the draft is built
  // from what is there.
  order.parts = shopify_parts(item);
  for (const char* list : {"line_items", "shipping_lines"})
    if (const json* lines = member(item, list); lines != nullptr && lines->is_array())
      order.line_count += lines->size();
  order.refunds = shopify_refunds(item);
  return order;
}

std::expected<ShopBase, IntegrationError> api_base(const json& config) {
  if (!has_mock(config)) {
    auto domain = text_member(config, "shop_domain");
    if (!domain || domain->empty())
      return std::unexpected(IntegrationError::config("shop_domain missing"));
    std::string host = strip_domain(std::move(*domain));
    // The access token is sent to this host as a header, so the host must be a shop's own label
    // under Shopify's domain before any address is built from it.
    if (!is_shop_domain(host))
      return std::unexpected(
          IntegrationError::config("shop_domain must be a shop domain under .myshopify.com"));
    return ShopBase{"https://" + host + "/admin/api/" + std::string(kApiVersion), true};
  }
  // Reached only with a mock address set, so base_or_mock takes its mock branch and does not
  // return the empty address passed here.
  return base_or_mock(config, {});
}

std::optional<std::string> next_page_info(std::string_view link) {
  while (!link.empty()) {
    auto comma = link.find(',');
    std::string_view part = trim(link.substr(0, comma));
    link = comma == std::string_view::npos ? std::string_view{} : link.substr(comma + 1);
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    auto open = part.find('<');
    auto close = part.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
      return std::nullopt;
    std::string_view address = part.substr(open + 1, close - open - 1);
    auto q = address.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = address.substr(q + 1);
    while (true) {
      auto amp = query.find('&');
      std::string_view piece = query.substr(0, amp);
      // The name must start the piece, so a parameter that merely ends in page_info does not
      // match. The 10 is the length of "page_info=". The value is returned as it stands in the
      // address, without decoding.
      if (piece.starts_with("page_info=")) return std::string(piece.substr(10));
      // The last piece has been looked at. A next link without a token does not end the search;
      // the outer loop goes on to the next entry.
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return std::nullopt;
}

}  // namespace shopify

// The key access_token is the one test_connection and sync ask for, so the three must change
// together.
std::vector<FieldSpec> ShopifyProvider::credential_fields() const {
  auto token = FieldSpec::password("access_token", "integrations.field.access_token");
  token.placeholder = "shpat_...";
  return {token};
}

std::vector<FieldSpec> ShopifyProvider::config_fields() const {
  auto domain = FieldSpec::text("shop_domain", "integrations.field.shop_domain");
  domain.help_key = "integrations.help.shopify_shop_domain";
  domain.placeholder = "mijnwinkel.myshopify.com";
  // The shop domain comes first, followed by the shared booking accounts. Its key is the one
  // api_base reads.
  std::vector<FieldSpec> fields{domain};
  for (auto& f : shop_booking_fields()) fields.push_back(std::move(f));
  return fields;
}

std::expected<void, IntegrationError> ShopifyProvider::test_connection(const SyncContext& ctx) const {
  auto token = required_credential(ctx.credentials, "access_token");
  if (!token) return std::unexpected(token.error());
  auto base = shopify::api_base(ctx.config);
  if (!base) return std::unexpected(base.error());
  // Asks only for the shop's own record, so nothing is read from the orders or stored. The Dutch
  // text is used for a 401 alone.
  return check(client_for("Shopify", *base), "/shop.json", {{"X-Shopify-Access-Token", *token}},
               "Shopify wees het access-token af (401)");
}

// Pages are inserted as they are walked, so a failure on a later page leaves the earlier ones
// stored while the cursor stays put. The next run then reads those orders again.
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
  // Without a usable time in the cursor, as on a first run, no lower bound is sent.
  if (auto since = cursor_time(ctx.last_cursor)) target += "&updated_at_min=" + url_encode(*since);
  // The walk's cursor is the next link's page token.
  SyncResult result;
  ChangeCursor cursor;
  auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& page_info)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    // Shopify refuses filters beside a page token, so the status and date are dropped here; the
    // token already stands for the filtered list.
    if (page_info) target = "/orders.json?limit=100&page_info=" + url_encode(*page_info);
    auto answer = fetch_page(client, "/orders.json", target, auth);
    if (!answer) return std::unexpected(answer.error());
    auto body = parse_json_body(answer->body, "/orders.json");
    if (!body) return std::unexpected(body.error());
    const json* orders = body->is_object() ? member(*body, "orders") : nullptr;
    // An empty page ends the walk normally, even if its header names another one.
    if (orders == nullptr || !orders->is_array() || orders->empty()) return std::nullopt;
    std::vector<EventRow> rows;
    for (const json& item : *orders) {
      auto order = shopify::read_order(item);
      // An order without a usable id is left out and the page goes on. This is unlike an amount
      // that does not read or is out of bounds, which ends the run.
      if (!order) continue;
      if (auto ok = bounded("Shopify", *order); !ok) return std::unexpected(ok.error());
      std::string changed;
      if (auto updated = member(item, "updated_at"); updated != nullptr && updated->is_string()) {
        changed = updated->get<std::string>();
        // Only orders that passed bounded reach the cursor. An order without updated_at does not
        // touch it and leaves changed empty, so its refunds may end up without a day.
        cursor.see(changed);
      }
      auto order_events = order_rows(ctx, "shopify", *order, item, booking, changed);
      if (!order_events) return std::unexpected(order_events.error());
      for (auto& r : *order_events) rows.push_back(std::move(r));
    }
    // Inserted once every order of the page has been read and drafted, so an error in one of them
    // stores nothing of that page.
    if (auto ok = insert_page(ctx, "shopify", rows, result); !ok) return std::unexpected(ok.error());
    if (!answer->link || !shopify::usable_link(*answer->link)) return std::nullopt;
    return shopify::next_page_info(*answer->link);
  });
  if (!walked) return std::unexpected(walked.error());
  // The previous cursor is passed along so that a run which saw no changed order has something to
  // go on from.
  result.new_cursor = cursor.result(ctx.last_cursor);
  return result;
}

}  // namespace korvanta::integrations::webshops
