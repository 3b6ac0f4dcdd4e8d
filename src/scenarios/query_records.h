#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::scenarios {

struct ScenarioListQuery {
  std::optional<std::string> parent_company_id;
};

}  // namespace korvanta::scenarios

namespace korvanta {
template <>
inline constexpr auto json::schema<scenarios::ScenarioListQuery> =
    json::record("ScenarioListQuery",
                 json::opt(&scenarios::ScenarioListQuery::parent_company_id, "parent_company_id"));
}  // namespace korvanta
