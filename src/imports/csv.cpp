#include "imports/csv.h"

#include <algorithm>

#include "core/text.h"

namespace korvanta::imports {

namespace {

// The characters of bytes 0x80-0x9F in Windows-1252; the five bytes it leaves free read as the
// control characters of the same number, so that no byte is lost.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The table with each cell that is no valid UTF-8 read as Windows-1252.
CsvTable decode_cells(const CsvTable& raw) {
  CsvTable out;
  std::size_t cells = 0, bytes = 0;
  for (const CsvRow row : raw) {
    cells += row.size();
    for (std::size_t i = 0; i < row.size(); ++i) bytes += row[i].size();
  }
  // A byte of the code page takes at most three in UTF-8, mostly two (accented letters).
  out.reserve(bytes + bytes / 2, cells, raw.size());
  for (const CsvRow row : raw) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string_view cell = row[i];
      if (core::is_valid_utf8(cell)) {
        for (char c : cell) out.append(c);
      } else {
        for (char c : windows_1252_to_utf8(cell)) out.append(c);
      }
      out.end_cell();
    }
    out.end_row();
  }
  return out;
}

}  // namespace

std::string windows_1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t{b});
  }
  return out;
}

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
  // The byte-order mark goes first, so that it is never read as characters of the code page.
  std::string_view bytes = *data;
  while (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  // Valid text (the usual case) is split where it lies, without a decoded copy beside it.
  // Otherwise the file was saved, or partly pasted, by a program writing the Windows code page:
  // each cell is read on its own, as UTF-8 when it is valid UTF-8 and else as Windows-1252, so
  // that the correct names of a mixed file stay as written. The split is the same either way:
  // every byte it looks at is ASCII, which neither encoding uses inside a character.
  CsvTable table = parse_csv(bytes);
  if (!core::is_valid_utf8(bytes)) table = decode_cells(table);
  table.erase_rows_if([](const CsvRow& r) { return r.size() == 1 && core::trim(r.front()).empty(); });
  return table;
}

}  // namespace korvanta::imports
