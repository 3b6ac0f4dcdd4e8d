#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::ubl {

struct CompanyRowIdQuery {
  std::optional<std::string> company_id;
  std::int64_t id = 0;
};

}  // namespace korvanta::ubl

namespace korvanta {
template <>
inline constexpr auto json::schema<ubl::CompanyRowIdQuery> =
    json::record("CompanyRowIdQuery", json::opt(&ubl::CompanyRowIdQuery::company_id, "company_id"),
                 json::req(&ubl::CompanyRowIdQuery::id, "id"));
}  // namespace korvanta
