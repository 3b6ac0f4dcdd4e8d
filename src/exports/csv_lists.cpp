/*
 * Writes one of a fixed set of lists as semicolon-separated text with a header line. csv_list
 * looks up the list's spec by name, has the repository read the rows and turns each value into
 * text by the kind of its column. Specs and statements are matched by position only, so a column
 * added, dropped or moved in one must change in the other and in the header.
 */
#include "exports/csv_lists.h"

#include "core/csv.h"
#include "exports/repository.h"
#include "json/reader.h"

namespace korvanta::exports {

namespace {

enum class Kind { Text, Integer, Flag, LineCount };

struct Column {
  Kind kind = Kind::Text;
  std::int64_t fallback = 0;  // Integer and Flag: the value when the stored one is no integer
};

// A list's file and its columns, in the order the repository's statement reads them.
struct ListSpec {
  // `path` is the name a caller asks for and is also passed to the repository to choose the rows.
  std::string_view path, file_name, header;
  std::vector<Column> columns;
};

const Column T{};
const std::vector<ListSpec>& lists() {
  static const std::vector<ListSpec> kLists = {
      {"relations", "relaties.csv",
       "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land",
       std::vector<Column>(13, T)},
      {"vat-codes", "btw-codes.csv",
       "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen",
       std::vector<Column>(5, T)},
      {"templates", "sjablonen.csv",
       "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik",
       {T, T, T, T, {Kind::LineCount}, {Kind::Flag, 0}, T, T}},
      {"exchange-rates", "wisselkoersen.csv", "datum;van;naar;koers", std::vector<Column>(4, T)},
      {"currencies", "valuta.csv", "code;naam;symbool;decimalen;actief",
       {T, T, T, {Kind::Integer, 2}, {Kind::Flag, 0}}},
      {"periods", "periodes.csv", "boekjaar;periode;omschrijving;begindatum;einddatum;status",
       {{Kind::Integer, 0}, {Kind::Integer, 0}, T, T, T, T}},
  };
  return kLists;
}

}  // namespace

// Counts the top-level elements of a JSON array: [{"a":1},{"b":2}] gives 2. Empty text, another
// JSON value, a syntax error or text after the closing bracket gives 0, never a partial count.
std::size_t template_line_count(std::string_view lines_json) {
  // The whole text must be well-formed JSON; the elements are checked for syntax only.
  json::Reader r(lines_json);
  if (r.peek() != '[' || !r.begin_sequence({})) return 0;
  std::size_t count = 0;
  bool first = true, has = false;
  for (;;) {
    if (!r.next_element(first, has)) return 0;
    if (!has) break;
    if (!r.skip_value()) return 0;
    ++count;
  }
  r.end_sequence();
  return r.at_end() ? count : 0;
}

core::Result<CsvList> csv_list(db::Executor& ex, std::string_view list,
                               std::string_view company_id) {
  const ListSpec* spec = nullptr;
  for (const auto& l : lists())
    if (l.path == list) spec = &l;
  if (!spec) return core::fail(core::DomainError::not_found("List", std::string(list)));
  // A list without rows is still a file, with its header line alone.
  CsvList out{std::string(spec->file_name), std::string(spec->header) + "\n"};
  KORVANTA_CHECK(storage::each_list_row(ex, list, company_id, [&](const db::RowView& row) {
    std::string line;
    for (std::size_t i = 0; i < spec->columns.size(); ++i) {
      const int c = static_cast<int>(i);
      const Column& col = spec->columns[i];
      // Written before every field but the first, so an empty field keeps its place and later
      // values stay under their headings.
      if (i) line += ';';
      const bool integer = row.type(c) == db::RowView::Type::Integer;
      switch (col.kind) {
        case Kind::Text:
          // A stored value that is no text (NULL, a number, a blob) gives an empty field.
          if (row.type(c) == db::RowView::Type::Text) core::append_csv_field(line, row.text(c));
          break;
        case Kind::Integer:
          // A currency whose stored number of decimals is NULL or text shows the fallback, 2.
          line += std::to_string(integer ? row.i64(c) : col.fallback);
          break;
        case Kind::Flag:
          // Any integer but 0 reads as "ja"; a flag stored as the text "1" is no integer and takes
          // the fallback 0, "nee".
          line += (integer ? row.i64(c) : col.fallback) != 0 ? "ja" : "nee";
          break;
        case Kind::LineCount:
          line += std::to_string(
              template_line_count(row.type(c) == db::RowView::Type::Text ? row.text(c) : ""));
          break;
      }
    }
    out.body += line;
    out.body += '\n';
    return true;
  }));
  return out;
}

}  // namespace korvanta::exports
