/*
 * Checks and tidies rule values, then hands them to the storage calls that read and write the rule
 * tables. Create, update, delete and promote each make one storage call on the caller's executor.
 * Copy, import and restore open a write scope, pass it to each storage call and commit as their
 * last step, so an error on the way returns before the commit. Import and restore use the same
 * existence tests, so a global rule already present is skipped and not counted.
 */
#include "account_rules/service.h"

#include "account_rules/builtin_rules.h"
#include "core/date.h"
#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::account_rules {

namespace {

// Turns a count of zero changed rows into NotFound, so an unknown id and a rule outside the
// company's reach get the same answer.
core::Result<std::int64_t> changed_or_not_found(core::Result<std::int64_t> changed,
                                                std::int64_t id) {
  // The storage error goes first: a failed result has no count to read.
  if (!changed) return changed;
  if (*changed == 0) return core::fail(core::DomainError::not_found("rule", std::to_string(id)));
  return changed;
}

}  // namespace

std::string rule_company(const std::optional<std::string>& own) {
  // Only the test is trimmed, not the result: "  " gives "default", while " acme " comes back with
  // its spaces.
  return own && !core::trim(*own).empty() ? *own : std::string("default");
}

core::Status validate_scope(std::string_view scope, const std::optional<std::string>& company_id) {
  if (scope == "global") return {};
  if (scope == "company") {
    if (company_id && !company_id->empty()) return {};
    return core::fail(core::DomainError::validation("scope='company' vereist company_id"));
  }
  return core::fail(core::DomainError::validation("scope moet 'global' of 'company' zijn"));
}

storage::ListScope list_scope(const std::optional<std::string>& scope) {
  // An absent scope equals neither text, so it falls through to All without a test of its own.
  if (scope == "global") return storage::ListScope::Global;
  if (scope == "company") return storage::ListScope::Company;
  return storage::ListScope::All;
}

core::Result<std::int64_t> create_suggestion(db::Executor& ex, SuggestionRuleDto rule) {
  // Trimming comes before the empty check, so a prefix of blanks is refused and " 40 " is stored
  // as "40".
  rule.prefix = core::trim(rule.prefix);
  rule.section_label = core::trim(rule.section_label);
  if (rule.prefix.empty() || rule.section_label.empty())
    return core::fail(core::DomainError::validation("prefix en section_label zijn verplicht"));
  return storage::insert_suggestion(ex, rule);
}

core::Result<std::int64_t> create_exclusion(db::Executor& ex, ExclusionRuleDto rule) {
  // The match type is compared exactly and is not trimmed: "Prefix" and "prefix " are both
  // refused.
  if (rule.match_type != "prefix" && rule.match_type != "keyword")
    return core::fail(core::DomainError::validation("error.account_rules.match_type_invalid"));
  rule.pattern = core::trim(rule.pattern);
  if (rule.pattern.empty())
    return core::fail(core::DomainError::validation("error.account_rules.pattern_required"));
  return storage::insert_exclusion(ex, rule);
}

core::Status update_suggestion(db::Executor& ex, std::int64_t id, SuggestionRuleDto rule,
                               std::string_view company, bool allow_global) {
  rule.prefix = core::trim(rule.prefix);
  rule.section_label = core::trim(rule.section_label);
  // The count only tells a hit from a miss; the caller gets a plain status.
  KORVANTA_TRY(changed, changed_or_not_found(
                            storage::update_suggestion(ex, id, rule, company, allow_global), id));
  (void)changed;
  return {};
}

core::Status update_exclusion(db::Executor& ex, std::int64_t id, ExclusionRuleDto rule,
                              std::string_view company, bool allow_global) {
  rule.pattern = core::trim(rule.pattern);
  KORVANTA_TRY(changed, changed_or_not_found(
                            storage::update_exclusion(ex, id, rule, company, allow_global), id));
  (void)changed;
  return {};
}

core::Status delete_rule(db::Executor& ex, const storage::RuleTable& table, std::int64_t id,
                         std::string_view company, bool allow_global) {
  KORVANTA_TRY(changed, changed_or_not_found(
                            storage::delete_rule(ex, table, id, company, allow_global), id));
  (void)changed;
  return {};
}

core::Result<Promoted> promote_to_global(db::Executor& ex, std::string_view kind,
                                         std::span<const std::int64_t> ids,
                                         std::string_view company) {
  // Returning here also means storage::promote is not called with an empty id list.
  if (ids.empty()) return Promoted{0};
  // The lookup gives null for an unknown kind, so the pointer must be tested before it is
  // dereferenced below.
  const auto* table = storage::table_of_kind(kind);
  if (!table)
    return core::fail(
        core::DomainError::validation("onbekende rule-kind '" + std::string(kind) + "'"));
  KORVANTA_TRY(n, storage::promote(ex, *table, company, ids));
  return Promoted{n};
}

core::Result<Copied> copy_from_company(db::Executor& ex, const CopyBody& body) {
  // A kind that names no table refuses the whole copy before anything is written: a retry
  // after the refusal must not find the earlier kinds copied already (a copy never
  // deduplicates).
  std::vector<const storage::RuleTable*> tables;
  // This pass only gathers table pointers. If the second of two kinds is unknown, the function
  // returns here with no write scope opened.
  for (const auto& kind : body.kinds) {
    const auto* table = storage::table_of_kind(kind);
    if (!table) return core::fail(core::DomainError::validation("onbekende kind '" + kind + "'"));
    tables.push_back(table);
  }
  Copied out;
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  for (const auto* table : tables) {
    // The address of the table decides which counter gets the number: anything but
    // kSuggestionTable counts as exclusions, so a further table would need a counter of its own.
    KORVANTA_TRY(n, storage::copy_company_rules(*scope, *table, body.source_company_id,
                                                body.target_company_id, body.rule_ids));
    (table == &storage::kSuggestionTable ? out.copied_suggestions : out.copied_exclusions) = n;
  }
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return out;
}

