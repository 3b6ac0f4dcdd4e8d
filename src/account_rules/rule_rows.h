#pragma once
// Rule rows read from the two rule tables into the rule records. Every column is read by name;
// a NULL company or note is absent. The list readers keep the row id; the export statements
// select no id, and their readers leave it absent. A row that does not read (a NULL in a
// required column, a value of another type) fails the whole read: no partial list.

#include <vector>

#include "account_rules/account_rule_records.h"
#include "core/error.h"
#include "db/row_schema.h"

namespace korvanta::account_rules {

core::Result<std::vector<SuggestionRuleDto>> suggestion_from_row(const db::Rows& rows);
core::Result<std::vector<ExclusionRuleDto>> exclusion_from_row(const db::Rows& rows);
core::Result<std::vector<SuggestionRuleDto>> suggestion_export_from_row(const db::Rows& rows);
core::Result<std::vector<ExclusionRuleDto>> exclusion_export_from_row(const db::Rows& rows);

}  // namespace korvanta::account_rules

namespace korvanta {

// The id is read where the statement selects it (the lists) and absent where it does not (the
// export); it is the integer primary key, so a selected id always reads.
template <>
inline constexpr auto db::row_schema<account_rules::SuggestionRuleDto> =
    db::row(db::tolerant(&account_rules::SuggestionRuleDto::id, "id"),
            db::req(&account_rules::SuggestionRuleDto::scope, "scope"),
            db::opt(&account_rules::SuggestionRuleDto::company_id, "company_id"),
            db::req(&account_rules::SuggestionRuleDto::prefix, "prefix"),
            db::req(&account_rules::SuggestionRuleDto::account_type, "account_type"),
            db::req(&account_rules::SuggestionRuleDto::section_label, "section_label"),
            db::req(&account_rules::SuggestionRuleDto::priority, "priority"),
            db::opt(&account_rules::SuggestionRuleDto::notes, "notes"));
template <>
inline constexpr auto db::row_schema<account_rules::ExclusionRuleDto> =
    db::row(db::tolerant(&account_rules::ExclusionRuleDto::id, "id"),
            db::req(&account_rules::ExclusionRuleDto::scope, "scope"),
            db::opt(&account_rules::ExclusionRuleDto::company_id, "company_id"),
            db::req(&account_rules::ExclusionRuleDto::match_type, "match_type"),
            db::req(&account_rules::ExclusionRuleDto::pattern, "pattern"),
            db::req(&account_rules::ExclusionRuleDto::target_scope, "target_scope"),
            db::opt(&account_rules::ExclusionRuleDto::notes, "notes"));

}  // namespace korvanta
