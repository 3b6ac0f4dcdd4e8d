#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::audit {

struct AuditListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};
struct ExportFormatQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> format;
};

}  // namespace korvanta::audit

namespace korvanta {
template <>
inline constexpr auto json::schema<audit::AuditListQuery> =
    json::record("AuditListQuery", json::opt(&audit::AuditListQuery::company_id, "company_id"),
                 json::opt(&audit::AuditListQuery::entity_type, "entity_type"),
                 json::opt(&audit::AuditListQuery::entity_id, "entity_id"),
                 json::opt(&audit::AuditListQuery::page, "page"),
                 json::opt(&audit::AuditListQuery::per_page, "per_page"));
template <>
inline constexpr auto json::schema<audit::ExportFormatQuery> = json::record(
    "ExportFormatQuery", json::opt(&audit::ExportFormatQuery::company_id, "company_id"),
    json::opt(&audit::ExportFormatQuery::format, "format"));
}  // namespace korvanta
