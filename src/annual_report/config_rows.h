/*
 * Describes rows of the annual-report tables as plain records and gives them two mappings: a
 * row_schema with the database column of each member, and a JSON schema with its name in the
 * output. On export a row passes through both, from column to record to JSON, and ConfigDocument
 * gathers the lists into one text. The import does not use these records: it looks the JSON names
 * up as literals in the raw document, so a name changed here has to be changed there as well.
 */
#pragma once
// Rows of the annual-report tables as the configuration export, the section list and the
// mapping list write them, read by column name. Decimal amounts and percentages are stored as
// text and travel as JSON strings unchanged; integer flags become booleans; a NULL in a
// nullable column is JSON null. No row of the export carries a company.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::annual_report {

// The rows of the configuration export, one record per table; the member names are the
// document's (a section's own id travels as local_id, to be matched within the document).
struct ConfigSection {
  // The stored section id at the time of the export. It links mappings to sections inside one
  // document; an import stores the section under an id of the target company and translates.
  std::int64_t local_id = 0;
  // Together with the label this identifies a section across companies: the import reuses a
  // section that has the same pair.
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  // The defaults of the two flags, shown and not calculated, are also what the import assumes when
  // a flag is missing.
  bool show_detail = true;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};
// A mapping names its section twice, by local id and by parent and label, so that it can still be
// placed when the local id finds nothing in the document.
struct ConfigMapping {
  // Equals the local_id of a ConfigSection in the same document.
  std::int64_t section_local_id = 0;
  std::string section_parent;
  std::string section_label;
  // The ledger account's id as stored. The import does not translate it, so it has to mean the
  // same account in the target company; an empty one makes the mapping be skipped.
  std::string account_id;
  std::optional<std::string> sub_label;
  // Position within the section; the export sorts by the section's own place first and by this
  // last.
  std::int64_t sort_order = 0;
};
// A note text under its key. The import upserts by key, so a document's text takes the place of
// the stored one, and an element with an empty key is skipped.
struct ConfigText {
  std::string key;
  std::string value;
};
struct ConfigStakeholder {
  // Valid inside the document, where profit shares refer to it. The import finds the stakeholder
  // by name or gives it a new id, and translates the shares accordingly.
  std::string id;
  std::string name;
  std::string role;
  // Text, so that the stored digits survive unchanged: "33.30" is not shortened to 33.3. The
  // import takes "100.00" when it is missing.
  std::string share_pct;
  // Like a mapping's account, the two account ids are carried over untranslated; null means that
  // none is set.
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  // Nullable here, but a null does not survive a round trip: the import stores "0" for a
  // stakeholder it creates.
  std::optional<std::string> interest_rate_pct;
  std::int64_t sort_order = 0;
};
struct ConfigProfitShare {
  // The id of a ConfigStakeholder in the document. An empty one makes the import skip the share;
  // one that leads to no stakeholder of the target company fails the import.
  std::string stakeholder_id;
  // Read as 64 bits like the other integer columns, while the import stores 32. Year 0 stands for
  // a missing year there and is passed over.
  std::int64_t fiscal_year = 0;
  // The share for this one year, apart from the stakeholder's general percentage. A missing value
  // is imported as "0", not as "100.00".
  std::string share_pct;
  std::string fixed_interest_amount;
  std::optional<std::string> notes;
};
struct ConfigFixedAsset {
  // Kept by the import when it is free or already the target company's. When another company holds
  // it, the asset gets a new id, unless one with the same description and purchase date is found.
  std::string id;
  std::string description;
  std::optional<std::string> category;
  // Text as stored. With the description it forms the second key for recognising an asset, so a
  // changed notation of the date would prevent the match.
  std::string purchase_date;
  std::string purchase_price;
  std::string depreciation_method;
  // The 0 is just the record's initial value, overwritten from the row; an import that finds no
  // number uses 5.
  std::int64_t depreciation_years = 0;
  std::optional<std::string> asset_account_id;
  std::optional<std::string> accumulated_depreciation_account_id;
  std::optional<std::string> expense_account_id;
  // Null when no disposal date is stored; the import keeps that null.
  std::optional<std::string> disposed_date;
  std::string residual_value;
  std::optional<std::string> notes;
};
// A rule travels without its id. The import stores it as a new row, except that a global rule with
// the same prefix, account type and section label is not added again.
struct ConfigSuggestionRule {
  // "company" or "global" decides the owner on import: a company rule goes to the target company,
  // a global one to none.
  std::string scope;
  std::string prefix;
  std::string account_type;
  // Refers to a section by its label alone, not by local id, so the rule needs no translation
  // between companies.
  std::string section_label;
  std::int64_t priority = 0;
  std::optional<std::string> notes;
};
// Also without an id. For a global rule the import compares match type and pattern, and it skips a
// rule whose pattern is empty.
struct ConfigExclusionRule {
  std::string scope;
  std::string match_type;
  std::string pattern;
  std::string target_scope;
  std::optional<std::string> notes;
};

