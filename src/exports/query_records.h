#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::exports {

struct YearBundleQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  bool include_attachments = true;
};

}  // namespace korvanta::exports

namespace korvanta {
template <>
inline constexpr auto json::schema<exports::YearBundleQuery> = json::record(
    "YearBundleQuery", json::opt(&exports::YearBundleQuery::company_id, "company_id"),
    json::req(&exports::YearBundleQuery::year, "year"),
    json::def(&exports::YearBundleQuery::include_attachments, "include_attachments", true));
}  // namespace korvanta
