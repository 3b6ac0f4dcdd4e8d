#pragma once
// Reading xlsx workbooks (zipped SpreadsheetML, transitional and Strict) from bytes in memory:
// the sheet names in workbook order and one sheet as a grid of cells.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvanta::xlsx {

// Cell kinds. SpreadsheetML stores every number as a double, so numbers are always `double`.
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct DateTime {  // a number whose style formats it as a date or time: the serial day number
  double serial = 0;
  bool operator==(const DateTime&) const = default;
};
struct Error {  // "#DIV/0!", "#N/A" …
  std::string code;
  bool operator==(const Error&) const = default;
};
using Cell = std::variant<Empty, double, std::string, bool, DateTime, Error>;

// The smallest rectangle that holds every cell with a value, rows and columns counted from its
// top-left corner; every row has the same number of cells.
struct Grid {
  std::uint32_t first_row = 0;  // sheet position of the grid's top-left corner, from 0
  std::uint32_t first_col = 0;
  std::vector<std::vector<Cell>> rows;
};

// Limits that keep a hostile file (a zip bomb, a sheet of millions of cells) from exhausting
// memory; a file beyond any of them is refused.
struct Limits {
  std::uint64_t max_entry_bytes = 64ull << 20;   // inflated size of one zip entry
  std::uint64_t max_total_bytes = 128ull << 20;  // inflated bytes read over the whole workbook
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_cells = 1'000'000;
};

class Workbook {
 public:
  // Failure texts describe the fault in English ("not a zip archive", "entry too large …").
  static std::expected<Workbook, std::string> open(std::string_view bytes, Limits limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // The sheet names in the workbook's own order, hidden sheets included.
  const std::vector<std::string>& sheet_names() const;
  std::expected<Grid, std::string> read_sheet(std::string_view name);
  // Whether a refusal came from the limits (the file is hostile or too large) rather than
  // from a damaged sheet.
  bool limits_exceeded() const;

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvanta::xlsx
