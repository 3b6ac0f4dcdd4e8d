#include "bank/matcher.h"

#include <algorithm>
#include <cstdint>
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
  std::optional<std::string> debit_fallback, credit_fallback;
  std::vector<OpenItem> items;
  std::unordered_map<std::string, std::vector<std::size_t>> items_of;  // by relation id
  // Open items by lower-cased invoice number, with the distinct lengths of those numbers, to
  // find the invoices a description names without knowing the relation.
  std::unordered_map<std::string, std::vector<std::size_t>> items_by_ref;
  std::set<std::size_t> ref_lengths;

  // Relations by exact account number: the first relation in the order given.
  std::unordered_map<std::string, std::size_t> by_account;
  // Relation names, lower-cased: by name (first index), the distinct name lengths, and all
  // names in order in one buffer (each followed by a NUL) to find the names that hold a text.
  std::unordered_map<std::string, std::size_t> by_name;
  std::set<std::size_t> name_lengths;
  std::string names_buffer;
  std::vector<std::size_t> name_starts;
  mutable std::unordered_map<std::string, std::optional<std::size_t>> name_cache;
  // The names that hold a text are found by scanning names_buffer while few names were asked
  // for; after that (a statement of many payers against many relations) by an index of its
  // suffixes, made once, so that the time does not grow with payers times relations.
  mutable std::size_t scans = 0;
  mutable bool indexed = false;
  mutable std::vector<std::uint32_t> suffixes;   // starts, sorted by the text up to their name's end
  mutable std::vector<std::uint32_t> block_min;  // the smallest start of each kSuffixBlock of them

  static constexpr std::size_t kScansBeforeIndex = 64;
  static constexpr std::size_t kSuffixBlock = 64;

  std::string_view suffix_text(std::uint32_t at) const {
    std::string_view rest(names_buffer);
    rest.remove_prefix(at);
    return rest.substr(0, rest.find('\0'));
  }
  void index_suffixes() const {
    suffixes.reserve(names_buffer.size());
    for (std::size_t i = 0; i < names_buffer.size(); ++i)
      if (names_buffer[i] != '\0') suffixes.push_back(static_cast<std::uint32_t>(i));
    std::sort(suffixes.begin(), suffixes.end(), [&](std::uint32_t a, std::uint32_t b) {
      const auto ta = suffix_text(a), tb = suffix_text(b);
      return ta != tb ? ta < tb : a < b;
    });
    for (std::size_t i = 0; i < suffixes.size(); i += kSuffixBlock)
      block_min.push_back(*std::min_element(
          suffixes.begin() + static_cast<std::ptrdiff_t>(i),
          suffixes.begin() + static_cast<std::ptrdiff_t>(std::min(i + kSuffixBlock, suffixes.size()))));
  }
  // Where the text first stands in names_buffer, as names_buffer.find gives it.
  std::size_t first_in_names(const std::string& lower) const {
    // A text with a NUL may run over from one name into the next: only the scan finds that.
    if (lower.find('\0') != std::string::npos) return names_buffer.find(lower);
    if (!indexed) {
      if (++scans <= kScansBeforeIndex) return names_buffer.find(lower);
      index_suffixes();
      indexed = true;
    }
    const std::string_view want(lower);
    const auto lo = std::partition_point(suffixes.begin(), suffixes.end(),
                                         [&](std::uint32_t s) { return suffix_text(s) < want; });
    const auto hi = std::partition_point(
        lo, suffixes.end(), [&](std::uint32_t s) { return suffix_text(s).starts_with(want); });
    std::size_t first = std::string::npos;
    auto i = static_cast<std::size_t>(lo - suffixes.begin());
    const auto end = static_cast<std::size_t>(hi - suffixes.begin());
    while (i < end) {
      if (i % kSuffixBlock == 0 && i + kSuffixBlock <= end) {
        first = std::min<std::size_t>(first, block_min[i / kSuffixBlock]);
        i += kSuffixBlock;
      } else {
        first = std::min<std::size_t>(first, suffixes[i++]);
      }
    }
    return first;
  }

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
    if (auto at = first_in_names(lower); at != std::string::npos) {
      auto idx = static_cast<std::size_t>(
          std::upper_bound(name_starts.begin(), name_starts.end(), at) - name_starts.begin() - 1);
      best = std::min(best, idx);
    }
    std::optional<std::size_t> found;
    if (best != std::numeric_limits<std::size_t>::max()) found = best;
    name_cache.emplace(lower, found);
    return found;
  }

  // The open item whose invoice number a description holds as a word of its own (F-12 is not
  // named by "F-123"), when exactly one item of all relations qualifies.
  const OpenItem* item_named_in(const std::string& description) const {
    auto word_char = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::set<std::size_t> hits;
    for (std::size_t len : ref_lengths) {
      if (len > description.size()) break;
      for (std::size_t i = 0; i + len <= description.size(); ++i) {
        if ((i > 0 && word_char(description[i - 1])) ||
            (i + len < description.size() && word_char(description[i + len])))
          continue;
        auto it = items_by_ref.find(description.substr(i, len));
        if (it == items_by_ref.end()) continue;
        hits.insert(it->second.begin(), it->second.end());
        if (hits.size() > 1) return nullptr;
      }
    }
    return hits.size() == 1 ? &items[*hits.begin()] : nullptr;
  }

  // The rules, the relations and the templates; no fallback.
  void classify(BankEntry& e) const;
  // The open-item pass of one entry: the item it settles, when one was chosen.
  const OpenItem* settle(BankEntry& e) const;
  // The account a relation's open items sit on, preferring the items open on the side the
  // line settles (money in settles what is owed to the company).
  std::optional<std::string> relation_account(const std::string& relation, CreditDebit side) const {
    auto it = items_of.find(relation);
    if (it == items_of.end() || it->second.empty()) return std::nullopt;
    const bool want_debit = side == CreditDebit::Credit;
    for (std::size_t i : it->second)
      if (items[i].debit_open == want_debit) return items[i].account_id;
    return items[it->second.front()].account_id;
  }
  void fallback(BankEntry& e) const {
    if (e.matched_account_id) return;
    const auto& account = e.credit_debit == CreditDebit::Debit ? debit_fallback : credit_fallback;
    if (!account) return;
    e.matched_account_id = *account;
    e.match_confidence = std::max(e.match_confidence, kFallbackConfidence);
  }
};

