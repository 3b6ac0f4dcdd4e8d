/*
 * Proposes a report section for ledger accounts and tells whether exclusion rules leave an account
 * out. suggest_mappings loads sections, accounts and rules, then tries the RGS code, the category
 * and the prefix rules in turn, and returns proposals without storing them. The prefix step goes
 * through SuggestionIndex, which picks the same rule as the plain walk in best_suggestion_rule.
 */
#include "annual_report/rules.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "annual_report/reclassify.h"
#include "annual_report/repository.h"
#include "core/text.h"

namespace korvanta::annual_report::rules {

namespace {

// Whether a candidate that comes after the current best in list order replaces it.
bool replaces(const SuggestionMatchRule& rule, const SuggestionMatchRule& best) {
  // Prefix length decides first, then company scope, then the higher priority: "43" beats "4" even
  // when "4" is a company rule. On a full tie the later rule wins, so list order matters.
  if (rule.prefix.size() != best.prefix.size()) return rule.prefix.size() > best.prefix.size();
  const bool company = rule.scope == "company";
  if (company != (best.scope == "company")) return company;
  return rule.priority >= best.priority;
}

bool applies(const SuggestionMatchRule& rule, std::string_view account_type) {
  return rule.account_type == "any" || rule.account_type == account_type;
}

}  // namespace

const SuggestionMatchRule* best_suggestion_rule(const std::vector<SuggestionMatchRule>& rules,
                                                std::string_view account_id,
                                                std::string_view account_type) {
  // The answer points into the caller's vector and is null when no rule fits. An empty prefix fits
  // every account but loses to a longer one.
  const SuggestionMatchRule* best = nullptr;
  for (const auto& rule : rules) {
    if (!account_id.starts_with(rule.prefix) || !applies(rule, account_type)) continue;
    if (!best || replaces(rule, *best)) best = &rule;
  }
  return best;
}

// The index keeps pointers to the rules, so the vector must outlive it and stay unchanged.
SuggestionIndex::SuggestionIndex(const std::vector<SuggestionMatchRule>& rules) {
  for (const auto& rule : rules) {
    by_prefix_[rule.prefix].push_back(&rule);
    longest_ = std::max(longest_, rule.prefix.size());
  }
}

// Candidates of equal prefix length share their prefix, so they sit in one group in list
// order; a longer prefix always wins. Walking the account's leading parts from the shortest
// up therefore makes the same choice as the walk over the whole list.
const SuggestionMatchRule* SuggestionIndex::best(std::string_view account_id,
                                                 std::string_view account_type) const {
  const SuggestionMatchRule* best = nullptr;
  // With a longest prefix of 3, account "4300" is looked up as "", "4", "43" and "430".
  const std::size_t up_to = std::min(longest_, account_id.size());
  for (std::size_t len = 0; len <= up_to; ++len) {
    auto it = by_prefix_.find(account_id.substr(0, len));
    if (it == by_prefix_.end()) continue;
    for (const auto* rule : it->second)
      if (applies(*rule, account_type) && (!best || replaces(*rule, *best))) best = rule;
  }
  return best;
}

// The first matching rule in scope decides. Keywords are sought in the description regardless of
// case, prefixes in the account id exactly as written. A rule with another scope or match type has
// no effect.
bool is_account_excluded(const std::vector<ExclusionMatchRule>& rules, std::string_view account_id,
                         std::string_view description, bool profit_and_loss) {
  const std::string lowered = core::to_lower(description);
  for (const auto& rule : rules) {
    const bool in_scope = rule.target_scope == "all" ||
                          (rule.target_scope == "balance_all" && !profit_and_loss) ||
                          (rule.target_scope == "pl_all" && profit_and_loss);
    if (!in_scope) continue;
    if (rule.match_type == "keyword") {
      if (lowered.find(core::to_lower(rule.pattern)) != std::string::npos) return true;
    } else if (rule.match_type == "prefix") {
      if (account_id.starts_with(rule.pattern)) return true;
    }
  }
  return false;
}

namespace {

// Lower-cased label to (id, label as stored); the first section read keeps a label.
using SectionIndex = std::unordered_map<std::string, std::pair<std::int64_t, std::string>>;

}  // namespace

core::Result<std::vector<Suggestion>> suggest_mappings(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(section_rows, storage::section_labels(ex, company));
  SectionIndex sections;
  sections.reserve(section_rows.size());
  // try_emplace leaves an existing entry alone, so of two labels differing only in case the first
  // section read is the one proposed.
  for (auto& s : section_rows) sections.try_emplace(core::to_lower(s.label), s.id, s.label);
  KORVANTA_TRY(accounts, storage::chart(ex, company));
  KORVANTA_TRY(rules, storage::suggestion_rules(ex, company));
  const SuggestionIndex index(rules);

  auto find = [&](std::string_view label) -> const std::pair<std::int64_t, std::string>* {
    if (sections.empty()) return nullptr;
    auto it = sections.find(core::to_lower(label));
    return it == sections.end() ? nullptr : &it->second;
  };

  std::vector<Suggestion> out;
  out.reserve(accounts.size());
  for (const auto& a : accounts) {
    auto propose = [&](const std::pair<std::int64_t, std::string>& s, std::string confidence,
                       std::string reason) {
      out.push_back(Suggestion{a.id, s.first, s.second, std::move(confidence), std::move(reason)});
    };
    // Each account gets at most one proposal. A code that is blank, unknown or names a label the
    // company has no section for falls through to the category, and that in turn to the prefix
    // rules.
    if (a.rgs_code) {
      const std::string code = core::trim(*a.rgs_code);
      if (!code.empty())
        if (auto rgs = reclassify::rgs_label_for_code(code))
          if (const auto* s = find(rgs->second)) {
            propose(*s, "high", "RGS " + code + " \u2192 " + s->second);
            continue;
          }
    }
    if (a.category) {
      const std::string category = core::trim(*a.category);
      if (!category.empty())
        if (const auto* s = find(category)) {
          propose(*s, "medium", "Categorie '" + category + "'");
          continue;
        }
    }
    // Only the best rule is tried: if its label has no section, the account gets no proposal, even
    // if a shorter prefix would have led to one.
    if (const auto* rule = index.best(a.id, a.account_type))
      if (const auto* s = find(rule->section_label))
        propose(*s, rule->scope == "company" ? "medium" : "low",
                "Prefix '" + rule->prefix + "' \u2192 " + s->second + " (" + rule->scope + ")");
  }
  return out;
}

}  // namespace korvanta::annual_report::rules
