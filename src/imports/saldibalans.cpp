/*
 * Turns the bytes of an xlsx workbook into account rows with up to four amounts each.
 * read_workbook opens the file and passes the grid of its first sheet to analyse_sheet, which
 * looks for the fiscal year, the header row and the account column in that order and then collects
 * the data rows. The header step fixes the amount columns and the first data row, on which the
 * later steps depend. Cells are recognised through cell_text, while amounts go through
 * parse_amount. No state outlives a call, and failures come back as error texts.
 */
#include "imports/saldibalans.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/decimal.h"
#include "core/text.h"

namespace korvanta::imports {
namespace {

// Limits on how far down the sheet is searched: a year must stand in grid rows 0 to 7 and a header
// in rows 0 to 19. A missing year leaves fiscal_year empty, a missing header fails the reading.
constexpr std::size_t kYearRows = 8;
constexpr std::size_t kHeaderRows = 20;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Pieces between runs of Unicode white space.
std::vector<std::string_view> split_white(std::string_view s) {
  // The pieces are views into s, so the text must outlive the returned vector.
  std::vector<std::string_view> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < n) {
    // U8_NEXT moves i past the character, so its start is kept here to end a piece before the
    // white space. An ill-formed sequence gives a negative c and counts as part of a piece.
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    bool white = c >= 0 && u_isUWhiteSpace(c);
    if (white && start >= 0) {
      out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!white && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(static_cast<std::size_t>(start)));
  return out;
}

// Strips non-digits from both ends of each piece and takes the first four-digit number from 1990
// to 2100, row by row from the left. "(2024)" gives 2024; "31-12-2024" keeps its inner dashes, is
// ten characters long and is passed over.
std::optional<std::int32_t> find_year(const std::vector<std::vector<xlsx::Cell>>& rows) {
  for (std::size_t r = 0; r < std::min(rows.size(), kYearRows); ++r) {
    for (const auto& cell : rows[r]) {
      auto text = cell_text(cell);
      if (!text) continue;
      for (auto piece : split_white(*text)) {
        while (!piece.empty() && !ascii_digit(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && !ascii_digit(piece.back())) piece.remove_suffix(1);
        if (piece.size() != 4 || !std::all_of(piece.begin(), piece.end(), ascii_digit)) continue;
        std::int32_t year = 0;
        std::from_chars(piece.data(), piece.data() + piece.size(), year);
        if (year >= 1990 && year <= 2100) return year;
      }
    }
  }
  return std::nullopt;
}

// Rows may differ in length, so a column found in one row can lie past the end of another; that
// gives null.
const xlsx::Cell* cell_at(const std::vector<xlsx::Cell>& row, std::size_t c) {
  return c < row.size() ? &row[c] : nullptr;
}

// Folds a missing cell, a cell without text and an empty text into one "nothing".
std::optional<std::string> text_at(const std::vector<xlsx::Cell>& row, std::size_t c) {
  const auto* cell = cell_at(row, c);
  if (cell == nullptr) return std::nullopt;
  auto t = cell_text(*cell);
  if (!t || t->empty()) return std::nullopt;
  return t;
}

// The first column of each header kind. Equality lets analyse_sheet see whether the row below the
// header contributed anything; found() needs a correctie or vjp column, as the other two alone do
// not make a header.
struct HeaderColumns {
  std::optional<std::uint32_t> interne, correctie, vjp, jaarrekening;
  bool operator==(const HeaderColumns&) const = default;
  bool found() const { return correctie.has_value() || vjp.has_value(); }
};

// The header columns of row r, with the texts of `below` (when given) stacked under its own.
HeaderColumns header_columns(const std::vector<xlsx::Cell>& row, const std::vector<xlsx::Cell>* below) {
  HeaderColumns cols;
  // The wider of the two rows counts, so a header text that stands only in the lower row is still
  // seen.
  std::size_t width = std::max(row.size(), below != nullptr ? below->size() : 0);
  for (std::size_t c = 0; c < width; ++c) {
    std::string t = core::to_lower(text_at(row, c).value_or(""));
    if (below != nullptr) {
      if (auto b = text_at(*below, c)) t += " " + core::to_lower(*b);
    }
    t = core::trim(t);
    if (t.empty()) continue;
    auto kind = classify_header(t);
    if (!kind) continue;
    auto col = static_cast<std::uint32_t>(c);
    // The leftmost column of a kind wins; later ones of the same kind are ignored.
    switch (*kind) {
      case HeaderKind::Correctie: if (!cols.correctie) cols.correctie = col; break;
      case HeaderKind::Vjp: if (!cols.vjp) cols.vjp = col; break;
      case HeaderKind::Jaarrekening: if (!cols.jaarrekening) cols.jaarrekening = col; break;
      case HeaderKind::Interne: if (!cols.interne) cols.interne = col; break;
    }
  }
  return cols;
}

// At least one cell must classify by its own text before the row below is stacked under it.
bool is_candidate(const std::vector<xlsx::Cell>& row) {
  return std::any_of(row.begin(), row.end(), [](const xlsx::Cell& cell) {
    auto t = cell_text(cell);
    return t && !t->empty() && classify_header(core::to_lower(*t)).has_value();
  });
}

// With both separators present, the later one is the decimal mark: "1.234,56" and "1,234.56" both
// become 1234.56. A comma without a point is a decimal mark too, so "12,5" becomes 12.5, while
// "1,234,567" turns into two points and is refused.
std::optional<std::string> amount_from_text(std::string_view raw) {
  std::string t = core::trim(raw);
  if (t.empty()) return std::nullopt;
  std::erase(t, ' ');
  auto comma = t.rfind(',');
  auto point = t.rfind('.');
  if (comma != std::string::npos && point != std::string::npos) {
    if (point > comma) {
      std::erase(t, ',');
    } else {
      std::erase(t, '.');
      std::replace(t.begin(), t.end(), ',', '.');
    }
  } else if (comma != std::string::npos) {
    std::replace(t.begin(), t.end(), ',', '.');
  }
  // Optional sign, digits, at most one point: nothing the decimal reader would also take
  // (digit separators) passes.
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  bool digit = false;
  bool point_seen = false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (ascii_digit(t[k])) digit = true;
    else if (t[k] == '.' && !point_seen) point_seen = true;
    else return std::nullopt;
  }
  // Refuses a lone sign or point, which passes the loop above.
  if (!digit) return std::nullopt;
  auto d = core::Decimal::parse(t[0] == '+' ? std::string_view(t).substr(1) : std::string_view(t));
  if (!d) return std::nullopt;
  return d->to_string();
}

}  // namespace

std::optional<std::string> cell_text(const xlsx::Cell& cell) {
  if (const auto* s = std::get_if<xlsx::Text>(&cell)) return s->str();
  if (const auto* b = std::get_if<bool>(&cell)) return std::string(*b ? "true" : "false");
  if (const auto* d = std::get_if<double>(&cell)) {
    // Infinity and NaN have no digits to show. For finite values the buffer suffices: even the
    // longest fixed form of a double stays below 400 characters.
    if (!std::isfinite(*d)) return std::nullopt;
    // Shortest form that reads back as the same number, in fixed notation.
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    if (ec != std::errc{}) return std::nullopt;
    std::string out(buf, p);
    if (out == "-0") out = "0";
    return out;
  }
  return std::nullopt;
}

// Expects lower-case text, as the needles are lower case. The order of the tests decides when
// several fit: "jaarrekening vjp" is Vjp. "correctie" alone is no header; it needs "begin" or
// "balans" beside it.
std::optional<HeaderKind> classify_header(std::string_view t) {
  if (contains(t, "correctie") && (contains(t, "begin") || contains(t, "balans"))) return HeaderKind::Correctie;
  if (contains(t, "vjp") || contains(t, "year-end") || contains(t, "jaarend") ||
      contains(t, "nog te ontvangen") || contains(t, "nog te betalen"))
    return HeaderKind::Vjp;
  if (contains(t, "jaarrekening")) return HeaderKind::Jaarrekening;
  if (contains(t, "intern") && (contains(t, "saldi") || contains(t, "balans"))) return HeaderKind::Interne;
  return std::nullopt;
}

// Splits "1300 Debiteuren" into "1300" and "Debiteuren". The number must be two to eight ASCII
// digits followed by white space and a description, so a bare "1300" or "1300-A Debiteuren" is no
// account.
std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text) {
  std::string t = core::trim(text);
  auto pieces = split_white(t);
  if (pieces.size() < 2) return std::nullopt;
  auto head = pieces.front();
  if (head.size() < 2 || head.size() > 8 || !std::all_of(head.begin(), head.end(), ascii_digit))
    return std::nullopt;
  // The rest starts after the white space that ends the head; trimmed, it is never empty here.
  std::string rest = core::trim(std::string_view(t).substr(head.size()));
  if (rest.empty()) return std::nullopt;
  return std::pair{std::string(head), std::move(rest)};
}

