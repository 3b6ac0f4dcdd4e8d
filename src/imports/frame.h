#pragma once
// What the four CSV imports share: the table checks (data rows present, required columns
// found) and the row loop. An import gives its column names, the check that turns a row into
// the values to store (or skips or refuses it) and the statement that stores them. Each valid
// row is one statement of its own: a row is stored whole or not at all, and a row the database
// refuses is reported without stopping the rows after it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/statistics.h"
#include "imports/csv.h"
#include "imports/records.h"

namespace korvanta::imports {

struct Column {
  std::string_view name;
  bool required = false;
};

// A data row seen through the header: cell i of the import's column table.
class RowCells {
 public:
  RowCells(CsvRow row, const std::vector<std::optional<std::size_t>>& positions)
      : row_(row), positions_(positions) {}
  // Exactly as read; empty when the header lacks the column or the row is shorter.
  std::string_view raw(std::size_t column) const;
  // Without leading and trailing white space.
  std::string trimmed(std::size_t column) const;

 private:
  CsvRow row_;
  const std::vector<std::optional<std::size_t>>& positions_;
};

// One row's outcome: the values to store, nothing (skipped), or the refusal message.
template <class R>
using RowDecision = std::expected<std::optional<R>, std::string>;

template <class R>
struct ImportPlan {
  std::span<const Column> columns;
  std::string_view missing_columns_text;  // "error.csv_missing_required_columns|cols=..."
  std::function<RowDecision<R>(const RowCells&)> decide;
  std::function<core::Status(db::Executor&, const R&)> write;
};

// The positions of the columns in the header. Validation "error.csv_no_data_rows" without a
// data row; the missing-columns text when a required column is absent.
core::Result<std::vector<std::optional<std::size_t>>> check_table(
    const CsvTable& table, std::span<const Column> columns, std::string_view missing_text);

// The database's text of a refused write.
std::string write_error_text(const core::DomainError& e);

template <class R>
core::Result<ImportResult> run_import(db::Executor& ex, const CsvTable& table,
                                      const ImportPlan<R>& plan, bool dry_run) {
  KORVANTA_TRY(positions, check_table(table, plan.columns, plan.missing_columns_text));
  ImportResult result;
  result.dry_run = dry_run;
  for (std::size_t i = 1; i < table.size(); ++i) {
    const std::uint64_t row_number = i + 1;
    auto decision = plan.decide(RowCells(table[i], positions));
    if (!decision) {
      result.errors.push_back({row_number, std::move(decision.error())});
    } else if (!*decision) {
      ++result.skipped;
    } else if (dry_run) {
      ++result.imported;
    } else if (auto written = plan.write(ex, **decision); written) {
      ++result.imported;
    } else {
      result.errors.push_back({row_number, write_error_text(written.error())});
    }
  }
  if (!dry_run && result.imported >= db::kManyRows) db::refresh_statistics_logged(ex);
  return result;
}

}  // namespace korvanta::imports