Matcher::Matcher(std::vector<RelationCandidate> relations,
                 std::vector<TemplateMatchRule> templates, const std::vector<MatchRule>& rules,
                 std::optional<std::string> debit_fallback,
                 std::optional<std::string> credit_fallback, std::vector<OpenItem> open_items)
    : p_(std::make_unique<Prepared>()) {
  auto& p = *p_;
  p.relations = std::move(relations);
  p.templates = std::move(templates);
  p.rules = rules;
  p.debit_fallback = std::move(debit_fallback);
  p.credit_fallback = std::move(credit_fallback);
  p.items = std::move(open_items);
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    p.items_of[p.items[i].relation_id].push_back(i);
    std::string ref = core::to_lower(p.items[i].invoice_ref);
    if (ref.empty()) continue;
    p.ref_lengths.insert(ref.size());
    p.items_by_ref[std::move(ref)].push_back(i);
  }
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
  const auto& p = *p_;
  for (auto& e : entries) {
    p.classify(e);
    const OpenItem* settled = p.settle(e);
    if (!e.matched_account_id && e.matched_relation_id) {
      if (settled) e.matched_account_id = settled->account_id;
      else e.matched_account_id = p.relation_account(*e.matched_relation_id, e.credit_debit);
    }
    p.fallback(e);
  }
}

void Matcher::match_rules(std::vector<BankEntry>& entries) const {
  for (auto& e : entries) {
    p_->classify(e);
    p_->fallback(e);
  }
}

void Matcher::match_open_items(std::vector<BankEntry>& entries) const {
  for (auto& e : entries) p_->settle(e);
}

