#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::integrations {

struct IntegrationRunsQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;
  std::optional<std::string> integration_id;
  std::optional<std::int64_t> limit;
};
struct OauthReturnQuery {
  std::string state;
  std::optional<std::string> code;
  std::optional<std::string> error;
};

}  // namespace korvanta::integrations

namespace korvanta {
template <>
inline constexpr auto json::schema<integrations::IntegrationRunsQuery> =
    json::record("IntegrationRunsQuery",
                 json::opt(&integrations::IntegrationRunsQuery::company_id, "company_id"),
                 json::opt(&integrations::IntegrationRunsQuery::status, "status"),
                 json::opt(&integrations::IntegrationRunsQuery::integration_id, "integration_id"),
                 json::opt(&integrations::IntegrationRunsQuery::limit, "limit"));
template <>
inline constexpr auto json::schema<integrations::OauthReturnQuery> =
    json::record("OauthReturnQuery", json::req(&integrations::OauthReturnQuery::state, "state"),
                 json::opt(&integrations::OauthReturnQuery::code, "code"),
                 json::opt(&integrations::OauthReturnQuery::error, "error"));
}  // namespace korvanta
