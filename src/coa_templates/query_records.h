#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::coa_templates {

struct CountryQuery {
  std::optional<std::string> country;
};

}  // namespace korvanta::coa_templates

namespace korvanta {
template <>
inline constexpr auto json::schema<coa_templates::CountryQuery> =
    json::record("CountryQuery", json::opt(&coa_templates::CountryQuery::country, "country"));
}  // namespace korvanta
