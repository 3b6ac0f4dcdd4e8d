#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::account_rules {

struct AllowGlobalQuery {
  std::optional<std::string> company_id;
  std::optional<bool> allow_global;
};
struct RuleListQuery {
  std::optional<std::string> company_id;
  bool include_global = false;
  std::string kind;
};
struct ScopeQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> scope;
};

}  // namespace korvanta::account_rules

namespace korvanta::account_rules {
inline constexpr std::string_view kExportKinds[] = {"both", "suggestion", "exclusion"};
}  // namespace korvanta::account_rules

namespace korvanta {
template <>
inline constexpr auto json::schema<account_rules::AllowGlobalQuery> = json::record(
    "AllowGlobalQuery", json::opt(&account_rules::AllowGlobalQuery::company_id, "company_id"),
    json::opt(&account_rules::AllowGlobalQuery::allow_global, "allow_global"));
template <>
inline constexpr auto json::schema<account_rules::RuleListQuery> = json::record(
    "RuleListQuery", json::opt(&account_rules::RuleListQuery::company_id, "company_id"),
    json::def(&account_rules::RuleListQuery::include_global, "include_global"),
    json::def(&account_rules::RuleListQuery::kind, "kind", "both")
        .values(account_rules::kExportKinds));
template <>
inline constexpr auto json::schema<account_rules::ScopeQuery> =
    json::record("ScopeQuery", json::opt(&account_rules::ScopeQuery::company_id, "company_id"),
                 json::opt(&account_rules::ScopeQuery::scope, "scope"));
}  // namespace korvanta
