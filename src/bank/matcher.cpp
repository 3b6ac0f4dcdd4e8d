#include "bank/matcher.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text.h"

namespace korvanta::bank::matcher {
namespace prepared {

constexpr float kIbanConfidence = 0.9f;
constexpr float kNameConfidence = 0.6f;
constexpr float kTemplateConfidence = 0.7f;
constexpr float kFallbackConfidence = 0.1f;
constexpr float kInvoiceInDescription = 0.95f;
constexpr float kExactAmount = 0.85f;

const core::Decimal kTolerance = *core::Decimal::from_scaled(1, 2);  // 0.01

struct PreparedRule {
  const MatchRule* rule;
  std::optional<Pattern> iban, name, description;
};

// A text of the entry with its lower-cased form, worked out once.
// A text of the entry; its lower-cased form is worked out once, when first needed.
struct Text {
  std::string raw;
  explicit Text(const std::optional<std::string>& t) : raw(t.value_or("")) {}
  explicit Text(const std::string& t) : raw(t) {}
  const std::string& lower() const {
    if (!lowered_) lowered_ = core::to_lower(raw);
    return *lowered_;
  }

 private:
  mutable std::optional<std::string> lowered_;
};

inline bool applies(const PreparedRule& r, const BankEntry& e, const core::Decimal& amount,
             const Text& iban, const Text& name, const Text& description) {
  const auto& rule = *r.rule;
  if (rule.direction == "debit" && e.credit_debit != CreditDebit::Debit) return false;
  if (rule.direction == "credit" && e.credit_debit != CreditDebit::Credit) return false;
  if (rule.direction != "any" && rule.direction != "debit" && rule.direction != "credit")
    return false;
  auto test = [](const std::optional<Pattern>& pattern, const Text& text) {
    return !pattern ||
           pattern->matches(text.raw, pattern->needs_lower() ? std::string_view(text.lower())
                                                             : std::string_view());
  };
  if (!test(r.iban, iban) || !test(r.name, name) || !test(r.description, description)) return false;
  if (rule.amount_min && amount < *rule.amount_min) return false;
  if (rule.amount_max && amount > *rule.amount_max) return false;
  return true;
}

}  // namespace prepared

using prepared::PreparedRule;
using prepared::Text;
using prepared::kTolerance;
using prepared::kExactAmount;
using prepared::kInvoiceInDescription;
using prepared::kFallbackConfidence;
using prepared::kTemplateConfidence;
using prepared::kNameConfidence;
using prepared::kIbanConfidence;

struct Matcher::Prepared {
  std::vector<RelationCandidate> relations;
  std::vector<TemplateMatchRule> templates;
  std::vector<std::string> template_names;  // lower-cased match_name_contains
  std::vector<MatchRule> rules;
  std::vector<PreparedRule> prepared;
  std::string debit_fallback, credit_fallback;
  std::unordered_multimap<std::string, OpenItem> open_items;  // by relation id

  // Relations by exact account number: the first relation in the order given.
  std::unordered_map<std::string, std::size_t> by_account;
  // Relation names, lower-cased: by name (first index), the distinct name lengths, and all
  // names in order in one buffer (each followed by a NUL) to find the names that hold a text.
  std::unordered_map<std::string, std::size_t> by_name;
  std::set<std::size_t> name_lengths;
  std::string names_buffer;
  std::vector<std::size_t> name_starts;
  mutable std::unordered_map<std::string, std::optional<std::size_t>> name_cache;

