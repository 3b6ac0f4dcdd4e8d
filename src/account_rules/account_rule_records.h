#pragma once
// The request records of the account-rule routes (/api/v1/account-rules): suggestion and
// exclusion rules, their import document, promotion to global rules and the copy between
// companies. Scope, kind and mode texts are checked by the routes and the stored columns.
// Every body is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::account_rules {

// One account suggestion rule; also each element of an import document, and written so by the
// export (company_id and notes left out when they have no value).
struct SuggestionRuleDto {
  std::optional<std::int64_t> id;  // not used by the create and update routes
  std::string scope;
  std::optional<std::string> company_id;
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::int64_t priority = 0;
  std::optional<std::string> notes;
};

// One account exclusion rule, read and written like SuggestionRuleDto. The pattern is compared
// as a prefix or a word, never used as a pattern language.
struct ExclusionRuleDto {
  std::optional<std::int64_t> id;
  std::string scope;
  std::optional<std::string> company_id;
  std::string match_type;
  std::string pattern;
  std::string target_scope;
  std::optional<std::string> notes;
};

// The rules document of an import; the export's other members are skipped.
struct ImportData {
  std::vector<SuggestionRuleDto> suggestions;
  std::vector<ExclusionRuleDto> exclusions;
};

// POST /account-rules/import.
struct ImportBody {
  std::optional<std::string> company_id;
  std::string mode;
  ImportData data;
};

// POST /account-rules/promote-to-global.
struct PromoteBody {
  std::string kind;
  std::vector<std::int64_t> rule_ids;
  std::optional<std::string> company_id;
};

// The default kinds of a copy: both kinds of rule.
struct AllRuleKinds {
  operator std::vector<std::string>() const { return {"suggestion", "exclusion"}; }
};

// POST /account-rules/copy-from-company.
struct CopyBody {
  std::string source_company_id;
  std::string target_company_id;
  std::vector<std::int64_t> rule_ids;  // empty: every company rule of the source
  std::vector<std::string> kinds;
};

}  // namespace korvanta::account_rules

namespace korvanta {

template <>
inline constexpr auto json::schema<account_rules::SuggestionRuleDto> =
    json::record("SuggestionRuleDto", json::opt_tail(&account_rules::SuggestionRuleDto::id, "id"),
                 json::req(&account_rules::SuggestionRuleDto::scope, "scope"),
                 json::opt_tail(&account_rules::SuggestionRuleDto::company_id, "company_id").omit(),
                 json::req(&account_rules::SuggestionRuleDto::prefix, "prefix"),
                 json::def(&account_rules::SuggestionRuleDto::account_type, "account_type", "any"),
                 json::req(&account_rules::SuggestionRuleDto::section_label, "section_label"),
                 json::def(&account_rules::SuggestionRuleDto::priority, "priority"),
                 json::opt_tail(&account_rules::SuggestionRuleDto::notes, "notes").omit());
template <>
inline constexpr auto json::schema<account_rules::ExclusionRuleDto> = json::record(
    "ExclusionRuleDto", json::opt_tail(&account_rules::ExclusionRuleDto::id, "id"),
    json::req(&account_rules::ExclusionRuleDto::scope, "scope"),
    json::opt_tail(&account_rules::ExclusionRuleDto::company_id, "company_id").omit(),
    json::req(&account_rules::ExclusionRuleDto::match_type, "match_type"),
    json::req(&account_rules::ExclusionRuleDto::pattern, "pattern"),
    json::def(&account_rules::ExclusionRuleDto::target_scope, "target_scope", "pl_all"),
    json::opt_tail(&account_rules::ExclusionRuleDto::notes, "notes").omit());
template <>
inline constexpr auto json::schema<account_rules::ImportData> =
    json::record("ImportData", json::def(&account_rules::ImportData::suggestions, "suggestions"),
                 json::def(&account_rules::ImportData::exclusions, "exclusions"));
template <>
inline constexpr auto json::schema<account_rules::ImportBody> =
    json::record("ImportBody", json::opt_tail(&account_rules::ImportBody::company_id, "company_id"),
                 json::def(&account_rules::ImportBody::mode, "mode", "merge"),
                 json::req(&account_rules::ImportBody::data, "data"));
template <>
inline constexpr auto json::schema<account_rules::PromoteBody> =
    json::record("PromoteBody", json::req(&account_rules::PromoteBody::kind, "kind"),
                 json::req(&account_rules::PromoteBody::rule_ids, "rule_ids"),
                 json::opt(&account_rules::PromoteBody::company_id, "company_id"));
template <>
inline constexpr auto json::schema<account_rules::CopyBody> = json::record(
    "CopyBody", json::req(&account_rules::CopyBody::source_company_id, "source_company_id"),
    json::req(&account_rules::CopyBody::target_company_id, "target_company_id"),
    json::def(&account_rules::CopyBody::rule_ids, "rule_ids"),
    json::def(&account_rules::CopyBody::kinds, "kinds", account_rules::AllRuleKinds{}));

}  // namespace korvanta
