#pragma once
// The CSV files of the imports: semicolon-separated UTF-8 text with a header line of column
// names, uploaded as the form field "file".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/multipart.h"

namespace korvanta::imports {

using CsvRow = std::vector<std::string>;
using CsvTable = std::vector<CsvRow>;

// Splits text into rows of cells: ';' between cells, a line feed between rows, carriage
// returns outside quotes dropped. A double quote opens a quoted section only at the start of a
// cell (inside it "" is one quote, and ';' and line breaks are data) and elsewhere is data.
// A final line feed adds no row. Byte-order marks at the start of the first cell are removed.
// Never fails.
CsvTable parse_csv(std::string_view text);

// The position of the first header cell equal to name, ASCII letters compared without regard
// to case; header cells are not trimmed.
std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name);

// The first field named "file" of the form, decoded as UTF-8 (each invalid sequence becoming
// U+FFFD) and split, without its blank rows (one cell of white space only). Fields before it
// are passed over, fields after it are not read. Refusals (Validation): "multipart: {reader's
// text}" between fields, "read file: {text}" in the field's data, "error.no_csv_uploaded".
core::Result<CsvTable> read_csv_upload(http::MultipartReader& form);

}  // namespace korvanta::imports
