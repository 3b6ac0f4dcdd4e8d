#include "annual_report/sections.h"

#include <array>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::sections {

namespace {

constexpr std::array<std::string_view, 7> kGroups = {
    "balance_assets", "balance_liabilities", "pl_revenue", "pl_cost_of_sales",
    "pl_expenses",    "pl_financial",        "pl_tax"};

constexpr std::string_view kColumns =
    "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, "
    "calculated_formula FROM annual_report_sections ";

bool blank(std::string_view s) { return core::trim(s).empty(); }

// The stored values an update merges into.
struct StoredSection {
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  std::int64_t show_detail = 1;
  std::int64_t calculated = 0;
  std::optional<std::string> calculated_formula;
};

}  // namespace
}  // namespace korvanta::sections

namespace korvanta {
template <>
inline constexpr auto db::row_schema<sections::StoredSection> =
    db::row(db::req(&sections::StoredSection::parent, "parent"),
            db::req(&sections::StoredSection::sort_order, "sort_order"),
            db::req(&sections::StoredSection::label, "label"),
            db::req(&sections::StoredSection::show_detail, "show_detail"),
            db::req(&sections::StoredSection::calculated, "calculated"),
            db::opt(&sections::StoredSection::calculated_formula, "calculated_formula"));
}  // namespace korvanta

namespace korvanta::sections {

std::span<const std::string_view> groups() { return kGroups; }

core::Status validate_group(std::string_view parent) {
  for (auto g : kGroups)
    if (g == parent) return {};
  return core::fail(core::DomainError::validation(fmt::format(
      "Invalid parent '{}' (must be one of: {})", parent, fmt::join(kGroups, ", "))));
}

core::Status check_create(const annual_report::CreateSectionBody& body) {
  KORVANTA_CHECK(validate_group(body.parent));
  if (blank(body.label))
    return core::fail(core::DomainError::validation("error.annual_report.label_required"));
  return {};
}

core::Result<std::vector<AnnualReportSection>> list_sections(
    db::Executor& ex, std::string_view company, const std::optional<std::string>& parent) {
  const std::string sql =
      std::string(kColumns) + (parent ? "WHERE company_id = ?1 AND parent = ?2 "
                                      : "WHERE company_id = ?1 ") +
      "ORDER BY parent, sort_order, id";
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(sql, {company, parent})));
  return read_section_rows(rows);
}

core::Result<std::int64_t> create_section(db::Executor& ex, std::string_view company,
                                          const annual_report::CreateSectionBody& body) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO annual_report_sections (company_id, parent, sort_order, "
                        "label, show_detail, calculated, calculated_formula) VALUES (?1, ?2, ?3, "
                        "?4, ?5, ?6, ?7) RETURNING id",
                        {company, body.parent, body.sort_order.value_or(0), body.label,
                         body.show_detail.value_or(true), body.calculated.value_or(false),
                         body.calculated_formula})));
  return db::storage_result(row.i64(0));
}

core::Status update_section(db::Executor& ex, std::string_view company,
                            const annual_report::UpdateSectionBody& body) {
  KORVANTA_TRY(stored, db::fetch_record<StoredSection>(
                           ex,
                           "SELECT parent, sort_order, label, show_detail, calculated, "
                           "calculated_formula FROM annual_report_sections WHERE id = ?1 AND "
                           "company_id = ?2",
                           {body.id, company}));
  if (!stored)
    return core::fail(
        core::DomainError::not_found("AnnualReportSection", std::to_string(body.id)));
  StoredSection s = std::move(*stored);
  if (body.parent) {
    KORVANTA_CHECK(validate_group(*body.parent));
    s.parent = *body.parent;
  }
  if (body.label) s.label = *body.label;
  if (blank(s.label)) return core::fail(core::DomainError::validation("label is required"));
  if (body.sort_order) s.sort_order = *body.sort_order;
  if (body.show_detail) s.show_detail = *body.show_detail ? 1 : 0;
  if (body.calculated) s.calculated = *body.calculated ? 1 : 0;
  if (body.calculated_formula) s.calculated_formula = body.calculated_formula;
  return db::run(ex,
                 "UPDATE annual_report_sections SET parent = ?1, sort_order = ?2, label = ?3, "
                 "show_detail = ?4, calculated = ?5, calculated_formula = ?6 WHERE id = ?7 AND "
                 "company_id = ?8",
                 {s.parent, s.sort_order, s.label, s.show_detail, s.calculated,
                  s.calculated_formula, body.id, company});
}

core::Status delete_section(db::Executor& ex, std::string_view company, std::int64_t id) {
  KORVANTA_TRY(n, db::storage_result(ex.execute(
                      "DELETE FROM annual_report_sections WHERE id = ?1 AND company_id = ?2",
                      {id, company})));
  if (n == 0)
    return core::fail(core::DomainError::not_found("AnnualReportSection", std::to_string(id)));
  return {};
}

core::Status reorder_sections(db::Executor& ex, std::string_view company,
                              std::span<const annual_report::ReorderItem> items) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  for (const auto& item : items)
    KORVANTA_CHECK(db::run(*tx,
                           "UPDATE annual_report_sections SET sort_order = ?1 WHERE id = ?2 AND "
                           "company_id = ?3",
                           {item.sort_order, item.id, company}));
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::sections
