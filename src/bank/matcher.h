#pragma once
// The bank-line matcher: proposes a counter account, a relation, an open invoice and a
// confidence for each line of a statement, from data the import loaded beforehand. Plain
// functions; no database, no state.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bank/pattern.h"
#include "bank/statement.h"

namespace korvanta::bank {

// One enabled row of bank_match_rules.
struct MatchRule {
  std::string id;
  std::string name;
  std::int64_t priority = 100;
  std::optional<std::string> counterparty_iban_pattern;
  std::optional<std::string> counterparty_name_pattern;
  std::optional<std::string> description_pattern;
  std::optional<core::Decimal> amount_min;
  std::optional<core::Decimal> amount_max;
  std::string direction = "any";
  std::string target_account_id;
  std::optional<std::string> target_relation_id;
  float confidence = 0.95f;
  std::string match_mode = "like";
};

// A booking template with match conditions.
struct TemplateMatchRule {
  std::string account_id;
  std::optional<std::string> match_name_contains;
  std::optional<std::string> match_iban;
  std::optional<std::string> relation_id;
};

struct RelationCandidate {
  std::string id;
  std::string name;
  std::vector<std::string> account_numbers;  // as stored
};

struct OpenItem {
  std::string relation_id;
  std::string invoice_ref;
  core::Decimal amount;  // never negative
  std::string account_id;  // the receivable or payable account the item sits on
  bool debit_open = true;  // open on the debit side (owed to the company), else on the credit side
};

namespace matcher {

// What one import hands the matcher, prepared once: patterns compiled, names lower-cased.
// A fallback account that is absent (the company has no such account) is never proposed.
class Matcher {
 public:
  Matcher(std::vector<RelationCandidate> relations, std::vector<TemplateMatchRule> templates,
          const std::vector<MatchRule>& rules, std::optional<std::string> debit_fallback,
          std::optional<std::string> credit_fallback, std::vector<OpenItem> open_items);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // For each entry in place: rules, relations and templates; then its open items; a line that
  // has a relation but no account yet is proposed on the account the relation's open items sit
  // on; what still has no account gets the fallback of its side.
  void match(std::vector<BankEntry>& entries) const;
  // The first pass alone (rules, relations, templates, fallback).
  void match_rules(std::vector<BankEntry>& entries) const;
  // The open-item pass alone: an invoice of the entry's relation, or, for an entry without a
  // relation, the one open invoice of any relation whose number the description holds.
  void match_open_items(std::vector<BankEntry>& entries) const;

 private:
  struct Prepared;
  std::unique_ptr<Prepared> p_;
};

}  // namespace matcher
}  // namespace korvanta::bank

namespace korvanta::bank::matcher {

// The two passes as separate calls, for one statement (patterns compiled for this call).
bool pattern_matches(std::string_view mode, std::string_view pattern, std::string_view text);
void match_rules(std::vector<BankEntry>& entries, const std::vector<RelationCandidate>& relations,
                 const std::vector<TemplateMatchRule>& templates,
                 const std::vector<MatchRule>& rules,
                 const std::optional<std::string>& debit_fallback,
                 const std::optional<std::string>& credit_fallback);
void match_open_items(std::vector<BankEntry>& entries, const std::vector<OpenItem>& items);

}  // namespace korvanta::bank::matcher