core::Result<RulesDocument> export_rules(db::Executor& ex, std::string_view company,
                                         bool include_global, std::string_view kind) {
  RulesDocument doc;
  doc.exported_from_company = std::string(company);
  doc.include_global = include_global;
  const bool suggestions = kind == "both" || kind == "suggestion";
  const bool exclusions = kind == "both" || kind == "exclusion";
  // With neither list wanted no connection is pinned, and the document still carries its company,
  // flag and time.
  if (suggestions || exclusions) {
    // For "both", the two reads share this one connection.
    KORVANTA_TRY(conn, db::storage_result(db::pin(ex)));
    if (suggestions) {
      KORVANTA_TRY(rows, storage::export_suggestions(*conn, company, include_global));
      doc.suggestions = std::move(rows);
    }
    if (exclusions) {
      KORVANTA_TRY(rows, storage::export_exclusions(*conn, company, include_global));
      doc.exclusions = std::move(rows);
    }
  }
  // Taken after the reads, so it marks when the document was completed.
  doc.exported_at = core::rfc3339_utc(core::now());
  return doc;
}

core::Result<Imported> import_rules(db::Executor& ex, const ImportBody& body,
                                    const std::function<core::Status()>& may_write_global) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  if (body.mode == "replace") {
    // Checked before the delete, which needs a company to aim at.
    if (!body.company_id)
      return core::fail(
          core::DomainError::validation("error.account_rules.replace_needs_company"));
    // The delete must come before the inserts, or it would remove the company rules just imported.
    // It runs in the same scope, so a later failure undoes it too.
    KORVANTA_CHECK(storage::delete_company_rules(*tx, *body.company_id));
  }
  // Asked once, before the first global rule that would be inserted.
  bool global_allowed = false;
  // Only a yes is remembered. A refusal needs no memory, because it ends the import at once.
  auto allow_global = [&]() -> core::Status {
    if (global_allowed) return {};
    KORVANTA_CHECK(may_write_global());
    global_allowed = true;
    return {};
  };
  // The request's company wins over the rule's own: with "acme" in the request, a rule naming
  // "beta" is stored under "acme". Without one it stays "beta", and a rule naming none goes to
  // "default". Any scope but "company" drops the company id.
  auto company_of = [&](const std::string& scope, const std::optional<std::string>& own) {
    if (scope != "company") return std::optional<std::string>{};
    return std::optional<std::string>(body.company_id ? *body.company_id : rule_company(own));
  };

  Imported out;
  out.mode = body.mode;
  for (const auto& s : body.data.suggestions) {
    // Only global rules are tested for duplicates; a company rule goes straight to the insert. The
    // test reads through the open transaction, so it also sees global rules inserted earlier in
    // this import.
    if (s.scope == "global") {
      KORVANTA_TRY(exists, storage::global_suggestion_exists(*tx, s.prefix, s.account_type,
                                                             s.section_label));
      // Skipping before the permission check lets a document whose global rules are all present
      // import without asking.
      if (exists) continue;
      KORVANTA_CHECK(allow_global());
    }
    SuggestionRuleDto row = s;
    row.company_id = company_of(s.scope, s.company_id);
    KORVANTA_TRY(id, storage::insert_suggestion(*tx, row));
    (void)id;
    ++out.imported_suggestions;
  }
  for (const auto& e : body.data.exclusions) {
    if (e.scope == "global") {
      // Match type and pattern alone identify an exclusion: one that differs only in target_scope
      // or notes is a duplicate, and the stored rule stays as it is.
      KORVANTA_TRY(exists, storage::global_exclusion_exists(*tx, e.match_type, e.pattern));
      if (exists) continue;
      // A permission granted while importing suggestions still holds here.
      KORVANTA_CHECK(allow_global());
    }
    ExclusionRuleDto row = e;
    row.company_id = company_of(e.scope, e.company_id);
    KORVANTA_TRY(id, storage::insert_exclusion(*tx, row));
    (void)id;
    ++out.imported_exclusions;
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return out;
}

core::Result<Restored> restore_defaults(db::Executor& ex) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  Restored out;
  for (const auto& b : builtin_suggestions()) {
    // Priority and notes are not compared, so a global rule whose priority was changed counts as
    // present and keeps it.
    KORVANTA_TRY(exists,
                 storage::global_suggestion_exists(*tx, b.prefix, b.account_type, b.section_label));
    if (exists) continue;
    // The values are matched to fields by position, so their order must follow the record's. The
    // id and the company are left absent.
    SuggestionRuleDto row{std::nullopt,
                          "global",
                          std::nullopt,
                          std::string(b.prefix),
                          std::string(b.account_type),
                          std::string(b.section_label),
                          b.priority,
                          std::string(b.notes)};
    KORVANTA_TRY(id, storage::insert_suggestion(*tx, row));
    (void)id;
    ++out.restored_suggestions;
  }
  for (const auto& b : builtin_exclusions()) {
    KORVANTA_TRY(exists, storage::global_exclusion_exists(*tx, b.match_type, b.pattern));
    if (exists) continue;
    ExclusionRuleDto row{std::nullopt,
                         "global",
                         std::nullopt,
                         std::string(b.match_type),
                         std::string(b.pattern),
                         std::string(b.target_scope),
                         std::string(b.notes)};
    KORVANTA_TRY(id, storage::insert_exclusion(*tx, row));
    (void)id;
    ++out.restored_exclusions;
  }
  // A second run straight after this commit finds each built-in rule present and reports zero for
  // both counts.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return out;
}

}  // namespace korvanta::account_rules
