/*
 * Groups OCR lines into rows by their vertical position, finds the first row from the top that
 * reads as a VAT header, and turns the rows below it into VAT lines. Rows hold pointers into the
 * caller's vector, which must stay unchanged while they are in use. Without lines or without a
 * header the result is empty, and a row lacking a rate or two amounts is skipped.
 */
#include "ocr/table.h"

#include <algorithm>
#include <cstdlib>

#include "ocr/parser.h"

namespace korvanta::ocr::table {

namespace {

using Row = std::vector<const OcrLine*>;

bool has(const std::string& s, std::string_view w) { return s.find(w) != std::string::npos; }

// Lines whose top edges lie within a fraction of the usual line height of a row's first line.
std::int32_t row_tolerance(const std::vector<OcrLine>& lines) {
  std::vector<std::int32_t> heights;
  heights.reserve(lines.size());
  for (const auto& l : lines) heights.push_back(std::max(l.height, 1));
  std::sort(heights.begin(), heights.end());
  // The upper median, so the list must not be empty. With the floor of 15 a median of 20 gives a
  // tolerance of 12 and one of 10 gives 9.
  const std::int64_t median = heights[heights.size() / 2];
  return static_cast<std::int32_t>(3 * std::max<std::int64_t>(median, 15) / 5);
}

std::string row_text(const Row& row) {
  std::string text;
  for (const auto* l : row) {
    if (!text.empty()) text += ' ';
    text += l->text;
  }
  return parser::ascii_lower(text);
}

bool is_header(const Row& row) {
  const std::string t = row_text(row);
  return (parser::vat_keywords(t) || has(t, "8tw")) &&
         (has(t, "netto") || has(t, "nettu") || has(t, "bruto") || has(t, "brut0"));
}

std::optional<VatLine> read_row(Row cells) {
  std::stable_sort(cells.begin(), cells.end(),
                   [](const OcrLine* a, const OcrLine* b) { return a->x < b->x; });
  std::optional<std::uint8_t> rate;
  for (const auto* c : cells) {
    if (auto p = parser::find_percentage(c->text); p && *p < 31) {
      rate = p;
      break;
    }
  }
  std::vector<core::Decimal> amounts;
  for (const auto* c : cells)
    if (auto a = parser::find_amount(c->text)) amounts.push_back(*a);
  if (!rate || amounts.size() < 2) return std::nullopt;
  // With two amounts the left one is taken, as 2 / 2 would index the right one; three give the
  // middle.
  return VatLine{*rate, amounts.size() == 2 ? amounts[0] : amounts[amounts.size() / 2]};
}

}  // namespace

std::vector<VatLine> extract_vat_lines(const std::vector<OcrLine>& lines) {
  if (lines.empty()) return {};
  const std::int64_t tolerance = row_tolerance(lines);
  std::vector<Row> rows;
  for (const auto& l : lines) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
      // Comparing with the row's first line keeps its span fixed: at a tolerance of 12 a row
      // opened at 100 takes lines from 88 to 112, even after one at 112 has joined.
      return std::llabs(static_cast<std::int64_t>(r.front()->y) - l.y) <= tolerance;
    });
    if (row == rows.end())
      rows.push_back({&l});
    else
      row->push_back(&l);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.front()->y < b.front()->y; });
  auto header = std::find_if(rows.begin(), rows.end(), is_header);
  if (header == rows.end()) return {};
  const std::int64_t top = header->front()->y;
  std::vector<VatLine> out;
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (it == header) continue;
    const std::int64_t y = it->front()->y;
    // With the header at 100, rows starting at 101 to 350 count.
    if (y <= top || y > top + 250) continue;
    if (auto v = read_row(*it)) out.push_back(*v);
  }
  return out;
}

}  // namespace korvanta::ocr::table
