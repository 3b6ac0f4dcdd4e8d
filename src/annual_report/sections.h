#pragma once
// The section tree of a company's annual report: the seven fixed groups and the stored
// sections under them, listed, created, merged, deleted (with their mappings) and reordered.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/config_rows.h"
#include "annual_report/structure_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::sections {

// The group values in their order.
std::span<const std::string_view> groups();

// One of the seven group values exactly; else Validation
// "Invalid parent '{}' (must be one of: {})".
core::Status validate_group(std::string_view parent);

// The body checks of a create, run before any guard: the group, then a label that is more
// than white space.
core::Status check_create(const annual_report::CreateSectionBody& body);

// "ORDER BY parent, sort_order, id"; only the sections of `parent` when given (not checked).
core::Result<std::vector<AnnualReportSection>> list_sections(db::Executor& ex,
                                                             std::string_view company,
                                                             const std::optional<std::string>& parent);
// Answers the new id.
core::Result<std::int64_t> create_section(db::Executor& ex, std::string_view company,
                                          const annual_report::CreateSectionBody& body);
// Merges the members given into the stored section; NotFound "AnnualReportSection".
core::Status update_section(db::Executor& ex, std::string_view company,
                            const annual_report::UpdateSectionBody& body);
core::Status delete_section(db::Executor& ex, std::string_view company, std::int64_t id);
// Every item in one transaction; items naming no section of the company change nothing.
core::Status reorder_sections(db::Executor& ex, std::string_view company,
                              std::span<const annual_report::ReorderItem> items);

}  // namespace korvanta::annual_report::sections
