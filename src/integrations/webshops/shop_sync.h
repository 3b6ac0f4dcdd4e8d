#pragma once
// What the two shops' syncs share: their requests (the shop's own address or the loopback test
// server), the reading of members of their answers, the bound on an order's amounts, and the
// events of one order with the drafts of its sale and refunds. Inside the webshops folder only.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/payments/events.h"
#include "integrations/provider_http.h"
#include "integrations/webshops/orders.h"
#include "integrations/webshops/shops.h"

namespace korvanta::integrations::webshops {

inline constexpr std::chrono::seconds kShopTimeLimit{20};
inline constexpr std::size_t kShopPageSize = 100;

// A base address: the loopback test server when configured, else the shop's own.
std::expected<ShopBase, IntegrationError> base_or_mock(const nlohmann::ordered_json& config,
                                                       std::string own);
// Whether the configuration names a loopback test server.
bool has_mock(const nlohmann::ordered_json& config);
ProviderClient client_for(std::string service, const ShopBase& base);

// A connection test: 2xx is success, 401 the refused key, any other status Provider
// "{service} {endpoint} returned {status}".
std::expected<void, IntegrationError> check(const ProviderClient& client, std::string endpoint,
                                            std::vector<std::pair<std::string, std::string>> auth,
                                            std::string refused);
// A page of orders: a status outside 2xx names the endpoint and status only.
std::expected<ProviderAnswer, IntegrationError> fetch_page(
    const ProviderClient& client, std::string endpoint, std::string target,
    std::vector<std::pair<std::string, std::string>> auth);

// The booking fields both shops configure: the webshop, revenue and VAT accounts.
std::vector<FieldSpec> shop_booking_fields();

// The events of one order: its own, once per status, and one per refund it lists
// (`order.refund`, under the refund's own id). An order has one sale whatever statuses it is
// read in: the first read of it as paid (paid, processing, completed, fulfilled), or as paid and
// refunded in part or in whole, drafts it, unless a row of the order carries one already. A paid
// status carries the sale itself; a refunded one stores it on `order.sale` and keeps its own row
// for the refund. A refunded order that lists no refunds gets the reversal of the whole sale,
// and each listed refund its own draft, each where the order has a sale (in any integration of
// the same shop account) and the refund no reversal in another. A failed read is an error:
// nothing of the order is stored without the drafts it needs.
std::expected<std::vector<EventRow>, IntegrationError> order_rows(
    const SyncContext& ctx, std::string_view provider, const WebshopOrder& order,
    const nlohmann::ordered_json& item, const WebshopBookingConfig& booking,
    std::string_view changed_at);
// Every amount of an order as read, held to the one bound on amounts: past it the run stops
// with a provider error naming the order (or its refund), before anything of it is drafted.
std::expected<void, IntegrationError> bounded(std::string_view shop, const WebshopOrder& order);

// A member of an object; none when it is absent.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& item, const char* name);
// A decimal given as a text or a number; none otherwise.
std::optional<core::Decimal> decimal_of(const nlohmann::ordered_json* value);
// A member that is a text, else the fallback.
std::string text_or(const nlohmann::ordered_json& item, const char* name, std::string fallback);
// "{first_name} {last_name}" trimmed; none when that is empty.
std::optional<std::string> person(const nlohmann::ordered_json* names);

namespace woocommerce {
// The order record of one order object; none without a usable id.
std::optional<WebshopOrder> read_order(const nlohmann::ordered_json& item);
}  // namespace woocommerce
namespace shopify {
// The order record of one order object; none without a usable id.
std::optional<WebshopOrder> read_order(const nlohmann::ordered_json& item);
}  // namespace shopify

}  // namespace korvanta::integrations::webshops
