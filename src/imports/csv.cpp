#include "imports/csv.h"

#include <algorithm>

#include "core/text.h"

namespace korvanta::imports {

CsvTable parse_csv(std::string_view text) {
  CsvTable table;
  // Every separator may end a cell and every line feed a row: growing by doubling instead would
  // hold up to twice the text for a moment.
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  table.reserve(text.size(), breaks + static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1,
                breaks + 1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        table.append(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        table.append('"');
        ++i;
      } else {
        quoted = false;  // the next character is read outside quotes
      }
      continue;
    }
    switch (c) {
      case ';':
        table.end_cell();
        break;
      case '\n':
        table.end_cell();
        table.end_row();
        break;
      case '\r':
        break;
      case '"':
        if (table.cell_bytes() == 0) quoted = true;
        else table.append(c);
        break;
      default:
        table.append(c);
    }
  }
  if (table.cell_bytes() != 0 || table.row_open()) {
    table.end_cell();
    table.end_row();
  }
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (!table.empty() && !table.front().empty()) {
    std::string_view first = table.front().front();
    std::size_t n = 0;
    while (first.substr(n).starts_with(kBom)) n += kBom.size();
    table.skip_leading(n);
  }
  return table;
}

std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (core::iequals_ascii(header[i], name)) return i;
  return std::nullopt;
}

core::Result<CsvTable> read_csv_upload(http::MultipartReader& form) {
  // The reader hands out views of the body: the data are copied only when decoded.
  std::optional<std::string_view> data;
  KORVANTA_CHECK(http::read_form(
      form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        if (part.field.name != "file") return http::FormStep::Next;
        data = part.data;
        return http::FormStep::Stop;
      },
      [](std::string text) { return core::DomainError::validation("multipart: " + text); }));
  if (!data) return core::fail(core::DomainError::validation("error.no_csv_uploaded"));
  // Valid text (the usual case) is split where it lies, without a decoded copy beside it.
  CsvTable table = core::is_valid_utf8(*data) ? parse_csv(*data) : parse_csv(core::utf8_lossy(*data));
  table.erase_rows_if([](const CsvRow& r) { return r.size() == 1 && core::trim(r.front()).empty(); });
  return table;
}

}  // namespace korvanta::imports
