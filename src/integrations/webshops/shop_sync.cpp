/*
 * Turns one webshop order into the event rows to store and holds the request and JSON helpers a
 * shop's sync calls. A sync builds a client from a base address, fetches a page, reads an order,
 * passes it through bounded and then through order_rows. That order matters: order_rows drafts
 * from the amounts without checking them itself. In order_rows the sale comes first, because the
 * refund drafts reverse either a stored sale or the one just drafted in the same call. Failures
 * travel back as IntegrationError values, and no rows are returned with them.
 */
#include "integrations/webshops/shop_sync.h"

#include <nlohmann/json.hpp>

#include "integrations/config_records.h"
#include "integrations/provider_amount.h"
#include "integrations/webshops/reversals.h"

namespace korvanta::integrations::webshops {

namespace {
using json = nlohmann::ordered_json;
}  // namespace

bool has_mock(const json& config) {
  auto mock = text_member(config, "mock_base_url");
  return mock && !mock->empty();
}

// The flag set here decides in client_for whether the client is held to public hosts: it is off
// for a test server, which sits on loopback, and on for the shop's own address. An address that
// provider_base_url refuses is returned as its error; the shop's own address is not used in its
// place.
std::expected<ShopBase, IntegrationError> base_or_mock(const json& config, std::string own) {
  if (has_mock(config)) {
    auto base = provider_base_url(config, own);
    if (!base) return std::unexpected(base.error());
    return ShopBase{std::move(*base), false};
  }
  return ShopBase{std::move(own), true};
}

ProviderClient client_for(std::string service, const ShopBase& base) {
  ProviderClient client(std::move(service), base.url, kShopTimeLimit);
  if (base.configured_host) client.public_only();
  return client;
}

std::expected<void, IntegrationError> check(const ProviderClient& client, std::string endpoint,
                                            std::vector<std::pair<std::string, std::string>> auth,
                                            std::string refused) {
  auto answer = client.exchange({"GET", endpoint, endpoint, std::move(auth), {}});
  if (!answer) return std::unexpected(answer.error());
  // Redirects and other 3xx answers count as failures too. Only 401 means a refused key; a 403 or
  // 404 becomes the general error with the endpoint and status.
  if (answer->status >= 200 && answer->status <= 299) return {};
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(std::move(refused)));
  return std::unexpected(IntegrationError::provider(client.service() + " " + endpoint +
                                                    " returned " + status_text(answer->status)));
}

