#pragma once
// Account rules as the annual report uses them: the choice of the one suggestion rule for a
// ledger account, the test whether an exclusion rule keeps an account out of the figures, and
// the section proposals for a company's ledger accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::annual_report::rules {

// One suggestion rule as the choice weighs it.
struct SuggestionMatchRule {
  std::string scope;
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::int64_t priority = 0;
};

// One exclusion rule as the exclusion test takes it.
struct ExclusionMatchRule {
  std::string match_type;
  std::string pattern;
  std::string target_scope;
};

// The rule that applies to an account: among the rules whose prefix begins the account id
// (bytes, case-sensitive) and whose type is "any" or the account's, the longest prefix; then a
// company rule over any other; then the higher priority; a full tie goes to the later rule.
const SuggestionMatchRule* best_suggestion_rule(const std::vector<SuggestionMatchRule>& rules,
                                                std::string_view account_id,
                                                std::string_view account_type);

// The same choice for many accounts: the rules grouped by prefix, so that an account looks at
// the groups of its own leading parts only instead of every rule. The rules must outlive it.
class SuggestionIndex {
 public:
  explicit SuggestionIndex(const std::vector<SuggestionMatchRule>& rules);
  const SuggestionMatchRule* best(std::string_view account_id, std::string_view account_type) const;

 private:
  std::unordered_map<std::string_view, std::vector<const SuggestionMatchRule*>> by_prefix_;
  std::size_t longest_ = 0;
};

// Whether a rule in scope for the account's side ("all"; "balance_all" for a balance account;
// "pl_all" for a profit-and-loss account) matches: "keyword" anywhere in the lower-cased
// description, "prefix" at the start of the account id. The first match decides.
bool is_account_excluded(const std::vector<ExclusionMatchRule>& rules, std::string_view account_id,
                         std::string_view description, bool profit_and_loss);

// The proposed section of one ledger account.
struct Suggestion {
  std::string account_id;
  std::int64_t section_id = 0;
  std::string section_label;
  std::string confidence;  // "high", "medium" or "low"
  std::string reason;
};

// A proposal for every ledger account of the company that one of the three sources (its RGS
// code, its category, the best suggestion rule) places in an existing section; in account id
// order. Nothing is stored.
core::Result<std::vector<Suggestion>> suggest_mappings(db::Executor& ex, std::string_view company);

}  // namespace korvanta::annual_report::rules

namespace korvanta {

template <>
inline constexpr auto db::row_schema<annual_report::rules::SuggestionMatchRule> =
    db::row(db::req(&annual_report::rules::SuggestionMatchRule::scope, "scope"),
            db::req(&annual_report::rules::SuggestionMatchRule::prefix, "prefix"),
            db::req(&annual_report::rules::SuggestionMatchRule::account_type, "account_type"),
            db::req(&annual_report::rules::SuggestionMatchRule::section_label, "section_label"),
            db::req(&annual_report::rules::SuggestionMatchRule::priority, "priority"));
template <>
inline constexpr auto db::row_schema<annual_report::rules::ExclusionMatchRule> =
    db::row(db::req(&annual_report::rules::ExclusionMatchRule::match_type, "match_type"),
            db::req(&annual_report::rules::ExclusionMatchRule::pattern, "pattern"),
            db::req(&annual_report::rules::ExclusionMatchRule::target_scope, "target_scope"));

}  // namespace korvanta
