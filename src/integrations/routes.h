#pragma once
// The integration routes: /api/v1/integrations (connections, catalogue, test, sync, runs) and
// /api/v1/integrations/drafts (the review and confirmation of suggested bookings).

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "http/router.h"
#include "integrations/error.h"
#include "state/app_state.h"

namespace korvanta::integrations {

http::Router routes(const state::AppState& state);
http::Router draft_routes(const state::AppState& state);

// What a configuration may name, checked when it is stored: a mock_base_url only on a loopback
// address, an https shop_url, a shop_domain under .myshopify.com, a company_domain of one DNS
// label. The providers check again when they use a configuration.
std::expected<void, IntegrationError> check_config(const nlohmann::ordered_json& config);

}  // namespace korvanta::integrations