std::expected<ProviderAnswer, IntegrationError> fetch_page(
    const ProviderClient& client, std::string endpoint, std::string target,
    std::vector<std::pair<std::string, std::string>> auth) {
  // The endpoint and the target are kept apart because the target carries the query with its dates
  // and page tokens, while the error text below is built from the bare endpoint.
  auto answer = client.exchange({"GET", endpoint, std::move(target), std::move(auth), {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(IntegrationError::provider(client.service() + " " + endpoint +
                                                      " returned " + status_text(answer->status)));
  return answer;
}

std::expected<std::vector<EventRow>, IntegrationError> order_rows(
    const SyncContext& ctx, std::string_view provider, const WebshopOrder& order,
    const json& item, const WebshopBookingConfig& booking, std::string_view changed_at) {
  // A paid order gives one row plus one for each listed refund. An order first read as
  // "partially_refunded" with two refunds gives four: order.sale, order.partially_refunded and two
  // order.refund rows. If its sale is already stored, order.sale is left out and three remain.
  std::vector<EventRow> rows;
  EventRow row{order.external_id, "order." + order.status, {}, {}, {}, {}, {}, {}, {}, {}, false};
  // With the replace handler, invalid UTF-8 in the shop's answer becomes replacement characters;
  // the default handler would throw and end the run.
  row.payload = item.dump(-1, ' ', false, json::error_handler_t::replace);
  // Keeps the day only: "2024-03-05T10:22:00Z" becomes "2024-03-05". A missing or shorter text
  // gives an empty date.
  const std::string changed = changed_at.size() >= 10 ? std::string(changed_at.substr(0, 10)) : "";
  std::optional<SuggestedBooking> drafted_sale;
  std::optional<EventRow> sale_row;
  const bool refunded = is_refunded_status(order.status);
  const std::optional<std::string_view> mark =
      ctx.account_mark ? std::optional<std::string_view>(*ctx.account_mark) : std::nullopt;
  const ShopScope scope{ctx.company_id, provider, ctx.integration_id, mark};
  if (is_paid_status(order.status) || refunded) {
    auto existing =
        order_sale(ctx.pool, {ctx.company_id, provider, order.external_id, ctx.integration_id, mark, ""});
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) {
      auto sale = build_order_suggestion(ctx.pool, ctx.company_id, order, booking);
      if (!sale) return std::unexpected(sale.error());
      // The sale goes on the order's own row when the status is paid, and on a separate order.sale
      // row when it is refunded, since the own row may then need its suggestion for the reversal.
      // The reference points into sale_row or row, so both must stay in place until the pushes
      // below.
      EventRow& target = refunded ? sale_row.emplace(EventRow{order.external_id, std::string(kSaleEvent),
                                                              row.payload, {}, {}, {}, {}, {}, {}, {}, false})
                                  : row;
      target.suggestion = suggestion_to_json(*sale);
      target.status = "pending_review";
      target.sale = true;
      // This sale is not stored yet, so a lookup could not find it; handing it on lets the refunds
      // below be drafted against it in the same call.
      drafted_sale = std::move(*sale);
    }
  }
  if (order.status == "refunded" && order.refunds.empty()) {
    // Without a listed refund there is no refund id or amount to use, so the order's own id and
    // full total stand in, dated the day the order changed.
    ShopRefund whole{order.external_id, changed, order.total, true, std::nullopt};
    auto draft = reversal_draft(ctx.pool, scope, row.event_type, order, whole, booking,
                                drafted_sale);
    if (!draft) return std::unexpected(draft.error());
    if (*draft) {
      row.suggestion = suggestion_to_json(**draft);
      row.status = "pending_review";
    }
  }
  // The sale's row goes ahead of the order's own row and the refunds, so the rows come out in the
  // order sale, status, refunds.
  if (sale_row) rows.push_back(std::move(*sale_row));
  rows.push_back(std::move(row));
  for (const ShopRefund& r : order.refunds) {
    // The order's own row was pushed just before the loop, so rows is not empty here, and each row
    // carries the same payload: the whole order object. The payload is taken from rows because row
    // itself has been moved from.
    EventRow refund{r.id, std::string(kRefundEvent), rows.back().payload, {}, {}, {}, {}, {}, {}, {}, false};
    ShopRefund dated = r;
    if (dated.date.empty()) dated.date = changed;
    auto draft = reversal_draft(ctx.pool, scope, kRefundEvent, order, dated, booking,
                                drafted_sale);
    if (!draft) return std::unexpected(draft.error());
    // A refund without a draft still gets its row, so the event is recorded with no suggestion and
    // no pending status.
    if (*draft) {
      refund.suggestion = suggestion_to_json(**draft);
      refund.status = "pending_review";
    }
    rows.push_back(std::move(refund));
  }
  return rows;
}

std::expected<void, IntegrationError> bounded(std::string_view shop, const WebshopOrder& order) {
  const std::string name = std::string(shop) + " order " + order.number;
  // Read whole or not at all: an order booked at 0 would leave its sale out of the books.
  if (order.unread_amount)
    return std::unexpected(IntegrationError::provider_object(
        order.number, "does_not_read", name + ": " + *order.unread_amount + " does not read as an amount"));
  // The parts are checked as well as the totals, because the drafts are built from them too. The
  // first amount out of bounds ends the check.
  std::vector<core::Decimal> amounts{order.total, order.tax};
  for (const auto& p : order.parts) amounts.insert(amounts.end(), {p.net, p.tax});
  for (const auto& a : amounts)
    if (auto ok = bounded_provider_amount(a, order.number, name); !ok) return std::unexpected(ok.error());
  for (const auto& r : order.refunds) {
    const std::string refund = std::string(shop) + " refund " + r.id + " of order " + order.number;
    std::vector<core::Decimal> paid_back{r.amount};
    // A refund that could not be itemised has no parts, and then only its amount is checked.
    if (r.parts)
      for (const auto& p : *r.parts) paid_back.insert(paid_back.end(), {p.net, p.tax});
    for (const auto& a : paid_back)
      if (auto ok = bounded_provider_amount(a, r.id, refund); !ok) return std::unexpected(ok.error());
  }
  return {};
}

std::optional<core::Decimal> decimal_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  std::string text;
  if (value->is_string()) text = value->get<std::string>();
  else if (value->is_number()) text = value->dump();
  else return std::nullopt;
  auto d = core::Decimal::parse(text);
  // The JSON library writes very small numbers with an exponent, 0.00001 as 1e-05, which the
  // second parser is there to read.
  if (!d) d = core::Decimal::parse_scientific(text);
  return d ? std::optional(*d) : std::nullopt;
}

std::string text_or(const json& item, const char* name, std::string fallback) {
  auto it = item.find(name);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::optional<std::string> person(const json* names) {
  if (names == nullptr || !names->is_object()) return std::nullopt;
  // The space is added even when one name is missing, and the trim below removes it: no first name
  // and "Jansen" gives "Jansen". With both missing only the space is left, which gives none.
  std::string full = text_or(*names, "first_name", "") + " " + text_or(*names, "last_name", "");
  auto first = full.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  auto last = full.find_last_not_of(" \t\r\n");
  return full.substr(first, last - first + 1);
}

// A member that is present but null gives a pointer to that null, not nullptr, so callers still
// test its type. The pointer refers into item and is valid only while item lives unchanged.
const json* member(const json& item, const char* name) {
  auto it = item.find(name);
  return it == item.end() ? nullptr : &*it;
}

std::vector<FieldSpec> shop_booking_fields() {
  auto bank = FieldSpec::account("bank_webshop_account_id", "integrations.field.bank_webshop_account");
  bank.help_key = "integrations.help.bank_webshop_account";
  auto revenue = FieldSpec::account("default_revenue_account_id",
                                    "integrations.field.default_revenue_account");
  revenue.help_key = "integrations.help.default_revenue_account";
  auto vat = FieldSpec::account("vat_account_id", "integrations.field.vat_account");
  vat.help_key = "integrations.help.vat_account";
  return {bank, revenue, vat};
}

// The provider name is matched exactly, in lower case. The Shopify sync uses the same reader, so
// an order object read by name gives the same record as it did in the sync.
std::optional<WebshopOrder> read_order(std::string_view provider, const json& item) {
  if (provider == "woocommerce") return woocommerce::read_order(item);
  if (provider == "shopify") return shopify::read_order(item);
  return std::nullopt;
}

}  // namespace korvanta::integrations::webshops
