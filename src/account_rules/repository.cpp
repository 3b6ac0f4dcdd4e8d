/*
 * Builds and runs the SQL that reads and writes the suggestion and exclusion rules. Values travel
 * as numbered parameters, while the table names, column lists and sort orders that are spliced
 * into the text come from constants in this file. Reads pass their rows to the row readers, and
 * inserts answer the new id. Updates, deletes, promotions and copies answer a row count, so a rule
 * that is absent or out of the caller's reach shows as 0 and not as an error. Permissions and the
 * validity of a rule's scope are not checked here, so callers settle both first.
 */
#include "account_rules/repository.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "account_rules/rule_rows.h"
#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::account_rules::storage {

// The copied columns leave out id, scope and company_id: copy_company_rules sets the last two
// itself and lets the table assign the id. A new rule column has to be added here as well, or
// copies lose its value.
const RuleTable kSuggestionTable{"suggestion", "account_suggestion_rules",
                                 "prefix, account_type, section_label, priority, notes"};
const RuleTable kExclusionTable{"exclusion", "account_exclusion_rules",
                                "match_type, pattern, target_scope, notes"};

// The comparison is case-sensitive, so "Suggestion" and also "both" give nullptr, which a caller
// must test for before using the table. A returned pointer refers to a constant above and stays
// valid.
const RuleTable* table_of_kind(std::string_view kind) {
  if (kind == kSuggestionTable.kind) return &kSuggestionTable;
  if (kind == kExclusionTable.kind) return &kExclusionTable;
  return nullptr;
}

namespace {

// The space at the end matters, because read_list appends its WHERE directly to this text.
constexpr std::string_view kSuggestionColumns =
    "SELECT id, scope, company_id, prefix, account_type, section_label, priority, notes FROM "
    "account_suggestion_rules ";
constexpr std::string_view kExclusionColumns =
    "SELECT id, scope, company_id, match_type, pattern, target_scope, notes FROM "
    "account_exclusion_rules ";

// Shared body of the two list functions; the reader decides the result type. The order text goes
// into the SQL unbound, so it must stay a literal from this file and never come from a request.
template <class Reader>
auto read_list(db::Executor& ex, std::string_view select, ListScope scope,
               std::string_view company, std::string_view order, Reader reader)
    -> decltype(reader(std::declval<const db::Rows&>())) {
  std::string sql(select);
  db::DbResult<db::Rows> rows;
  switch (scope) {
    // No parameter is bound in this case, so the company passed in has no effect.
    case ListScope::Global:
      rows = ex.fetch_all(sql + "WHERE scope='global' ORDER BY " + std::string(order));
      break;
    case ListScope::Company:
      rows = ex.fetch_all(
          sql + "WHERE scope='company' AND company_id = ?1 ORDER BY " + std::string(order),
          {company});
      break;
    // The scope sorts as text, and "company" comes before "global", which puts the company's own
    // rules first. A row that meets both conditions still appears once.
    case ListScope::All:
      rows = ex.fetch_all(
          sql + "WHERE scope='global' OR company_id = ?1 ORDER BY scope, " + std::string(order),
          {company});
      break;
  }
  KORVANTA_TRY(read, db::storage_result(std::move(rows)));
  return reader(read);
}

// Every value bound in list order after the leading ones.
std::vector<db::Param> with_ids(std::initializer_list<db::Param> lead,
                                std::span<const std::int64_t> ids) {
  std::vector<db::Param> params(lead);
  for (auto id : ids) params.emplace_back(id);
  return params;
}

// The offset is the number of the first id's placeholder, one past the leading values. In promote
// one value leads and the offset is 2, so three ids take ?2, ?3 and ?4. It must change together
// with the lead given to with_ids, or ids and placeholders no longer line up.
std::string in_list(std::size_t count, std::size_t offset) {
  return fmt::format("{}", fmt::join(db::numbered_placeholders(0, count, offset), ", "));
}

}  // namespace

