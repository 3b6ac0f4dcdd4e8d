#pragma once
// Rows of the annual-report tables as the configuration export, the section list and the
// mapping list write them. Each mapper reads its columns by name from the rows of one query
// and appends one object (or record) per row, in row order. Decimal amounts and percentages are
// stored as text and travel as JSON strings unchanged; integer flags become booleans (not 0 is
// true); a NULL in a nullable column is JSON null. No object carries a company.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::annual_report {

core::Status collect_sections_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_section_accounts_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_texts_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_stakeholders_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_profit_shares_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_fixed_assets_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_suggestion_rules_json(const db::Rows& rows, nlohmann::ordered_json& out);
core::Status collect_exclusion_rules_json(const db::Rows& rows, nlohmann::ordered_json& out);

}  // namespace korvanta::annual_report

namespace korvanta::sections {

// One section of a company's annual report.
struct AnnualReportSection {
  std::int64_t id = 0;
  std::string company_id;
  std::string parent;  // one of the seven groups
  std::int64_t sort_order = 0;
  std::string label;
  bool show_detail = true;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};

core::Result<std::vector<AnnualReportSection>> read_section_rows(const db::Rows& rows);

}  // namespace korvanta::sections

namespace korvanta::mappings {

// One ledger account placed in a section.
struct SectionAccount {
  std::int64_t section_id = 0;
  std::string company_id;
  std::string account_id;
  std::optional<std::string> sub_label;
  std::int64_t sort_order = 0;
};

core::Result<std::vector<SectionAccount>> read_section_account_rows(const db::Rows& rows);

}  // namespace korvanta::mappings

namespace korvanta {

template <>
inline constexpr auto db::row_schema<sections::AnnualReportSection> =
    db::row(db::req(&sections::AnnualReportSection::id, "id"),
            db::req(&sections::AnnualReportSection::company_id, "company_id"),
            db::req(&sections::AnnualReportSection::parent, "parent"),
            db::req(&sections::AnnualReportSection::sort_order, "sort_order"),
            db::req(&sections::AnnualReportSection::label, "label"),
            db::req(&sections::AnnualReportSection::show_detail, "show_detail"),
            db::req(&sections::AnnualReportSection::calculated, "calculated"),
            db::opt(&sections::AnnualReportSection::calculated_formula, "calculated_formula"));
template <>
inline constexpr auto json::schema<sections::AnnualReportSection> = json::record(
    "AnnualReportSection", json::req(&sections::AnnualReportSection::id, "id"),
    json::req(&sections::AnnualReportSection::company_id, "company_id"),
    json::req(&sections::AnnualReportSection::parent, "parent"),
    json::req(&sections::AnnualReportSection::sort_order, "sort_order"),
    json::req(&sections::AnnualReportSection::label, "label"),
    json::req(&sections::AnnualReportSection::show_detail, "show_detail"),
    json::req(&sections::AnnualReportSection::calculated, "calculated"),
    json::opt(&sections::AnnualReportSection::calculated_formula, "calculated_formula"));
template <>
inline constexpr auto db::row_schema<mappings::SectionAccount> =
    db::row(db::req(&mappings::SectionAccount::section_id, "section_id"),
            db::req(&mappings::SectionAccount::company_id, "company_id"),
            db::req(&mappings::SectionAccount::account_id, "account_id"),
            db::opt(&mappings::SectionAccount::sub_label, "sub_label"),
            db::req(&mappings::SectionAccount::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<mappings::SectionAccount> = json::record(
    "SectionAccount", json::req(&mappings::SectionAccount::section_id, "section_id"),
    json::req(&mappings::SectionAccount::company_id, "company_id"),
    json::req(&mappings::SectionAccount::account_id, "account_id"),
    json::opt(&mappings::SectionAccount::sub_label, "sub_label"),
    json::req(&mappings::SectionAccount::sort_order, "sort_order"));

}  // namespace korvanta
