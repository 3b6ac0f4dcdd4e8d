#pragma once
// The webshop providers: WooCommerce (REST API v3, consumer key and secret) and Shopify (Admin
// REST API, access token). Both read the orders changed since the last run into events, one per
// order and status and one per refund an order lists; a paid order's event carries the
// suggested sales booking as a draft, a refund's the booking that pays it back.

#include <optional>
#include <string>
#include <string_view>

#include "integrations/provider.h"

namespace korvanta::integrations::webshops {

// Where one integration's requests go: the shop's own public address, or a loopback test server
// (`mock_base_url`), which is reached without the public-address check.
struct ShopBase {
  std::string url;
  bool configured_host = false;  // the shop's own host: connect to public addresses only
};

namespace woocommerce {
// "{shop_url without trailing /}/wp-json/wc/v3"; `shop_url` must be an https address without
// user info (Config otherwise, "shop_url missing" when there is none).
std::expected<ShopBase, IntegrationError> api_base(const nlohmann::ordered_json& config);
// "Basic base64(key:secret)".
std::string basic_auth_header(std::string_view key, std::string_view secret);
}  // namespace woocommerce

namespace shopify {
// "https://{shop_domain}/admin/api/2024-07"; the domain, with leading "https://" and "http://"
// and trailing "/" removed, must be a DNS name under .myshopify.com.
std::expected<ShopBase, IntegrationError> api_base(const nlohmann::ordered_json& config);
// The undecoded page_info token of the rel="next" part of a Link header; none ends the paging.
std::optional<std::string> next_page_info(std::string_view link);
}  // namespace shopify

class WooCommerceProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "woocommerce"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override {
    return "https://woocommerce.github.io/woocommerce-rest-api-docs/";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

class ShopifyProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "shopify"; }
  std::string_view api_version() const override { return "2024-07"; }
  std::string_view docs_url() const override {
    return "https://shopify.dev/docs/api/admin-rest/2024-07/resources/order";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::webshops