// Prefixes sort as text, so 150 comes between 15 and 16. Rules with the same account type and
// prefix have no further sort key, and their relative order is up to the database.
core::Result<std::vector<SuggestionRuleDto>> list_suggestions(db::Executor& ex, ListScope scope,
                                                              std::string_view company) {
  return read_list(ex, kSuggestionColumns, scope, company, "account_type, prefix",
                   suggestion_from_row);
}

core::Result<std::vector<ExclusionRuleDto>> list_exclusions(db::Executor& ex, ListScope scope,
                                                            std::string_view company) {
  return read_list(ex, kExclusionColumns, scope, company, "match_type, pattern",
                   exclusion_from_row);
}

// RETURNING gives the id in the same statement, so no second query is needed. Any id in the given
// rule is ignored.
core::Result<std::int64_t> insert_suggestion(db::Executor& ex, const SuggestionRuleDto& r) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO account_suggestion_rules (scope, company_id, prefix, "
                        "account_type, section_label, priority, notes) VALUES (?1, ?2, ?3, ?4, "
                        "?5, ?6, ?7) RETURNING id",
                        {r.scope, r.company_id, r.prefix, r.account_type, r.section_label,
                         r.priority, r.notes})));
  return db::storage_result(row.i64("id"));
}

core::Result<std::int64_t> insert_exclusion(db::Executor& ex, const ExclusionRuleDto& r) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO account_exclusion_rules (scope, company_id, match_type, "
                        "pattern, target_scope, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                        "RETURNING id",
                        {r.scope, r.company_id, r.match_type, r.pattern, r.target_scope,
                         r.notes})));
  return db::storage_result(row.i64("id"));
}

// Parameters 1 to 7 are the new values and 8 to 10 pick the stored row, so reach is judged by the
// rule's old scope and owner. With allow_global set, another company's rule still matches neither
// branch and the answer is 0. The new scope may differ from the old one, which is why the caller
// must check the right to write a global rule itself.
core::Result<std::int64_t> update_suggestion(db::Executor& ex, std::int64_t id,
                                             const SuggestionRuleDto& r, std::string_view company,
                                             bool allow_global) {
  return db::storage_result(ex.execute(
      "UPDATE account_suggestion_rules SET scope = ?1, company_id = ?2, prefix = ?3, "
      "account_type = ?4, section_label = ?5, priority = ?6, notes = ?7 WHERE id = ?8 AND "
      "((scope = 'company' AND company_id = ?9) OR (scope = 'global' AND ?10 = 1))",
      {r.scope, r.company_id, r.prefix, r.account_type, r.section_label, r.priority, r.notes, id,
       company, allow_global}));
}

// There is no priority column here, so the id and the reach values sit one number lower than in
// update_suggestion.
core::Result<std::int64_t> update_exclusion(db::Executor& ex, std::int64_t id,
                                            const ExclusionRuleDto& r, std::string_view company,
                                            bool allow_global) {
  return db::storage_result(ex.execute(
      "UPDATE account_exclusion_rules SET scope = ?1, company_id = ?2, match_type = ?3, "
      "pattern = ?4, target_scope = ?5, notes = ?6 WHERE id = ?7 AND ((scope = 'company' AND "
      "company_id = ?8) OR (scope = 'global' AND ?9 = 1))",
      {r.scope, r.company_id, r.match_type, r.pattern, r.target_scope, r.notes, id, company,
       allow_global}));
}

core::Result<std::int64_t> delete_rule(db::Executor& ex, const RuleTable& t, std::int64_t id,
                                       std::string_view company, bool allow_global) {
  return db::storage_result(ex.execute(
      fmt::format("DELETE FROM {} WHERE id = ?1 AND ((scope = 'company' AND company_id = ?2) "
                  "OR (scope = 'global' AND ?3 = 1))",
                  t.table),
      {id, company, allow_global}));
}