void Matcher::Prepared::classify(BankEntry& e) const {
  const core::Decimal amount = e.amount.abs();
  const Text iban(e.counterparty_iban), name(e.counterparty_name), description(e.description);

  for (const auto& r : prepared) {
    if (!applies(r, e, amount, iban, name, description)) continue;
    e.matched_account_id = r.rule->target_account_id;
    if (r.rule->target_relation_id) e.matched_relation_id = r.rule->target_relation_id;
    e.match_confidence = r.rule->confidence;
    break;
  }

  if (e.counterparty_iban && !relations.empty()) {
    if (auto it = by_account.find(*e.counterparty_iban); it != by_account.end()) {
      e.matched_relation_id = relations[it->second].id;
      e.match_confidence = std::max(e.match_confidence, kIbanConfidence);
    }
  }

  if (!e.matched_relation_id && e.counterparty_name) {
    if (auto i = relation_by_name(name.lower())) {
      e.matched_relation_id = relations[*i].id;
      e.match_confidence = kNameConfidence;
    }
  }

  for (std::size_t t = 0; t < templates.size(); ++t) {
    const auto& tpl = templates[t];
    if (tpl.match_iban && e.counterparty_iban != tpl.match_iban) continue;
    if (tpl.match_name_contains &&
        (!e.counterparty_name || name.lower().find(template_names[t]) == std::string::npos))
      continue;
    e.matched_account_id = tpl.account_id;
    if (tpl.relation_id && !e.matched_relation_id) e.matched_relation_id = tpl.relation_id;
    e.match_confidence = std::max(e.match_confidence, kTemplateConfidence);
    break;
  }
}

const OpenItem* Matcher::Prepared::settle(BankEntry& e) const {
  const std::string description = core::to_lower(e.description);
  if (!e.matched_relation_id) {
    // Only an invoice number that names one open item of all relations settles a line whose
    // payer is unknown; it brings its relation along.
    const OpenItem* named = item_named_in(description);
    if (!named) return nullptr;
    e.matched_relation_id = named->relation_id;
    e.matched_invoice_ref = named->invoice_ref;
    e.match_open_item_reason = fmt::format("Factuur {} in omschrijving", named->invoice_ref);
    e.match_confidence = std::max(e.match_confidence, kInvoiceInDescription);
    return named;
  }
  auto found = items_of.find(*e.matched_relation_id);
  if (found == items_of.end()) return nullptr;
  const auto& candidates = found->second;
  const OpenItem* by_ref = nullptr;
  int ref_hits = 0;
  for (std::size_t i : candidates) {
    const std::string ref = core::to_lower(items[i].invoice_ref);
    if (ref.empty() || description.find(ref) == std::string::npos) continue;
    by_ref = &items[i];
    ++ref_hits;
  }
  if (ref_hits == 1) {
    e.matched_invoice_ref = by_ref->invoice_ref;
    e.match_open_item_reason = fmt::format("Factuur {} in omschrijving", by_ref->invoice_ref);
    e.match_confidence = std::max(e.match_confidence, kInvoiceInDescription);
    return by_ref;
  }
  const core::Decimal amount = e.amount.abs();
  const OpenItem* by_amount = nullptr;
  int amount_hits = 0;
  for (std::size_t i : candidates) {
    if ((items[i].amount - amount).abs() >= kTolerance) continue;
    by_amount = &items[i];
    ++amount_hits;
  }
  if (amount_hits == 1) {
    e.matched_invoice_ref = by_amount->invoice_ref;
    e.match_open_item_reason =
        fmt::format("Exacte bedrag-match op factuur {}", by_amount->invoice_ref);
    e.match_confidence = std::max(e.match_confidence, kExactAmount);
    return by_amount;
  }
  if (amount_hits > 1)
    e.match_open_item_reason = fmt::format(
        "Meerdere openstaande posten met bedrag {} \u2014 handmatig kiezen", amount.to_string());
  return nullptr;
}

bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text) {
  return bank::pattern_matches(mode, pattern, text);
}

void match_rules(std::vector<BankEntry>& entries, const std::vector<RelationCandidate>& relations,
                 const std::vector<TemplateMatchRule>& templates,
                 const std::vector<MatchRule>& rules,
                 const std::optional<std::string>& debit_fallback,
                 const std::optional<std::string>& credit_fallback) {
  Matcher(relations, templates, rules, debit_fallback, credit_fallback, {}).match_rules(entries);
}

void match_open_items(std::vector<BankEntry>& entries, const std::vector<OpenItem>& items) {
  Matcher({}, {}, {}, std::nullopt, std::nullopt, items).match_open_items(entries);
}

}  // namespace korvanta::bank::matcher
