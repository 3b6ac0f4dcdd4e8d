#pragma once
// The request record of POST /api/v1/scenarios (a what-if copy of a company), read within the
// common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::scenarios {

struct CreateScenarioBody {
  std::optional<std::string> company_id;
  std::string label;  // trimmed by the route, which refuses it blank
  std::optional<std::string> note;
};

}  // namespace korvanta::scenarios

namespace korvanta {

template <>
inline constexpr auto json::schema<scenarios::CreateScenarioBody> = json::record(
    "CreateScenarioBody", json::opt(&scenarios::CreateScenarioBody::company_id, "company_id"),
    json::req(&scenarios::CreateScenarioBody::label, "label"),
    json::opt(&scenarios::CreateScenarioBody::note, "note"));

}  // namespace korvanta