// The exported document (format version 1).
struct ConfigDocument {
  // export_config does not set this, so the initial value is what gets written.
  std::int64_t version = 1;
  std::string exported_at;
  // The company the export was made for. An import whose body names no company writes back into
  // this one.
  std::string source_company_id;
  // Records which rules were asked for: when false, the two rule lists hold just the company's
  // own.
  bool include_global_rules = false;
  // The lists stand in the order in which the import works through them, referenced lists ahead of
  // those that refer to them.
  std::vector<ConfigSection> sections;
  std::vector<ConfigMapping> section_accounts;
  std::vector<ConfigText> texts;
  std::vector<ConfigStakeholder> stakeholders;
  std::vector<ConfigProfitShare> profit_shares;
  std::vector<ConfigFixedAsset> fixed_assets;
  std::vector<ConfigSuggestionRule> suggestion_rules;
  std::vector<ConfigExclusionRule> exclusion_rules;
};

}  // namespace korvanta::annual_report

namespace korvanta::annual_report::sections {

// One section of a company's annual report.
struct AnnualReportSection {
  // The stored id under its own name, unlike in the export record, where the same column is called
  // local_id.
  std::int64_t id = 0;
  std::string company_id;
  std::string parent;  // one of the seven groups
  std::int64_t sort_order = 0;
  std::string label;
  bool show_detail = true;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};

}  // namespace korvanta::annual_report::sections

namespace korvanta::annual_report::mappings {

// One ledger account placed in a section.
struct SectionAccount {
  // The id of the section that holds the account; label and parent are not repeated here, as they
  // are in ConfigMapping.
  std::int64_t section_id = 0;
  std::string company_id;
  std::string account_id;
  std::optional<std::string> sub_label;
  std::int64_t sort_order = 0;
};

}  // namespace korvanta::annual_report::mappings

