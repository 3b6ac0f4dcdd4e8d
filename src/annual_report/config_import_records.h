#pragma once
// The body of POST /annual-report/config/import, apart from the other annual-report records
// because its document is a free JSON value (the full JSON header comes with it). Read within
// the common 2 MiB JSON limit.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::annual_report {

struct ConfigImportBody {
  std::optional<std::string> company_id;  // none: the document's source_company_id, else default
  std::string mode;                       // "replace" empties the company's structure first
  nlohmann::ordered_json data;            // any JSON value, null included; the route reads it
};

}  // namespace korvanta::annual_report

namespace korvanta {

template <>
inline constexpr auto json::schema<annual_report::ConfigImportBody> = json::record(
    "ConfigImportBody", json::opt_tail(&annual_report::ConfigImportBody::company_id, "company_id"),
    json::def(&annual_report::ConfigImportBody::mode, "mode", "merge"),
    json::req(&annual_report::ConfigImportBody::data, "data"));

}  // namespace korvanta
