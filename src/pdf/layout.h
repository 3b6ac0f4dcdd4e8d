#pragma once
// Laying out the annual report: A4 pages filled from top to bottom with a cursor in millimetres,
// texts at fixed columns, rules, three-column amount rows, headings and paragraphs wrapped by a
// count of bytes. Pages break by themselves at the bottom limit, and every page starts with its
// header (the title, a rule and the page number). Nothing is ever measured.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.h"

namespace korvanta::core {
class Decimal;
}

namespace korvanta::pdf {

inline constexpr float kLeftMm = 20;
inline constexpr float kRuleEndMm = 190;
inline constexpr float kCurrentColumnMm = 145;
inline constexpr float kPreviousColumnMm = 175;
inline constexpr float kBottomMm = 25;
inline constexpr float kTopMm = 280;  // the cursor after a page header
// A paragraph line holds at most this many bytes of UTF-8, unless one word is longer.
inline constexpr std::size_t kWrapBytes = 95;

struct PdfLayout {
  PdfLayout(std::string document_title, std::string header_title);

  std::string doc_title;    // the document information's title
  Page ops;                 // the current page, in drawing order
  std::vector<Page> pages;  // the finished pages
  std::string title;        // the page header's title
  float y = kTopMm;         // baseline of the next line, mm from the bottom
  std::int32_t page = 1;
};

// The two cursor rules, both with a strict comparison against the bottom limit.
void step_down(PdfLayout& l, float d);  // moves the cursor, and breaks the page once below
void room_for(PdfLayout& l, float h);   // breaks the page first when h does not fit

void text(PdfLayout& l, std::string_view s, float size, float x_mm, float y_mm, bool bold);
void hline(PdfLayout& l, float y_mm);
void page_header(PdfLayout& l);
void new_page(PdfLayout& l);
void heading(PdfLayout& l, std::string_view s);
void row3(PdfLayout& l, std::string_view label, std::string_view current, std::string_view previous,
          bool bold, float indent_mm = 0);
void year_columns_header(PdfLayout& l, std::int32_t fiscal_year);
void paragraph(PdfLayout& l, std::string_view s);
// The last page is closed as it stands (no further header) and the document is written.
core::Result<std::string> finish(PdfLayout&& l);

// The Dutch amount format: "-" for zero, two decimals cut (never rounded), "." between groups
// of three digits, "," before the decimals, and a negative amount in parentheses.
std::string format_amount(const core::Decimal& amount);

// The lines a paragraph piece (a text without line feeds) wraps into; none for a blank piece.
std::vector<std::string> wrap_words(std::string_view piece);

}  // namespace korvanta::pdf
