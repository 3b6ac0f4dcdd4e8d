#include "imports/csv.h"

#include "core/text.h"

namespace korvanta::imports {

CsvTable parse_csv(std::string_view text) {
  CsvTable table;
  CsvRow row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;  // the next character is read outside quotes
      }
      continue;
    }
    switch (c) {
      case ';':
        row.push_back(std::move(cell));
        cell.clear();
        break;
      case '\n':
        row.push_back(std::move(cell));
        cell.clear();
        table.push_back(std::move(row));
        row.clear();
        break;
      case '\r':
        break;
      case '"':
        if (cell.empty()) quoted = true;
        else cell += c;
        break;
      default:
        cell += c;
    }
  }
  if (!cell.empty() || !row.empty()) {
    row.push_back(std::move(cell));
    table.push_back(std::move(row));
  }
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (!table.empty() && !table.front().empty()) {
    std::string& first = table.front().front();
    std::size_t n = 0;
    while (std::string_view(first).substr(n).starts_with(kBom)) n += kBom.size();
    first.erase(0, n);
  }
  return table;
}

std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (core::iequals_ascii(header[i], name)) return i;
  return std::nullopt;
}

core::Result<CsvTable> read_csv_upload(http::MultipartReader& form) {
  while (true) {
    auto field = form.next_field();
    if (!field) return core::fail(core::DomainError::validation("multipart: " + field.error()));
    if (!*field) return core::fail(core::DomainError::validation("error.no_csv_uploaded"));
    if ((*field)->name != "file") continue;

    // The reader hands out views of the body: the data are copied once, when decoded, unless
    // they come in several pieces.
    std::string joined;
    std::string_view data;
    for (bool first = true;; first = false) {
      auto piece = form.read_chunk(std::string::npos);
      if (!piece) return core::fail(core::DomainError::validation("read file: " + piece.error()));
      if (piece->empty()) break;
      if (first) {
        data = *piece;
        continue;
      }
      if (joined.empty()) joined.assign(data);
      joined.append(*piece);
      data = joined;
    }
    CsvTable table = parse_csv(core::utf8_lossy(data));
    std::erase_if(table, [](const CsvRow& r) {
      return r.size() == 1 && core::trim(r.front()).empty();
    });
    return table;
  }
}

}  // namespace korvanta::imports
