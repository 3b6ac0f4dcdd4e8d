#include "annual_report/config_rows.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "db/fetch.h"

namespace korvanta::annual_report {

namespace {

enum class As { Text, OptText, Integer, Boolean };

struct Field {
  std::string_view member;
  std::string_view column;
  As as;
};

// One object per row, members in the order of `fields`.
core::Status collect(const db::Rows& rows, nlohmann::ordered_json& out,
                     std::initializer_list<Field> fields) {
  if (!out.is_array()) out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    for (const auto& f : fields) {
      const std::string key(f.member);
      switch (f.as) {
        case As::Text: {
          KORVANTA_TRY(v, db::storage_result(row.text(f.column)));
          obj[key] = std::move(v);
          break;
        }
        case As::OptText: {
          KORVANTA_TRY(v, db::storage_result(row.opt_text(f.column)));
          if (v)
            obj[key] = std::move(*v);
          else
            obj[key] = nullptr;
          break;
        }
        case As::Integer: {
          KORVANTA_TRY(v, db::storage_result(row.i64(f.column)));
          obj[key] = v;
          break;
        }
        case As::Boolean: {
          KORVANTA_TRY(v, db::storage_result(row.i64(f.column)));
          obj[key] = v != 0;
          break;
        }
      }
    }
    out.push_back(std::move(obj));
  }
  return {};
}

}  // namespace

core::Status collect_sections_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"local_id", "id", As::Integer},
                  {"parent", "parent", As::Text},
                  {"sort_order", "sort_order", As::Integer},
                  {"label", "label", As::Text},
                  {"show_detail", "show_detail", As::Boolean},
                  {"calculated", "calculated", As::Boolean},
                  {"calculated_formula", "calculated_formula", As::OptText}});
}

core::Status collect_section_accounts_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"section_local_id", "section_id", As::Integer},
                  {"section_parent", "parent", As::Text},
                  {"section_label", "label", As::Text},
                  {"account_id", "account_id", As::Text},
                  {"sub_label", "sub_label", As::OptText},
                  {"sort_order", "sort_order", As::Integer}});
}

core::Status collect_texts_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out, {{"key", "key", As::Text}, {"value", "value", As::Text}});
}

core::Status collect_stakeholders_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"id", "id", As::Text},
                  {"name", "name", As::Text},
                  {"role", "role", As::Text},
                  {"share_pct", "share_pct", As::Text},
                  {"capital_account_id", "capital_account_id", As::OptText},
                  {"current_account_id", "current_account_id", As::OptText},
                  {"interest_rate_pct", "interest_rate_pct", As::OptText},
                  {"sort_order", "sort_order", As::Integer}});
}

core::Status collect_profit_shares_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"stakeholder_id", "stakeholder_id", As::Text},
                  {"fiscal_year", "fiscal_year", As::Integer},
                  {"share_pct", "share_pct", As::Text},
                  {"fixed_interest_amount", "fixed_interest_amount", As::Text},
                  {"notes", "notes", As::OptText}});
}

core::Status collect_fixed_assets_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"id", "id", As::Text},
                  {"description", "description", As::Text},
                  {"category", "category", As::OptText},
                  {"purchase_date", "purchase_date", As::Text},
                  {"purchase_price", "purchase_price", As::Text},
                  {"depreciation_method", "depreciation_method", As::Text},
                  {"depreciation_years", "depreciation_years", As::Integer},
                  {"asset_account_id", "asset_account_id", As::OptText},
                  {"accumulated_depreciation_account_id", "accumulated_depreciation_account_id",
                   As::OptText},
                  {"expense_account_id", "expense_account_id", As::OptText},
                  {"disposed_date", "disposed_date", As::OptText},
                  {"residual_value", "residual_value", As::Text},
                  {"notes", "notes", As::OptText}});
}

core::Status collect_suggestion_rules_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"scope", "scope", As::Text},
                  {"prefix", "prefix", As::Text},
                  {"account_type", "account_type", As::Text},
                  {"section_label", "section_label", As::Text},
                  {"priority", "priority", As::Integer},
                  {"notes", "notes", As::OptText}});
}

core::Status collect_exclusion_rules_json(const db::Rows& rows, nlohmann::ordered_json& out) {
  return collect(rows, out,
                 {{"scope", "scope", As::Text},
                  {"match_type", "match_type", As::Text},
                  {"pattern", "pattern", As::Text},
                  {"target_scope", "target_scope", As::Text},
                  {"notes", "notes", As::OptText}});
}

}  // namespace korvanta::annual_report

namespace korvanta::sections {

core::Result<std::vector<AnnualReportSection>> read_section_rows(const db::Rows& rows) {
  return db::read_rows<AnnualReportSection>(rows);
}

}  // namespace korvanta::sections

namespace korvanta::mappings {

core::Result<std::vector<SectionAccount>> read_section_account_rows(const db::Rows& rows) {
  return db::read_rows<SectionAccount>(rows);
}

}  // namespace korvanta::mappings
