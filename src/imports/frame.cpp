/*
 * Maps an import's columns to places in the header once per table, then lets each row be read
 * through that map.
 */
#include "imports/frame.h"

#include "core/text.h"

namespace korvanta::imports {

std::string_view RowCells::raw(std::size_t column) const {
  const auto& at = positions_.at(column);
  if (!at || *at >= row_.size()) return {};
  return row_[*at];
}

std::string RowCells::trimmed(std::size_t column) const { return core::trim(raw(column)); }

core::Result<std::vector<std::optional<std::size_t>>> check_table(
    const CsvTable& table, std::span<const Column> columns, std::string_view missing_text) {
  if (table.size() < 2) return core::fail(core::DomainError::validation("error.csv_no_data_rows"));
  std::vector<std::optional<std::size_t>> positions;
  bool missing = false;
  // Each column adds an entry, found or not, so that entry i stays that of column i: the header
  // "naam;id" gives 1 for id and 0 for naam.
  for (const Column& c : columns) {
    positions.push_back(find_column(table.front(), c.name));
    if (c.required && !positions.back()) missing = true;
  }
  if (missing) return core::fail(core::DomainError::validation(std::string(missing_text)));
  return positions;
}

// Storage errors give their bare text, which becomes the row's message in run_import.
std::string write_error_text(const core::DomainError& e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>()) return s->text;
  return e.text();
}

}  // namespace korvanta::imports
