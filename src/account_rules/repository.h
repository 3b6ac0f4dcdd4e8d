#pragma once
// The statements on the two rule tables. Company and scope texts are always bound; table and
// column names come only from the fixed RuleTable list below.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account_rules/account_rule_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::account_rules::storage {

// A rule kind's table and the columns a copy carries over, in order.
struct RuleTable {
  std::string_view kind;  // "suggestion" or "exclusion"
  std::string_view table;
  std::string_view copied_columns;
};
extern const RuleTable kSuggestionTable;
extern const RuleTable kExclusionTable;
// The table a kind text names exactly; none for any other text.
const RuleTable* table_of_kind(std::string_view kind);

// Which rules a list shows: the global ones, the company's own, or both (company rules first).
enum class ListScope { Global, Company, All };

core::Result<std::vector<SuggestionRuleDto>> list_suggestions(db::Executor& ex, ListScope scope,
                                                              std::string_view company);
core::Result<std::vector<ExclusionRuleDto>> list_exclusions(db::Executor& ex, ListScope scope,
                                                            std::string_view company);

// Inserts the rule as given (values already trimmed); answers the new id.
core::Result<std::int64_t> insert_suggestion(db::Executor& ex, const SuggestionRuleDto& r);
core::Result<std::int64_t> insert_exclusion(db::Executor& ex, const ExclusionRuleDto& r);

// Rewrites every column of rule `id` when it is a company rule of `company`, or a global rule
// and `allow_global`; answers the number of rows changed.
core::Result<std::int64_t> update_suggestion(db::Executor& ex, std::int64_t id,
                                             const SuggestionRuleDto& r, std::string_view company,
                                             bool allow_global);
core::Result<std::int64_t> update_exclusion(db::Executor& ex, std::int64_t id,
                                            const ExclusionRuleDto& r, std::string_view company,
                                            bool allow_global);
// The same condition for a delete.
core::Result<std::int64_t> delete_rule(db::Executor& ex, const RuleTable& t, std::int64_t id,
                                       std::string_view company, bool allow_global);

// Makes the company's own rules among `ids` global; answers how many changed.
core::Result<std::int64_t> promote(db::Executor& ex, const RuleTable& t, std::string_view company,
                                   std::span<const std::int64_t> ids);
// Copies the source company's own rules (only those among `ids` when it is not empty) as
// company rules of the target; answers how many were inserted.
core::Result<std::int64_t> copy_company_rules(db::Executor& ex, const RuleTable& t,
                                              std::string_view source, std::string_view target,
                                              std::span<const std::int64_t> ids);

// The export's reads, without ids: the company's own rules, or with every global rule.
core::Result<std::vector<SuggestionRuleDto>> export_suggestions(db::Executor& ex,
                                                                std::string_view company,
                                                                bool include_global);
core::Result<std::vector<ExclusionRuleDto>> export_exclusions(db::Executor& ex,
                                                              std::string_view company,
                                                              bool include_global);

// Removes the company's own rules of both kinds; global rules stay.
core::Status delete_company_rules(db::Executor& ex, std::string_view company);

// Whether a global rule with the identifying columns exists (exact texts).
core::Result<bool> global_suggestion_exists(db::Executor& ex, std::string_view prefix,
                                            std::string_view account_type,
                                            std::string_view section_label);
core::Result<bool> global_exclusion_exists(db::Executor& ex, std::string_view match_type,
                                           std::string_view pattern);

}  // namespace korvanta::account_rules::storage
