#pragma once
// What the account-rule routes do once their guards have passed: the value checks of a rule,
// the writes, the copy between companies, the rules document and the built-in restore. Who may
// do it is the routes' business; the one check that depends on what a document holds (may this
// import write a global rule?) is handed in by the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account_rules/account_rule_records.h"
#include "account_rules/answer_records.h"
#include "account_rules/repository.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::account_rules {

// "global" with any company; "company" with a company id present and not empty (not
// trimmed); any other scope text is refused.
// The company of a company rule that names its own: none, empty or blank is company default,
// as the import's guard takes it.
std::string rule_company(const std::optional<std::string>& own);
core::Status validate_scope(std::string_view scope, const std::optional<std::string>& company_id);

// The list of a scope text: "global" and "company" exactly, anything else (absent included)
// both kinds of rule together.
storage::ListScope list_scope(const std::optional<std::string>& scope);

// The value checks of a create (prefix and section label, match type and pattern), trimming
// the texts the stored rule keeps trimmed; then the insert.
core::Result<std::int64_t> create_suggestion(db::Executor& ex, SuggestionRuleDto rule);
core::Result<std::int64_t> create_exclusion(db::Executor& ex, ExclusionRuleDto rule);

// An update trims as the create does but checks no value (the tables' constraints still
// refuse); NotFound "rule" when the id names no rule reachable through `company`.
core::Status update_suggestion(db::Executor& ex, std::int64_t id, SuggestionRuleDto rule,
                               std::string_view company, bool allow_global);
core::Status update_exclusion(db::Executor& ex, std::int64_t id, ExclusionRuleDto rule,
                              std::string_view company, bool allow_global);
core::Status delete_rule(db::Executor& ex, const storage::RuleTable& table, std::int64_t id,
                         std::string_view company, bool allow_global);

// Empty ids: 0 without looking at the kind.
core::Result<Promoted> promote_to_global(db::Executor& ex, std::string_view kind,
                                         std::span<const std::int64_t> ids,
                                         std::string_view company);

// Every kind is checked before anything is copied, and the copies run in one transaction.
core::Result<Copied> copy_from_company(db::Executor& ex, const CopyBody& body);

// Any kind text but "both", "suggestion" and "exclusion" reads nothing.
core::Result<RulesDocument> export_rules(db::Executor& ex, std::string_view company,
                                         bool include_global, std::string_view kind);

// The import in one transaction. `may_write_global` runs, inside it, before the first global
// rule that is not a duplicate is inserted; its refusal rolls everything back.
core::Result<Imported> import_rules(db::Executor& ex, const ImportBody& body,
                                    const std::function<core::Status()>& may_write_global);

// Inserts each built-in rule that no global rule matches by its identifying columns.
core::Result<Restored> restore_defaults(db::Executor& ex);

}  // namespace korvanta::account_rules
