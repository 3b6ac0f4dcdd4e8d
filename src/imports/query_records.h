#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::imports {

struct DryRunQuery {
  std::optional<std::string> company_id;
  bool dry_run = false;
};

}  // namespace korvanta::imports

namespace korvanta {
template <>
inline constexpr auto json::schema<imports::DryRunQuery> =
    json::record("DryRunQuery", json::opt(&imports::DryRunQuery::company_id, "company_id"),
                 json::def(&imports::DryRunQuery::dry_run, "dry_run"));
}  // namespace korvanta
