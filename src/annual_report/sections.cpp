/*
 * Puts the rules on groups, labels, defaults and missing rows around the storage calls for report
 * sections. A create has two steps: check_create judges the body, and create_section inserts
 * without checking again, so the check has to run first. An update reads the stored row, lays the
 * given members over it and writes the whole record back. Storage failures are passed on to the
 * caller.
 */
#include "annual_report/sections.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

#include "annual_report/repository.h"
#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::annual_report::sections {

namespace {

// The size must equal the number of names: with one name fewer the last element would be an empty
// view, and validate_group would then accept an empty parent.
constexpr std::array<std::string_view, 7> kGroups = {
    "balance_assets", "balance_liabilities", "pl_revenue", "pl_cost_of_sales",
    "pl_expenses",    "pl_financial",        "pl_tax"};

bool blank(std::string_view s) { return core::trim(s).empty(); }

}  // namespace

// The span stays valid for the whole run, as it points at a constant with static storage.
std::span<const std::string_view> groups() { return kGroups; }

core::Status validate_group(std::string_view parent) {
  for (auto g : kGroups)
    if (g == parent) return {};
  return core::fail(core::DomainError::validation(fmt::format(
      "Invalid parent '{}' (must be one of: {})", parent, fmt::join(kGroups, ", "))));
}

// The group is tested first, so a body with a bad parent and a blank label reports the parent.
core::Status check_create(const annual_report::CreateSectionBody& body) {
  KORVANTA_CHECK(validate_group(body.parent));
  if (blank(body.label))
    return core::fail(core::DomainError::validation("error.annual_report.label_required"));
  return {};
}

core::Result<std::vector<AnnualReportSection>> list_sections(
    db::Executor& ex, std::string_view company, const std::optional<std::string>& parent) {
  return storage::list_sections(ex, company, parent);
}

core::Result<std::int64_t> create_section(db::Executor& ex, std::string_view company,
                                          const annual_report::CreateSectionBody& body) {
  // Absent members get their defaults here: order 0, detail shown, not calculated. The label is
  // stored as given, outer spaces included.
  return storage::insert_section(ex, company,
                                 {.parent = body.parent,
                                  .sort_order = body.sort_order.value_or(0),
                                  .label = body.label,
                                  .show_detail = body.show_detail.value_or(true),
                                  .calculated = body.calculated.value_or(false),
                                  .calculated_formula = body.calculated_formula});
}

core::Status update_section(db::Executor& ex, std::string_view company,
                            const annual_report::UpdateSectionBody& body) {
  KORVANTA_TRY(stored, storage::stored_section(ex, company, body.id));
  if (!stored)
    return core::fail(
        core::DomainError::not_found("AnnualReportSection", std::to_string(body.id)));
  storage::StoredSection s = std::move(*stored);
  if (body.parent) {
    // Only a parent in the body is tested; a stored one is kept without a new check.
    KORVANTA_CHECK(validate_group(*body.parent));
    s.parent = *body.parent;
  }
  if (body.label) s.label = *body.label;
  // Tested after the merge, so it judges the label the row will end up with, whether that was sent
  // or already stored.
  if (blank(s.label)) return core::fail(core::DomainError::validation("label is required"));
  if (body.sort_order) s.sort_order = *body.sort_order;
  if (body.show_detail) s.show_detail = *body.show_detail ? 1 : 0;
  if (body.calculated) s.calculated = *body.calculated ? 1 : 0;
  // An absent formula leaves the stored one, while an empty string counts as given and replaces
  // it.
  if (body.calculated_formula) s.calculated_formula = body.calculated_formula;
  return storage::update_section(ex, company, body.id, s);
}

core::Status delete_section(db::Executor& ex, std::string_view company, std::int64_t id) {
  KORVANTA_TRY(n, storage::delete_section(ex, company, id));
  // No row deleted means that the company has no section with this id.
  if (n == 0)
    return core::fail(core::DomainError::not_found("AnnualReportSection", std::to_string(id)));
  return {};
}

core::Status reorder_sections(db::Executor& ex, std::string_view company,
                              std::span<const annual_report::ReorderItem> items) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // The first failing item returns before the commit, so no partial order is committed. An empty
  // list commits without a change.
  for (const auto& item : items)
    KORVANTA_CHECK(storage::set_section_order(*tx, company, item.id, item.sort_order));
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::annual_report::sections
