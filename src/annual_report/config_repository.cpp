/*
 * Reads a company's stored configuration into a ConfigDocument and deletes it for a replacing
 * import. Reading runs one query per list and turns rows into records by column name, so each
 * select has to deliver the names in that record's row_schema. Clearing runs plain deletes,
 * dependent rows first. Neither function opens a transaction itself; import_config calls the
 * clearing within its own write scope.
 */
#include "annual_report/config_repository.h"

#include "account_rules/repository.h"
#include "annual_report/data_repository.h"
#include "db/fetch.h"

namespace korvanta::annual_report::storage {

core::Status read_config_tables(db::Executor& ex, std::string_view company,
                                bool include_global_rules, ConfigDocument& doc) {
  KORVANTA_TRY(sections, db::fetch_records<ConfigSection>(
                             ex,
                             "SELECT id, parent, sort_order, label, show_detail, calculated, "
                             "calculated_formula FROM annual_report_sections WHERE company_id = "
                             "?1 ORDER BY parent, sort_order",
                             {company}));
  // The inner join leaves out a mapping whose section is missing or belongs to another company.
  // Sorting by the section's parent and order first keeps the mappings in the sequence of the
  // section list.
  KORVANTA_TRY(mappings,
               db::fetch_records<ConfigMapping>(
                   ex,
                   "SELECT sa.section_id, s.parent, s.label, sa.account_id, sa.sub_label, "
                   "sa.sort_order FROM annual_report_section_accounts sa JOIN "
                   "annual_report_sections s ON s.id = sa.section_id AND s.company_id = "
                   "sa.company_id WHERE sa.company_id = ?1 ORDER BY s.parent, s.sort_order, "
                   "sa.sort_order",
                   {company}));
  KORVANTA_TRY(texts, note_texts(ex, company));
  KORVANTA_TRY(stakeholders,
               db::fetch_records<ConfigStakeholder>(
                   ex,
                   "SELECT id, name, role, share_pct, capital_account_id, current_account_id, "
                   "interest_rate_pct, sort_order FROM stakeholders WHERE company_id = ?1",
                   {company}));
  KORVANTA_TRY(shares, db::fetch_records<ConfigProfitShare>(
                           ex,
                           "SELECT stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, "
                           "notes FROM partner_profit_shares WHERE company_id = ?1",
                           {company}));
  KORVANTA_TRY(assets, db::fetch_records<ConfigFixedAsset>(
                           ex,
                           "SELECT id, description, category, purchase_date, purchase_price, "
                           "depreciation_method, depreciation_years, asset_account_id, "
                           "accumulated_depreciation_account_id, expense_account_id, "
                           "disposed_date, residual_value, notes FROM fixed_assets WHERE "
                           "company_id = ?1",
                           {company}));
  // The installation's rules as well, or only the company's own.
  const std::string_view rules_where = include_global_rules
                                           ? "WHERE scope = 'global' OR company_id = ?1"
                                           : "WHERE scope = 'company' AND company_id = ?1";
  // The chosen text is the whole WHERE clause, so the OR needs no parentheses; a further condition
  // would. Both variants use ?1, which lets one binding serve either.
  KORVANTA_TRY(suggestions, db::fetch_records<ConfigSuggestionRule>(
                                ex,
                                "SELECT scope, prefix, account_type, section_label, priority, "
                                "notes FROM account_suggestion_rules " +
                                    std::string(rules_where),
                                {company}));
  KORVANTA_TRY(exclusions, db::fetch_records<ConfigExclusionRule>(
                               ex,
                               "SELECT scope, match_type, pattern, target_scope, notes FROM "
                               "account_exclusion_rules " +
                                   std::string(rules_where),
                               {company}));
  // Moved in only after the last query succeeded: on a failure above, the lists of `doc` are still
  // as the caller passed them.
  doc.sections = std::move(sections);
  doc.section_accounts = std::move(mappings);
  doc.texts = std::move(texts);
  doc.stakeholders = std::move(stakeholders);
  doc.profit_shares = std::move(shares);
  doc.fixed_assets = std::move(assets);
  doc.suggestion_rules = std::move(suggestions);
  doc.exclusion_rules = std::move(exclusions);
  return {};
}

// Stops at the first statement that fails; the deletes before it are undone only if the caller's
// transaction is rolled back.
core::Status clear_configuration(db::Executor& ex, std::string_view company) {
  // Mappings refer to sections and profit shares to stakeholders, so the referring rows go first;
  // the reverse order could be refused by a foreign key.
  for (const char* sql : {
           "DELETE FROM annual_report_section_accounts WHERE company_id = ?1",
           "DELETE FROM annual_report_sections WHERE company_id = ?1",
           "DELETE FROM annual_report_texts WHERE company_id = ?1",
           "DELETE FROM partner_profit_shares WHERE company_id = ?1",
           "DELETE FROM stakeholders WHERE company_id = ?1",
           "DELETE FROM fixed_assets WHERE company_id = ?1",
       })
    KORVANTA_CHECK(db::run(ex, sql, {company}));
  // The company's own rules go last, through their own repository. Global rules stay, which is why
  // the import checks for them before it inserts.
  return account_rules::storage::delete_company_rules(ex, company);
}

}  // namespace korvanta::annual_report::storage