namespace korvanta {

// The strings are column names, so a select for this record must also fetch company_id, which the
// export's section query leaves out.
template <>
inline constexpr auto db::row_schema<annual_report::sections::AnnualReportSection> =
    db::row(db::req(&annual_report::sections::AnnualReportSection::id, "id"),
            db::req(&annual_report::sections::AnnualReportSection::company_id, "company_id"),
            db::req(&annual_report::sections::AnnualReportSection::parent, "parent"),
            db::req(&annual_report::sections::AnnualReportSection::sort_order, "sort_order"),
            db::req(&annual_report::sections::AnnualReportSection::label, "label"),
            db::req(&annual_report::sections::AnnualReportSection::show_detail, "show_detail"),
            db::req(&annual_report::sections::AnnualReportSection::calculated, "calculated"),
            db::opt(&annual_report::sections::AnnualReportSection::calculated_formula,
                    "calculated_formula"));
// Column and JSON names are the same for this record; the formula is the one member that may be
// null.
template <>
inline constexpr auto json::schema<annual_report::sections::AnnualReportSection> = json::record(
    "AnnualReportSection", json::req(&annual_report::sections::AnnualReportSection::id, "id"),
    json::req(&annual_report::sections::AnnualReportSection::company_id, "company_id"),
    json::req(&annual_report::sections::AnnualReportSection::parent, "parent"),
    json::req(&annual_report::sections::AnnualReportSection::sort_order, "sort_order"),
    json::req(&annual_report::sections::AnnualReportSection::label, "label"),
    json::req(&annual_report::sections::AnnualReportSection::show_detail, "show_detail"),
    json::req(&annual_report::sections::AnnualReportSection::calculated, "calculated"),
    json::opt(&annual_report::sections::AnnualReportSection::calculated_formula,
              "calculated_formula"));
// Every name is a column of the mapping table itself, so no join with the sections is needed to
// read this record.
template <>
inline constexpr auto db::row_schema<annual_report::mappings::SectionAccount> =
    db::row(db::req(&annual_report::mappings::SectionAccount::section_id, "section_id"),
            db::req(&annual_report::mappings::SectionAccount::company_id, "company_id"),
            db::req(&annual_report::mappings::SectionAccount::account_id, "account_id"),
            db::opt(&annual_report::mappings::SectionAccount::sub_label, "sub_label"),
            db::req(&annual_report::mappings::SectionAccount::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<annual_report::mappings::SectionAccount> = json::record(
    "SectionAccount", json::req(&annual_report::mappings::SectionAccount::section_id, "section_id"),
    json::req(&annual_report::mappings::SectionAccount::company_id, "company_id"),
    json::req(&annual_report::mappings::SectionAccount::account_id, "account_id"),
    json::opt(&annual_report::mappings::SectionAccount::sub_label, "sub_label"),
    json::req(&annual_report::mappings::SectionAccount::sort_order, "sort_order"));

// The one renamed column is id, which fills local_id; the query can select it without an alias.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigSection> = db::row(
    db::req(&annual_report::ConfigSection::local_id, "id"),
    db::req(&annual_report::ConfigSection::parent, "parent"),
    db::req(&annual_report::ConfigSection::sort_order, "sort_order"),
    db::req(&annual_report::ConfigSection::label, "label"),
    db::req(&annual_report::ConfigSection::show_detail, "show_detail"),
    db::req(&annual_report::ConfigSection::calculated, "calculated"),
    db::opt(&annual_report::ConfigSection::calculated_formula, "calculated_formula"));
// The import matches on "parent" and "label" and links on "local_id". Were one of them renamed
// only here, it would read "" or 0 in its place without reporting an error.
template <>
inline constexpr auto json::schema<annual_report::ConfigSection> = json::record(
    "ConfigSection", json::req(&annual_report::ConfigSection::local_id, "local_id"),
    json::req(&annual_report::ConfigSection::parent, "parent"),
    json::req(&annual_report::ConfigSection::sort_order, "sort_order"),
    json::req(&annual_report::ConfigSection::label, "label"),
    json::req(&annual_report::ConfigSection::show_detail, "show_detail"),
    json::req(&annual_report::ConfigSection::calculated, "calculated"),
    json::opt(&annual_report::ConfigSection::calculated_formula, "calculated_formula"));
// section_id, account_id, sub_label and sort_order come from the mapping row, parent and label
// from the joined section. Both tables have a sort_order; the query selects the mapping's.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigMapping> = db::row(
    db::req(&annual_report::ConfigMapping::section_local_id, "section_id"),
    db::req(&annual_report::ConfigMapping::section_parent, "parent"),
    db::req(&annual_report::ConfigMapping::section_label, "label"),
    db::req(&annual_report::ConfigMapping::account_id, "account_id"),
    db::opt(&annual_report::ConfigMapping::sub_label, "sub_label"),
    db::req(&annual_report::ConfigMapping::sort_order, "sort_order"));
// The section_ prefix keeps the three references apart from the mapping's own members, and the
// import looks them up under exactly these names.
template <>
inline constexpr auto json::schema<annual_report::ConfigMapping> = json::record(
    "ConfigMapping", json::req(&annual_report::ConfigMapping::section_local_id, "section_local_id"),
    json::req(&annual_report::ConfigMapping::section_parent, "section_parent"),
    json::req(&annual_report::ConfigMapping::section_label, "section_label"),
    json::req(&annual_report::ConfigMapping::account_id, "account_id"),
    json::opt(&annual_report::ConfigMapping::sub_label, "sub_label"),
    json::req(&annual_report::ConfigMapping::sort_order, "sort_order"));
template <>
inline constexpr auto db::row_schema<annual_report::ConfigText> = db::row(
    db::req(&annual_report::ConfigText::key, "key"),
    db::req(&annual_report::ConfigText::value, "value"));
template <>
inline constexpr auto json::schema<annual_report::ConfigText> = json::record(
    "ConfigText", json::req(&annual_report::ConfigText::key, "key"),
    json::req(&annual_report::ConfigText::value, "value"));
// Accounts and interest rate are optional because their columns may be NULL; the percentage and
// the role are expected in each row.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigStakeholder> = db::row(
    db::req(&annual_report::ConfigStakeholder::id, "id"),
    db::req(&annual_report::ConfigStakeholder::name, "name"),
    db::req(&annual_report::ConfigStakeholder::role, "role"),
    db::req(&annual_report::ConfigStakeholder::share_pct, "share_pct"),
    db::opt(&annual_report::ConfigStakeholder::capital_account_id, "capital_account_id"),
    db::opt(&annual_report::ConfigStakeholder::current_account_id, "current_account_id"),
    db::opt(&annual_report::ConfigStakeholder::interest_rate_pct, "interest_rate_pct"),
    db::req(&annual_report::ConfigStakeholder::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<annual_report::ConfigStakeholder> = json::record(
    "ConfigStakeholder", json::req(&annual_report::ConfigStakeholder::id, "id"),
    json::req(&annual_report::ConfigStakeholder::name, "name"),
    json::req(&annual_report::ConfigStakeholder::role, "role"),
    json::req(&annual_report::ConfigStakeholder::share_pct, "share_pct"),
    json::opt(&annual_report::ConfigStakeholder::capital_account_id, "capital_account_id"),
    json::opt(&annual_report::ConfigStakeholder::current_account_id, "current_account_id"),
    json::opt(&annual_report::ConfigStakeholder::interest_rate_pct, "interest_rate_pct"),
    json::req(&annual_report::ConfigStakeholder::sort_order, "sort_order"));
// Whether the stakeholder belongs to the same company is not looked at here; the import makes that
// check before it stores a share.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigProfitShare> = db::row(
    db::req(&annual_report::ConfigProfitShare::stakeholder_id, "stakeholder_id"),
    db::req(&annual_report::ConfigProfitShare::fiscal_year, "fiscal_year"),
    db::req(&annual_report::ConfigProfitShare::share_pct, "share_pct"),
    db::req(&annual_report::ConfigProfitShare::fixed_interest_amount, "fixed_interest_amount"),
    db::opt(&annual_report::ConfigProfitShare::notes, "notes"));
template <>
inline constexpr auto json::schema<annual_report::ConfigProfitShare> = json::record(
    "ConfigProfitShare", json::req(&annual_report::ConfigProfitShare::stakeholder_id, "stakeholder_id"),
    json::req(&annual_report::ConfigProfitShare::fiscal_year, "fiscal_year"),
    json::req(&annual_report::ConfigProfitShare::share_pct, "share_pct"),
    json::req(&annual_report::ConfigProfitShare::fixed_interest_amount, "fixed_interest_amount"),
    json::opt(&annual_report::ConfigProfitShare::notes, "notes"));
// The columns declared optional have to agree with the std::optional members of the record; price
// and residual value are required texts.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigFixedAsset> = db::row(
    db::req(&annual_report::ConfigFixedAsset::id, "id"),
    db::req(&annual_report::ConfigFixedAsset::description, "description"),
    db::opt(&annual_report::ConfigFixedAsset::category, "category"),
    db::req(&annual_report::ConfigFixedAsset::purchase_date, "purchase_date"),
    db::req(&annual_report::ConfigFixedAsset::purchase_price, "purchase_price"),
    db::req(&annual_report::ConfigFixedAsset::depreciation_method, "depreciation_method"),
    db::req(&annual_report::ConfigFixedAsset::depreciation_years, "depreciation_years"),
    db::opt(&annual_report::ConfigFixedAsset::asset_account_id, "asset_account_id"),
    db::opt(&annual_report::ConfigFixedAsset::accumulated_depreciation_account_id, "accumulated_depreciation_account_id"),
    db::opt(&annual_report::ConfigFixedAsset::expense_account_id, "expense_account_id"),
    db::opt(&annual_report::ConfigFixedAsset::disposed_date, "disposed_date"),
    db::req(&annual_report::ConfigFixedAsset::residual_value, "residual_value"),
    db::opt(&annual_report::ConfigFixedAsset::notes, "notes"));