  // The first relation whose lower-cased name holds the lower-cased counterparty name or is
  // held by it. Empty names on either side never match.
  std::optional<std::size_t> relation_by_name(const std::string& lower) const {
    if (lower.empty()) return std::nullopt;
    if (auto it = name_cache.find(lower); it != name_cache.end()) return it->second;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (std::size_t len : name_lengths) {
      if (len > lower.size()) break;
      for (std::size_t i = 0; i + len <= lower.size(); ++i) {
        auto it = by_name.find(lower.substr(i, len));
        if (it != by_name.end()) best = std::min(best, it->second);
      }
    }
    if (auto at = names_buffer.find(lower); at != std::string::npos) {
      auto idx = static_cast<std::size_t>(
          std::upper_bound(name_starts.begin(), name_starts.end(), at) - name_starts.begin() - 1);
      best = std::min(best, idx);
    }
    std::optional<std::size_t> found;
    if (best != std::numeric_limits<std::size_t>::max()) found = best;
    name_cache.emplace(lower, found);
    return found;
  }
};

Matcher::Matcher(std::vector<RelationCandidate> relations,
                 std::vector<TemplateMatchRule> templates, const std::vector<MatchRule>& rules,
                 std::string debit_fallback, std::string credit_fallback,
                 std::vector<OpenItem> open_items)
    : p_(std::make_unique<Prepared>()) {
  auto& p = *p_;
  p.relations = std::move(relations);
  p.templates = std::move(templates);
  p.rules = rules;
  p.debit_fallback = std::move(debit_fallback);
  p.credit_fallback = std::move(credit_fallback);
  for (auto& item : open_items) p.open_items.emplace(item.relation_id, std::move(item));
  for (const auto& t : p.templates)
    p.template_names.push_back(t.match_name_contains ? core::to_lower(*t.match_name_contains) : "");
  // Each pattern compiled once for the whole import.
  for (const auto& r : p.rules) {
    PreparedRule pr{&r, {}, {}, {}};
    if (r.counterparty_iban_pattern) pr.iban.emplace(r.match_mode, *r.counterparty_iban_pattern);
    if (r.counterparty_name_pattern) pr.name.emplace(r.match_mode, *r.counterparty_name_pattern);
    if (r.description_pattern) pr.description.emplace(r.match_mode, *r.description_pattern);
    p.prepared.push_back(std::move(pr));
  }
  for (std::size_t i = 0; i < p.relations.size(); ++i) {
    for (const auto& nr : p.relations[i].account_numbers) p.by_account.emplace(nr, i);
    std::string lower = core::to_lower(p.relations[i].name);
    p.name_starts.push_back(p.names_buffer.size());
    p.names_buffer += lower;
    p.names_buffer += '\0';
    if (lower.empty()) continue;
    p.name_lengths.insert(lower.size());
    p.by_name.emplace(std::move(lower), i);
  }
}

Matcher::~Matcher() = default;

void Matcher::match(std::vector<BankEntry>& entries) const {
  match_rules(entries);
  match_open_items(entries);
}

void Matcher::match_rules(std::vector<BankEntry>& entries) const {
  const auto& p = *p_;
  for (auto& e : entries) {
    const core::Decimal amount = e.amount.abs();
    const Text iban(e.counterparty_iban), name(e.counterparty_name), description(e.description);

    for (const auto& r : p.prepared) {
      if (!applies(r, e, amount, iban, name, description)) continue;
      e.matched_account_id = r.rule->target_account_id;
      if (r.rule->target_relation_id) e.matched_relation_id = r.rule->target_relation_id;
      e.match_confidence = r.rule->confidence;
      break;
    }

    if (e.counterparty_iban && !p.relations.empty()) {
      if (auto it = p.by_account.find(*e.counterparty_iban); it != p.by_account.end()) {
        e.matched_relation_id = p.relations[it->second].id;
        e.match_confidence = std::max(e.match_confidence, kIbanConfidence);
      }
    }

    if (!e.matched_relation_id && e.counterparty_name) {
      if (auto i = p.relation_by_name(name.lower())) {
        e.matched_relation_id = p.relations[*i].id;
        e.match_confidence = kNameConfidence;
      }
    }

    for (std::size_t t = 0; t < p.templates.size(); ++t) {
      const auto& tpl = p.templates[t];
      if (tpl.match_iban && e.counterparty_iban != tpl.match_iban) continue;
      if (tpl.match_name_contains &&
          (!e.counterparty_name || name.lower().find(p.template_names[t]) == std::string::npos))
        continue;
      e.matched_account_id = tpl.account_id;
      if (tpl.relation_id && !e.matched_relation_id) e.matched_relation_id = tpl.relation_id;
      e.match_confidence = std::max(e.match_confidence, kTemplateConfidence);
      break;
    }

    if (!e.matched_account_id) {
      e.matched_account_id =
          e.credit_debit == CreditDebit::Debit ? p.debit_fallback : p.credit_fallback;
      e.match_confidence = std::max(e.match_confidence, kFallbackConfidence);
    }
  }
}

void Matcher::match_open_items(std::vector<BankEntry>& entries) const {
  const auto& p = *p_;
  for (auto& e : entries) {
    if (!e.matched_relation_id) continue;
    auto [first, last] = p.open_items.equal_range(*e.matched_relation_id);
    if (first == last) continue;
    const std::string description = core::to_lower(e.description);
    const OpenItem* by_ref = nullptr;
    int ref_hits = 0;
    for (auto it = first; it != last; ++it) {
      const std::string ref = core::to_lower(it->second.invoice_ref);
      if (ref.empty() || description.find(ref) == std::string::npos) continue;
      by_ref = &it->second;
      ++ref_hits;
    }
    if (ref_hits == 1) {
      e.matched_invoice_ref = by_ref->invoice_ref;
      e.match_open_item_reason = fmt::format("Factuur {} in omschrijving", by_ref->invoice_ref);
      e.match_confidence = std::max(e.match_confidence, kInvoiceInDescription);
      continue;
    }
    const core::Decimal amount = e.amount.abs();
    const OpenItem* by_amount = nullptr;
    int amount_hits = 0;
    for (auto it = first; it != last; ++it) {
      if ((it->second.amount - amount).abs() >= kTolerance) continue;
      by_amount = &it->second;
      ++amount_hits;
    }
    if (amount_hits == 1) {
      e.matched_invoice_ref = by_amount->invoice_ref;
      e.match_open_item_reason =
          fmt::format("Exacte bedrag-match op factuur {}", by_amount->invoice_ref);
      e.match_confidence = std::max(e.match_confidence, kExactAmount);
    } else if (amount_hits > 1) {
      e.match_open_item_reason = fmt::format(
          "Meerdere openstaande posten met bedrag {} \u2014 handmatig kiezen", amount.to_string());
    }
  }
}

bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text) {
  return bank::pattern_matches(mode, pattern, text);
}

void match_rules(std::vector<BankEntry>& entries, const std::vector<RelationCandidate>& relations,
                 const std::vector<TemplateMatchRule>& templates,
                 const std::vector<MatchRule>& rules, const std::string& debit_fallback,
                 const std::string& credit_fallback) {
  Matcher(relations, templates, rules, debit_fallback, credit_fallback, {}).match_rules(entries);
}

void match_open_items(std::vector<BankEntry>& entries, const std::vector<OpenItem>& items) {
  Matcher({}, {}, {}, "", "", items).match_open_items(entries);
}

}  // namespace korvanta::bank::matcher
