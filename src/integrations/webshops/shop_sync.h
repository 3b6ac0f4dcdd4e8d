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

// The events of one order with the drafts its sale and refunds need (see shop_sync.cpp).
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