// A name that the import does not recognise would go unnoticed for most members, since it then
// falls back, for example to "linear" for the method or "0" for the price. Without "id" the asset
// is skipped.
template <>
inline constexpr auto json::schema<annual_report::ConfigFixedAsset> = json::record(
    "ConfigFixedAsset", json::req(&annual_report::ConfigFixedAsset::id, "id"),
    json::req(&annual_report::ConfigFixedAsset::description, "description"),
    json::opt(&annual_report::ConfigFixedAsset::category, "category"),
    json::req(&annual_report::ConfigFixedAsset::purchase_date, "purchase_date"),
    json::req(&annual_report::ConfigFixedAsset::purchase_price, "purchase_price"),
    json::req(&annual_report::ConfigFixedAsset::depreciation_method, "depreciation_method"),
    json::req(&annual_report::ConfigFixedAsset::depreciation_years, "depreciation_years"),
    json::opt(&annual_report::ConfigFixedAsset::asset_account_id, "asset_account_id"),
    json::opt(&annual_report::ConfigFixedAsset::accumulated_depreciation_account_id, "accumulated_depreciation_account_id"),
    json::opt(&annual_report::ConfigFixedAsset::expense_account_id, "expense_account_id"),
    json::opt(&annual_report::ConfigFixedAsset::disposed_date, "disposed_date"),
    json::req(&annual_report::ConfigFixedAsset::residual_value, "residual_value"),
    json::opt(&annual_report::ConfigFixedAsset::notes, "notes"));
