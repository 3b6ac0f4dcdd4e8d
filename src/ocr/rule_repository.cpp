/*
 * Keeps the supplier rules in ocr_supplier_rules, one row per company and pattern. Learning
 * inserts or refreshes a row, dismissing stamps it and keeps it, and deleting removes it. Each
 * function runs a single statement on the caller's executor.
 */
#include "ocr/rule_repository.h"

#include "db/fetch.h"

namespace korvanta::ocr {

// The conflict clause relies on a unique index over company_id and supplier_pattern. The new
// proposal replaces the old one whole: a row with rate 21 used 3 times, learned again without a
// rate, ends with a null rate and 4 uses.
core::Status learn_rule(db::Executor& ex, const LearnedRule& rule) {
  // One statement: two learns at once both count.
  return db::run(ex,
                 "INSERT INTO ocr_supplier_rules (company_id, supplier_pattern, account_id, "
                 "vat_rate, relation_id, times_used, last_used_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, 1, datetime('now')) "
                 "ON CONFLICT (company_id, supplier_pattern) DO UPDATE SET "
                 "account_id = excluded.account_id, vat_rate = excluded.vat_rate, "
                 "relation_id = excluded.relation_id, times_used = times_used + 1, "
                 "last_used_at = datetime('now')",
                 {rule.company_id, rule.pattern, rule.account_id, rule.vat_rate,
                  rule.relation_id});
}

// Dismissed rules are listed too; active_rules is the one that leaves them out.
core::Result<std::vector<RuleItem>> list_rules(db::Executor& ex, std::string_view company_id) {
  return db::fetch_records<RuleItem>(
      ex,
      "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used, last_used_at "
      "FROM ocr_supplier_rules WHERE company_id = ?1 ORDER BY times_used DESC, last_used_at DESC",
      {company_id});
}

core::Result<std::vector<ActiveRule>> active_rules(db::Executor& ex,
                                                   std::string_view company_id) {
  return db::fetch_records<ActiveRule>(
      ex,
      "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used "
      "FROM ocr_supplier_rules WHERE company_id = ?1 AND dismissed_at IS NULL "
      "ORDER BY times_used DESC, last_used_at DESC",
      {company_id});
}

// The placeholders are numbered, so `at` is bound third although ?3 comes first in the text.
core::Result<std::int64_t> dismiss_rule(db::Executor& ex, std::string_view company_id,
                                        std::string_view pattern, std::string_view at) {
  return db::storage_result(ex.execute(
      "UPDATE ocr_supplier_rules SET dismissed_at = ?3 WHERE company_id = ?1 AND "
      "supplier_pattern = ?2",
      {company_id, pattern, at}));
}

// Both conditions are needed: another company may hold the same pattern.
core::Result<std::int64_t> delete_rule(db::Executor& ex, std::string_view company_id,
                                       std::string_view pattern) {
  return db::storage_result(ex.execute(
      "DELETE FROM ocr_supplier_rules WHERE company_id = ?1 AND supplier_pattern = ?2",
      {company_id, pattern}));
}

}  // namespace korvanta::ocr
