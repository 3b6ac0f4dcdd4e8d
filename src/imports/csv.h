#pragma once
// The CSV files of the imports: semicolon-separated UTF-8 (or Windows-1252, cell by cell) text with a header
// line of column names, uploaded as the form field "file".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/multipart.h"

namespace korvanta::imports {

// The cells of a CSV text, unquoted, kept back to back in one buffer with their boundaries, so
// that a large upload costs little more than its own size once it is read.
class CsvTable {
 public:
  // A row: views of its cells, valid while the table lives.
  class Row {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](std::size_t i) const { return table_->cell(first_ + i); }
    std::string_view front() const { return (*this)[0]; }

   private:
    friend class CsvTable;
    Row(const CsvTable* table, std::size_t first, std::size_t count)
        : table_(table), first_(first), count_(count) {}
    const CsvTable* table_;
    std::size_t first_, count_;
  };

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  Row operator[](std::size_t i) const { return Row(this, rows_[i].first, rows_[i].count); }
  Row front() const { return (*this)[0]; }

  class Iterator {
   public:
    Row operator*() const { return (*table_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class CsvTable;
    Iterator(const CsvTable* table, std::size_t i) : table_(table), i_(i) {}
    const CsvTable* table_;
    std::size_t i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, rows_.size()); }

  // Drops the rows for which drop(row) holds; the others keep their order.
  template <class Pred>
  void erase_rows_if(Pred drop) {
    std::erase_if(rows_, [&](const Span& r) { return drop(Row(this, r.first, r.count)); });
  }

  // Building, as parse_csv does: room for what a text can hold at most, bytes of the cell
  // being read, its end, the end of a row.
  void reserve(std::size_t bytes, std::size_t cells, std::size_t rows) {
    text_.reserve(bytes);
    cell_ends_.reserve(cells);
    rows_.reserve(rows);
  }
  void append(char c) { text_ += c; }
  void end_cell() { cell_ends_.push_back(text_.size()); }
  void end_row() {
    const std::size_t cells = cell_ends_.size();
    rows_.push_back({row_start_, cells - row_start_});
    row_start_ = cells;
  }
  std::size_t cell_bytes() const { return text_.size() - (cell_ends_.empty() ? 0 : cell_ends_.back()); }
  bool row_open() const { return cell_ends_.size() > row_start_; }
  // Leaves the first n bytes of the first cell out.
  void skip_leading(std::size_t n) { skip_ = n; }

 private:
  struct Span {
    std::size_t first, count;
  };
  std::string_view cell(std::size_t i) const {
    const std::size_t start = i == 0 ? skip_ : cell_ends_[i - 1];
    return std::string_view(text_).substr(start, cell_ends_[i] - start);
  }
  std::string text_;
  std::vector<std::size_t> cell_ends_;
  std::vector<Span> rows_;
  std::size_t row_start_ = 0;  // first cell of the row being read
  std::size_t skip_ = 0;
};
using CsvRow = CsvTable::Row;

// Splits text into rows of cells: ';' between cells, a line feed between rows, carriage
// returns outside quotes dropped. A double quote opens a quoted section only at the start of a
// cell (inside it "" is one quote, and ';' and line breaks are data) and elsewhere is data.
// A final line feed adds no row. Byte-order marks at the start of the first cell are removed.
// Never fails.
CsvTable parse_csv(std::string_view text);

// The position of the first header cell equal to name, ASCII letters compared without regard
// to case; header cells are not trimmed.
std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name);

// Bytes of the Windows code page 1252 as UTF-8 text.
std::string windows_1252_to_utf8(std::string_view bytes);

// The first field named "file" of the form, without a leading byte-order mark, split, each cell
// read as UTF-8 when it is valid UTF-8 and else as Windows-1252, without its blank rows (one cell
// of white space only). Fields before it are passed over, fields after it are not read. Refusals (Validation): "multipart: {reader's
// text}", "error.no_csv_uploaded".
core::Result<CsvTable> read_csv_upload(http::MultipartReader& form);

}  // namespace korvanta::imports
