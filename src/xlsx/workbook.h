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
// A cell's text. Cells that show the same shared string share its bytes: a workbook may point
// a thousand cells at one long string.
class Text {
 public:
  Text() = default;
  Text(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  explicit Text(std::shared_ptr<const std::string> shared) : text_(std::move(shared)) {}
  const std::string& str() const;
  bool operator==(const Text& other) const { return str() == other.str(); }

 private:
  std::shared_ptr<const std::string> text_;
};
using Cell = std::variant<Empty, double, Text, bool, DateTime, Error>;

// The smallest rectangle that holds every cell with a value, rows and columns counted from its
// top-left corner; every row has the same number of cells.
struct Grid {
  std::uint32_t first_row = 0;  // sheet position of the grid's top-left corner, from 0
  std::uint32_t first_col = 0;
  std::vector<std::vector<Cell>> rows;
};

// Limits that keep a hostile file (a zip bomb, a sheet of millions of cells) from exhausting
// memory; a file beyond any of them is refused. The workbooks read are trial balances: a large
// one (5 000 accounts over ten columns) is a sheet of a few MB, and 60 000 rows of five columns
// still fit in one entry.
struct Limits {
  std::uint64_t max_entry_bytes = 16ull << 20;  // inflated size of one zip entry
  std::uint64_t max_total_bytes = 32ull << 20;  // inflated bytes read over the whole workbook
  // The text of a sheet's cells added up, each cell counted whether its text is shared or not:
  // what a reader of the grid may copy.
  std::uint64_t max_text_bytes = 128ull << 20;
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
