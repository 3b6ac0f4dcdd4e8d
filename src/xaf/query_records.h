#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::xaf {

struct OpeningBalanceModeQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> opening_balance_mode;
};

struct YearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
};

}  // namespace korvanta::xaf

namespace korvanta {
template <>
inline constexpr auto json::schema<xaf::OpeningBalanceModeQuery> = json::record(
    "OpeningBalanceModeQuery", json::opt(&xaf::OpeningBalanceModeQuery::company_id, "company_id"),
    json::opt(&xaf::OpeningBalanceModeQuery::opening_balance_mode, "opening_balance_mode"));
template <>
inline constexpr auto json::schema<xaf::YearQuery> =
    json::record("YearQuery", json::opt(&xaf::YearQuery::company_id, "company_id"),
                 json::opt(&xaf::YearQuery::year, "year"));
}  // namespace korvanta
