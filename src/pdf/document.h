#pragma once
// Composing simple PDF pages: text with the built-in Helvetica fonts and straight lines, in
// millimetres from the lower left corner, written to bytes by libharu.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace korvanta::pdf {

enum class Font { Regular, Bold };

// Positions in points; a text's position is the start of its baseline.
struct TextOp {
  Font font = Font::Regular;
  float size = 10;
  float x = 0, y = 0;
  std::string text;  // UTF-8
};
struct LineOp {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
using Op = std::variant<TextOp, LineOp>;
using Page = std::vector<Op>;

inline constexpr float kPointsPerMm = 2.834646f;
inline constexpr float kA4Width = 595.2756f;
inline constexpr float kA4Height = 841.8898f;

// Appends one text object at (x_mm, y_mm).
void pdf_text(Page& page, std::string_view text, float size, float x_mm, float y_mm, Font font);
// Appends a straight line stroked with the default width and colour.
void pdf_line(Page& page, float x1_mm, float y1_mm, float x2_mm, float y2_mm);

// The built-in fonts speak WinAnsi: UTF-8 is converted, a character without a WinAnsi form
// (and a broken UTF-8 sequence) becomes "?".
std::string to_win_ansi(std::string_view utf8);
// A text string of the document information is PDFDocEncoding, which differs from WinAnsi in
// 0x80-0x9F (the em dash is 0x84 there); the same "?" rule applies.
std::string to_pdf_doc_encoding(std::string_view utf8);

// The document with every page of the given size, which is also each page's trim and crop
// box; a failure is an internal error whose text is libharu's error code.
core::Result<std::string> write_pdf(std::string_view title, float width, float height,
                                    const std::vector<Page>& pages);

}  // namespace korvanta::pdf
