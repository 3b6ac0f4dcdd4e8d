/*
 * Fills pages from the top down by moving a cursor, PdfLayout::y, and appending operations to the
 * current page. The block functions (heading, row3, write_line) first reserve room, then draw at
 * the cursor, then step down; a break in either cursor function goes through new_page, which files
 * the page and draws the next header. paragraph splits its text into pieces and wraps each by
 * words, and finish files the last page and hands everything to write_pdf.
 */
#include "pdf/layout.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "core/decimal.h"
#include "core/text.h"

namespace korvanta::pdf {

PdfLayout::PdfLayout(std::string document_title, std::string header_title)
    : doc_title(std::move(document_title)), title(std::move(header_title)) {
  // Runs after the members are set, as it reads the title, the page number and the operations
  // list.
  page_header(*this);
}

void step_down(PdfLayout& l, float d) {
  // What is left of a step is not carried over: after a break the cursor stands at kTopMm, however
  // far it fell below the limit.
  l.y -= d;
  if (l.y < kBottomMm) new_page(l);
}

void room_for(PdfLayout& l, float h) {
  if (l.y - h < kBottomMm) new_page(l);
}

void text(PdfLayout& l, std::string_view s, float size, float x_mm, float y_mm, bool bold) {
  pdf_text(l.ops, s, size, x_mm, y_mm, bold ? Font::Bold : Font::Regular);
}

void hline(PdfLayout& l, float y_mm) { pdf_line(l.ops, kLeftMm, y_mm, kRuleEndMm, y_mm); }

void page_header(PdfLayout& l) {
  text(l, l.title, 8, kLeftMm, 287, false);
  hline(l, 285);
  text(l, fmt::format("Pagina {}", l.page), 8, kPreviousColumnMm, 15, false);
  // The header is drawn at fixed heights without the cursor functions, so it cannot trigger a page
  // break itself.
  l.y = kTopMm;
}

void new_page(PdfLayout& l) {
  l.pages.push_back(std::move(l.ops));
  // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
  // page is drawn into it.
  l.ops.clear();
  // Raised before the header is drawn, because the header prints this number.
  ++l.page;
  page_header(l);
}

void heading(PdfLayout& l, std::string_view s) {
  // 12 covers the 11.5 mm stepped below, so title and rule stay on one page: from 37 the cursor
  // ends at 25.5, still above the limit of 25.
  room_for(l, 12);
  step_down(l, 4);
  text(l, s, 13, kLeftMm, l.y, true);
  step_down(l, 1.5f);
  hline(l, l.y);
  step_down(l, 6);
}

void row3(PdfLayout& l, std::string_view label, std::string_view current, std::string_view previous,
          bool bold, float indent_mm) {
  room_for(l, 6);
  // An empty cell is left blank rather than drawn as an empty text object.
  if (!label.empty()) text(l, label, 9, kLeftMm + indent_mm, l.y, bold);
  if (!current.empty()) text(l, current, 9, kCurrentColumnMm, l.y, bold);
  if (!previous.empty()) text(l, previous, 9, kPreviousColumnMm, l.y, bold);
  step_down(l, 5);
}

void year_columns_header(PdfLayout& l, std::int32_t fiscal_year) {
  text(l, std::to_string(fiscal_year), 9, kCurrentColumnMm, l.y, true);
  // Widened first, so that subtracting 1 cannot overflow for the smallest 32-bit year.
  text(l, std::to_string(static_cast<std::int64_t>(fiscal_year) - 1), 9, kPreviousColumnMm, l.y,
       true);
  step_down(l, 5);
  hline(l, l.y);
  step_down(l, 4);
}

namespace {

// Splits at runs of White_Space code points; a broken UTF-8 byte counts as content.
std::vector<std::string_view> words_of(std::string_view s) {
  // The words are views into `s` and are valid only as long as its bytes are.
  std::vector<std::string_view> words;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < n) {
    // U8_NEXT moves `i` past the character, so its start is kept for the end of a word. For a
    // broken sequence it sets `c` negative.
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(s.substr(static_cast<std::size_t>(start)));
  return words;
}

void write_line(PdfLayout& l, std::string_view line) {
  room_for(l, 5);
  text(l, line, 9, kLeftMm, l.y, false);
  step_down(l, 4.5f);
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view piece) {
  std::vector<std::string> lines;
  std::string buffer;
  for (std::string_view word : words_of(piece)) {
    // A word entering an empty line is not measured, which is how one longer than kWrapBytes gets
    // a line of its own.
    if (buffer.empty()) {
      buffer = word;
    } else if (buffer.size() + 1 + word.size() > kWrapBytes) {
      lines.push_back(std::move(buffer));
      buffer = word;
    } else {
      buffer += ' ';
      buffer += word;
    }
  }
  if (!buffer.empty()) lines.push_back(std::move(buffer));
  return lines;
}

void paragraph(PdfLayout& l, std::string_view s) {
  // Every line feed separates, so a text ending in one ends with a blank piece.
  for (std::string_view piece : core::split(s, '\n')) {
    auto lines = wrap_words(piece);
    // A piece without words still takes 3 mm, so "a\n" moves the cursor by 4.5 and then 3.
    if (lines.empty()) {
      step_down(l, 3);
      continue;
    }
    for (const auto& line : lines) write_line(l, line);
  }
}

core::Result<std::string> finish(PdfLayout&& l) {
  l.pages.push_back(std::move(l.ops));
  l.ops.clear();
  return write_pdf(l.doc_title, kA4Width, kA4Height, l.pages);
}

std::string format_amount(const core::Decimal& amount) {
  if (amount.is_zero()) return "-";
  // Cut toward zero at two decimals; the sign is decided before, so -0.004 still reads (0,00).
  std::string digits = amount.abs().round(2, core::Rounding::TowardZero).to_string();
  const auto point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string cents = point == std::string::npos ? "" : digits.substr(point + 1);
  // Pads or creates the decimals: "5" becomes "50", and a number without a point gets "00".
  cents.resize(2, '0');
  std::string grouped;
  grouped.reserve(whole.size() + whole.size() / 3 + 4);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Places a point where a multiple of three digits remains: in 1234567 before the 2 (six left)
    // and the 5 (three left), giving 1.234.567.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  std::string out = grouped + "," + cents;
  return amount.is_negative() ? "(" + out + ")" : out;
}

}  // namespace korvanta::pdf