std::optional<std::string> parse_amount(const xlsx::Cell* cell) {
  if (cell == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<xlsx::Text>(cell)) return amount_from_text(s->str());
  if (const auto* d = std::get_if<double>(cell)) {
    if (!std::isfinite(*d)) return std::nullopt;
    double cents = std::round(*d * 100.0) / 100.0;
    // %.2f of a value beyond the decimal range gives digits the decimal type refuses: empty.
    auto parsed = core::Decimal::parse(fmt::format("{:.2f}", cents));
    if (!parsed) return std::nullopt;
    std::string out = parsed->to_string();
    if (out == "-0.00") out = "0.00";  // a tiny negative rounds to zero, not to a signed zero
    return out;
  }
  return std::nullopt;
}

std::expected<ParsedSheet, std::string> analyse_sheet(const std::vector<std::vector<xlsx::Cell>>& rows) {
  ParsedSheet sheet;
  sheet.fiscal_year = find_year(rows);

  std::optional<std::size_t> header;
  HeaderColumns cols;
  std::size_t first_data = 0;
  for (std::size_t r = 0; r < std::min(rows.size(), kHeaderRows); ++r) {
    if (!is_candidate(rows[r])) continue;
    // Null on the last row, where there is nothing to stack.
    const auto* below = r + 1 < rows.size() ? &rows[r + 1] : nullptr;
    cols = header_columns(rows[r], below);
    // A row with only interne or jaarrekening columns does not end the search; the next candidate
    // overwrites cols.
    if (!cols.found()) continue;
    // With the header at index 4, data starts at 5 if the row below added no column, and at 6 if
    // it did.
    header = r;
    // The row below is part of the header only when it changed what the header found; a
    // one-row header is followed directly by data.
    first_data = (below != nullptr && header_columns(rows[r], nullptr) == cols) ? r + 1 : r + 2;
    break;
  }
  if (!header)
    return std::unexpected(std::string(
        "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?"));

  // Account-like cells counted per column, from the first data row on so that header texts do not
  // count. The map is ordered by column, and max_element returns the first maximum; that settles
  // ties.
  std::map<std::size_t, std::size_t> matches;
  for (std::size_t r = first_data; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (auto t = text_at(rows[r], c); t && parse_account_cell(*t)) ++matches[c];
  if (matches.empty()) return std::unexpected(std::string("geen kolom met rekeningnummers gevonden"));
  // The leftmost of equally good columns.
  auto best = std::max_element(matches.begin(), matches.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  // Zero matches have already returned, so this is the case of exactly one: the reading goes on
  // with a warning.
  if (best->second < 2)
    sheet.warnings.push_back("kolom met rekeningnummers had ≤ 1 match — onzekere detectie");
  const std::size_t account_col = best->first;

  sheet.columns.account_col = static_cast<std::uint32_t>(account_col);
  sheet.columns.interne_col = cols.interne;
  sheet.columns.correctie_begin_col = cols.correctie;
  sheet.columns.vjp_col = cols.vjp;
  sheet.columns.jaarrekening_col = cols.jaarrekening;
  // Column and header positions count from 0, but source_row counts from 1: a header at index 4 is
  // stored as 4, a data row at index 5 as 6.
  sheet.columns.header_row = static_cast<std::uint32_t>(*header);

  // A column that was not found, a row too short and an unreadable cell all give an empty amount.
  auto amount = [](const std::vector<xlsx::Cell>& row, std::optional<std::uint32_t> col) {
    return col ? parse_amount(cell_at(row, *col)) : std::nullopt;
  };
  for (std::size_t r = first_data; r < rows.size(); ++r) {
    auto t = text_at(rows[r], account_col);
    // Rows without an account cell, such as blank lines or totals, are dropped without a warning.
    // An account that occurs twice keeps both rows, in sheet order.
    if (!t) continue;
    auto account = parse_account_cell(*t);
    if (!account) continue;
    AccountRow row;
    row.source_row = static_cast<std::uint32_t>(r + 1);
    row.account_id = std::move(account->first);
    row.description = std::move(account->second);
    row.interne = amount(rows[r], cols.interne);
    row.correctie_begin = amount(rows[r], cols.correctie);
    row.vjp = amount(rows[r], cols.vjp);
    row.jaarrekening = amount(rows[r], cols.jaarrekening);
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

std::expected<ParsedSheet, std::string> read_workbook(std::string_view bytes) {
  auto book = xlsx::Workbook::open(bytes);
  if (!book) return std::unexpected(fmt::format("kan xlsx niet openen: {}", book.error()));
  if (book->sheet_names().empty()) return std::unexpected(std::string("geen sheets in xlsx"));
  auto grid = book->read_sheet(book->sheet_names().front());
  if (!grid) {
    // A file beyond the reader's limits is refused as a whole, like one that does not open.
    if (book->limits_exceeded())
      return std::unexpected(fmt::format("kan xlsx niet openen: {}", grid.error()));
    // Here the workbook opened within its limits and only this sheet could not be read, hence the
    // different text.
    return std::unexpected(fmt::format("kan sheet niet lezen: {}", grid.error()));
  }
  return analyse_sheet(grid->rows);
}

}  // namespace korvanta::imports