// No company column is mapped; what remains of the owner is the scope, which is enough for the
// import to assign a new one.
template <>
inline constexpr auto db::row_schema<annual_report::ConfigSuggestionRule> = db::row(
    db::req(&annual_report::ConfigSuggestionRule::scope, "scope"),
    db::req(&annual_report::ConfigSuggestionRule::prefix, "prefix"),
    db::req(&annual_report::ConfigSuggestionRule::account_type, "account_type"),
    db::req(&annual_report::ConfigSuggestionRule::section_label, "section_label"),
    db::req(&annual_report::ConfigSuggestionRule::priority, "priority"),
    db::opt(&annual_report::ConfigSuggestionRule::notes, "notes"));
// "prefix" and "section_label" are the two members that the import insists on: a rule where either
// is empty is passed over.
template <>
inline constexpr auto json::schema<annual_report::ConfigSuggestionRule> = json::record(
    "ConfigSuggestionRule", json::req(&annual_report::ConfigSuggestionRule::scope, "scope"),
    json::req(&annual_report::ConfigSuggestionRule::prefix, "prefix"),
    json::req(&annual_report::ConfigSuggestionRule::account_type, "account_type"),
    json::req(&annual_report::ConfigSuggestionRule::section_label, "section_label"),
    json::req(&annual_report::ConfigSuggestionRule::priority, "priority"),
    json::opt(&annual_report::ConfigSuggestionRule::notes, "notes"));
template <>
inline constexpr auto db::row_schema<annual_report::ConfigExclusionRule> = db::row(
    db::req(&annual_report::ConfigExclusionRule::scope, "scope"),
    db::req(&annual_report::ConfigExclusionRule::match_type, "match_type"),
    db::req(&annual_report::ConfigExclusionRule::pattern, "pattern"),
    db::req(&annual_report::ConfigExclusionRule::target_scope, "target_scope"),
    db::opt(&annual_report::ConfigExclusionRule::notes, "notes"));
// A missing "match_type" is imported as "prefix" and a missing "target_scope" as "pl_all", so
// dropping one of these names would change what a rule means.
template <>
inline constexpr auto json::schema<annual_report::ConfigExclusionRule> = json::record(
    "ConfigExclusionRule", json::req(&annual_report::ConfigExclusionRule::scope, "scope"),
    json::req(&annual_report::ConfigExclusionRule::match_type, "match_type"),
    json::req(&annual_report::ConfigExclusionRule::pattern, "pattern"),
    json::req(&annual_report::ConfigExclusionRule::target_scope, "target_scope"),
    json::opt(&annual_report::ConfigExclusionRule::notes, "notes"));
// The only record here without a row schema, as it is assembled from several queries. A list that
// the import does not find under its name counts as empty, so a list renamed here would be left
// out of an import without an error.
template <>
inline constexpr auto json::schema<annual_report::ConfigDocument> = json::record(
    "ConfigDocument", json::req(&annual_report::ConfigDocument::version, "version"),
    json::req(&annual_report::ConfigDocument::exported_at, "exported_at"),
    json::req(&annual_report::ConfigDocument::source_company_id, "source_company_id"),
    json::req(&annual_report::ConfigDocument::include_global_rules, "include_global_rules"),
    json::req(&annual_report::ConfigDocument::sections, "sections"),
    json::req(&annual_report::ConfigDocument::section_accounts, "section_accounts"),
    json::req(&annual_report::ConfigDocument::texts, "texts"),
    json::req(&annual_report::ConfigDocument::stakeholders, "stakeholders"),
    json::req(&annual_report::ConfigDocument::profit_shares, "profit_shares"),
    json::req(&annual_report::ConfigDocument::fixed_assets, "fixed_assets"),
    json::req(&annual_report::ConfigDocument::suggestion_rules, "suggestion_rules"),
    json::req(&annual_report::ConfigDocument::exclusion_rules, "exclusion_rules"));

}  // namespace korvanta
