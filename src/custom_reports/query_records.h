#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::custom_reports {

struct IdsQuery {
  std::optional<std::string> company_id;
  std::string ids;
};

}  // namespace korvanta::custom_reports

namespace korvanta {
template <>
inline constexpr auto json::schema<custom_reports::IdsQuery> =
    json::record("IdsQuery", json::opt(&custom_reports::IdsQuery::company_id, "company_id"),
                 json::def(&custom_reports::IdsQuery::ids, "ids"));
}  // namespace korvanta