// Clearing company_id takes the rule out of the company's reach. A NULL company_id never equals
// ?1, so a rule promoted earlier is not counted again, and an id given twice counts once.
core::Result<std::int64_t> promote(db::Executor& ex, const RuleTable& t, std::string_view company,
                                   std::span<const std::int64_t> ids) {
  const auto params = with_ids({company}, ids);
  return db::storage_result(ex.execute(
      fmt::format("UPDATE {} SET scope='global', company_id=NULL WHERE company_id = ?1 AND id "
                  "IN ({})",
                  t.table, in_list(ids.size(), 2)),
      params));
}

core::Result<std::int64_t> copy_company_rules(db::Executor& ex, const RuleTable& t,
                                              std::string_view source, std::string_view target,
                                              std::span<const std::int64_t> ids) {
  // The same column list fills both the INSERT and the SELECT, so the two cannot drift apart.
  std::string sql = fmt::format(
      "INSERT INTO {0} (scope, company_id, {1}) SELECT 'company', ?2, {1} FROM {0} WHERE "
      "scope='company' AND company_id = ?1",
      t.table, t.copied_columns);
  // An empty list means no filter, so a caller that has selected nothing must not call this. For
  // ids 7 and 9 the text gains ?3 and ?4, after source and target.
  if (!ids.empty()) sql += fmt::format(" AND id IN ({})", in_list(ids.size(), 3));
  const auto params = with_ids({source, target}, ids);
  return db::storage_result(ex.execute(sql, params));
}

// No id is selected, hence a different row reader from the lists. There is no ORDER BY either, so
// the row order is not fixed. A condition appended after the OR would need brackets around it.
core::Result<std::vector<SuggestionRuleDto>> export_suggestions(db::Executor& ex,
                                                                std::string_view company,
                                                                bool include_global) {
  constexpr std::string_view select =
      "SELECT scope, company_id, prefix, account_type, section_label, priority, notes FROM "
      "account_suggestion_rules WHERE ";
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         std::string(select) + (include_global
                                                    ? "scope='global' OR company_id = ?1"
                                                    : "scope='company' AND company_id = ?1"),
                         {company})));
  return suggestion_export_from_row(rows);
}

core::Result<std::vector<ExclusionRuleDto>> export_exclusions(db::Executor& ex,
                                                              std::string_view company,
                                                              bool include_global) {
  constexpr std::string_view select =
      "SELECT scope, company_id, match_type, pattern, target_scope, notes FROM "
      "account_exclusion_rules WHERE ";
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         std::string(select) + (include_global
                                                    ? "scope='global' OR company_id = ?1"
                                                    : "scope='company' AND company_id = ?1"),
                         {company})));
  return exclusion_export_from_row(rows);
}

// A failed first delete stops the second. No transaction is opened here, so whether both happen or
// neither depends on the executor passed in.
core::Status delete_company_rules(db::Executor& ex, std::string_view company) {
  KORVANTA_CHECK(db::run(
      ex, "DELETE FROM account_suggestion_rules WHERE scope='company' AND company_id = ?1",
      {company}));
  return db::run(ex,
                 "DELETE FROM account_exclusion_rules WHERE scope='company' AND company_id = ?1",
                 {company});
}

// Priority and notes are not compared: prefix 47 with "Verkoopkosten" and with "Algemene kosten"
// are two rules, but a changed priority is still the same one.
core::Result<bool> global_suggestion_exists(db::Executor& ex, std::string_view prefix,
                                            std::string_view account_type,
                                            std::string_view section_label) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM account_suggestion_rules WHERE "
                                  "scope='global' AND prefix = ?1 AND account_type = ?2 AND "
                                  "section_label = ?3",
                                  {prefix, account_type, section_label}));
  return n > 0;
}

core::Result<bool> global_exclusion_exists(db::Executor& ex, std::string_view match_type,
                                           std::string_view pattern) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM account_exclusion_rules WHERE "
                                  "scope='global' AND match_type = ?1 AND pattern = ?2",
                                  {match_type, pattern}));
  return n > 0;
}

}  // namespace korvanta::account_rules::storage
