/*
 * Defines what the account-rule routes send back: plain records, each paired with a schema that
 * gives its members their JSON names. Lists and the export document hold the same rule records
 * that the requests use, so a change to a rule's schema changes both directions. The other answers
 * carry an id, a flag or counts, with suggestions and exclusions counted apart. A new member needs
 * a line in its schema as well, since the schema lists the members one by one.
 */
#pragma once
// The answers of the account-rule routes, members in the order they are written.

#include <cstdint>
#include <string>
#include <vector>

#include "account_rules/account_rule_records.h"
#include "json/record.h"

namespace korvanta::account_rules {

// The rules stand under items in an object, not as a bare array.
struct SuggestionList {
  std::vector<SuggestionRuleDto> items;
};
struct ExclusionList {
  std::vector<ExclusionRuleDto> items;
};
struct CreatedRule {
  std::int64_t id = 0;
};
struct RuleUpdated {
  // True from the start, so a default-constructed record is already the answer for success;
  // RuleDeleted works the same way.
  bool updated = true;
};
struct RuleDeleted {
  bool deleted = true;
};
struct Promoted {
  std::int64_t promoted = 0;
};
struct Copied {
  std::int64_t copied_suggestions = 0;
  std::int64_t copied_exclusions = 0;
};
// Besides the counts it carries a mode text, as the import request does.
struct Imported {
  std::int64_t imported_suggestions = 0;
  std::int64_t imported_exclusions = 0;
  std::string mode;
};
struct Restored {
  std::int64_t restored_suggestions = 0;
  std::int64_t restored_exclusions = 0;
};

// The rules document of the export; the import reads its two arrays back.
struct RulesDocument {
  // Starts at 1; ImportData has no member for it.
  std::int64_t version = 1;
  std::string exported_at;
  std::string exported_from_company;
  bool include_global = false;
  std::vector<SuggestionRuleDto> suggestions;
  std::vector<ExclusionRuleDto> exclusions;
};

}  // namespace korvanta::account_rules

namespace korvanta {

// The specialisations stand in korvanta, outside account_rules, because a template can only be
// specialised in a namespace that encloses it.
template <>
inline constexpr auto json::schema<account_rules::SuggestionList> =
    json::record("SuggestionList", json::req(&account_rules::SuggestionList::items, "items"));
template <>
inline constexpr auto json::schema<account_rules::ExclusionList> =
    json::record("ExclusionList", json::req(&account_rules::ExclusionList::items, "items"));
template <>
inline constexpr auto json::schema<account_rules::CreatedRule> =
    json::record("CreatedRule", json::req(&account_rules::CreatedRule::id, "id"));
template <>
inline constexpr auto json::schema<account_rules::RuleUpdated> =
    json::record("RuleUpdated", json::req(&account_rules::RuleUpdated::updated, "updated"));
template <>
inline constexpr auto json::schema<account_rules::RuleDeleted> =
    json::record("RuleDeleted", json::req(&account_rules::RuleDeleted::deleted, "deleted"));
template <>
inline constexpr auto json::schema<account_rules::Promoted> =
    json::record("Promoted", json::req(&account_rules::Promoted::promoted, "promoted"));
template <>
inline constexpr auto json::schema<account_rules::Copied> = json::record(
    "Copied", json::req(&account_rules::Copied::copied_suggestions, "copied_suggestions"),
    json::req(&account_rules::Copied::copied_exclusions, "copied_exclusions"));
template <>
inline constexpr auto json::schema<account_rules::Imported> = json::record(
    "Imported", json::req(&account_rules::Imported::imported_suggestions, "imported_suggestions"),
    json::req(&account_rules::Imported::imported_exclusions, "imported_exclusions"),
    json::req(&account_rules::Imported::mode, "mode"));
template <>
inline constexpr auto json::schema<account_rules::Restored> = json::record(
    "Restored", json::req(&account_rules::Restored::restored_suggestions, "restored_suggestions"),
    json::req(&account_rules::Restored::restored_exclusions, "restored_exclusions"));
// The names suggestions and exclusions have to stay equal to those in the schema of ImportData, or
// an exported document can't be read back.
template <>
inline constexpr auto json::schema<account_rules::RulesDocument> = json::record(
    "RulesDocument", json::req(&account_rules::RulesDocument::version, "version"),
    json::req(&account_rules::RulesDocument::exported_at, "exported_at"),
    json::req(&account_rules::RulesDocument::exported_from_company, "exported_from_company"),
    json::req(&account_rules::RulesDocument::include_global, "include_global"),
    json::req(&account_rules::RulesDocument::suggestions, "suggestions"),
    json::req(&account_rules::RulesDocument::exclusions, "exclusions"));

}  // namespace korvanta
