#include "pdf/layout.h"

#include <gtest/gtest.h>

#include "core/decimal.h"

namespace korvanta::pdf {
namespace {

std::vector<TextOp> texts_of(const Page& page) {
  std::vector<TextOp> out;
  for (const auto& op : page)
    if (const auto* t = std::get_if<TextOp>(&op)) out.push_back(*t);
  return out;
}

// The baseline of a text in millimetres, as the layout placed it.
float mm(float points) { return points / kPointsPerMm; }

const TextOp* find_text(const Page& page, std::string_view s) {
  for (const auto& op : page)
    if (const auto* t = std::get_if<TextOp>(&op); t != nullptr && t->text == s) return t;
  return nullptr;
}

TEST(AnnualReportLayout, FormatsAmountsTheDutchWay) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "-"},
      {"-0.00", "-"},
      {"1234.5", "1.234,50"},
      {"100", "100,00"},
      {"999.999", "999,99"},
      {"0.004", "0,00"},
      {"-0.004", "(0,00)"},
      {"-1234567.891", "(1.234.567,89)"},
      {"-100000", "(100.000,00)"},
      {"123456", "123.456,00"},
      {"79228162514264337593543950335", "79.228.162.514.264.337.593.543.950.335,00"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(format_amount(*core::Decimal::parse(in)), want) << in;
}

// Page texts are WinAnsi, but the document information's title is PDFDocEncoding, which places
// the dashes, quotes and the euro sign elsewhere.
TEST(AnnualReportLayout, TitlesArePdfDocEncoded) {
  const std::pair<std::string, std::string> cases[] = {
      {"Jaarrekening 2024 — Zoë", "Jaarrekening 2024 \x84 Zo\xEB"},
      {"€ – “x” ‘y’ …", "\xA0 \x85 \x8Dx\x8E \x8Fy\x90 \x83"},
      {"Œuvre ﬁ Š", "\x96uvre \x93 \x97"},
      {"Ω \xC2\xAD", "? ?"},  // no PDFDocEncoding form (the soft hyphen has none either)
      {"\xC3x \xE2\x82", "?x ??"},  // broken UTF-8 gives up a byte at a time
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_pdf_doc_encoding(in), want) << in;
}

TEST(AnnualReportLayout, WrapsParagraphsByBytes) {
  const std::string a47(47, 'a'), b47(47, 'b'), b48(48, 'b'), long_word(120, 'x');
  const std::string accented = std::string(46, 'a') + "é";  // 46 letters, 47 characters, 48 bytes
  struct Case {
    std::string piece;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {a47 + " " + b47, {a47 + " " + b47}},            // 95 bytes: one line
      {a47 + " " + b48, {a47, b48}},                   // 96 bytes: the last word moves
      {accented + " " + b47, {accented, b47}},         // 95 characters but 96 bytes
      {"  een\ttwee \r drie\xC2\xA0vier ", {"een twee drie vier"}},  // runs of White_Space
      {"kort " + long_word + " woord", {"kort", long_word, "woord"}},  // never broken
      {" \t\r\xC2\xA0", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.piece), c.lines) << c.piece;
}

TEST(AnnualReportLayout, ParagraphStepsPerLineAndBlankLine) {
  PdfLayout l("doc", "kop");
  paragraph(l, "een\n   \ndrie\n");
  auto t = texts_of(l.ops);
  ASSERT_EQ(t.size(), 4u);  // title, page number, two lines
  EXPECT_EQ(t[2].text, "een");
  EXPECT_NEAR(mm(t[2].y), 280, 1e-3);
  EXPECT_EQ(t[3].text, "drie");
  EXPECT_NEAR(mm(t[3].y), 280 - 4.5 - 3, 1e-3);
  EXPECT_FLOAT_EQ(l.y, 280 - 4.5f - 3 - 4.5f - 3);  // the trailing line feed is a blank line
  EXPECT_FLOAT_EQ(t[2].size, 9);
}

TEST(AnnualReportLayout, CursorRulesBreakPagesAtTheBottomLimit) {
  struct Case {
    float y;
    int pages_after;  // finished pages once the row is written
    float row_y;
  };
  // A row needs room for 6: at 31 it fits (31 - 6 is not below 25), at 30.9 it does not.
  const Case rows[] = {{31, 0, 31}, {30.9f, 1, 280}};
  for (const auto& c : rows) {
    PdfLayout l("doc", "kop");
    l.y = c.y;
    row3(l, "Omzet", "1,00", "", false);
    EXPECT_EQ(l.pages.size(), static_cast<std::size_t>(c.pages_after)) << c.y;
    const auto* row = find_text(l.ops, "Omzet");
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(mm(row->y), c.row_y, 1e-3) << c.y;
    EXPECT_NEAR(mm(find_text(l.ops, "1,00")->x), 145, 1e-3);
    EXPECT_NE(find_text(l.ops, "Pagina " + std::to_string(c.pages_after + 1)), nullptr);
    EXPECT_NE(find_text(l.ops, "kop"), nullptr);  // every page has its header
  }

  // A step that falls below the limit opens the next page at once; an explicit break after it
  // leaves that page holding its header only, and finishing keeps the last one as it stands.
  PdfLayout l("doc", "kop");
  l.y = 27;
  step_down(l, 2);  // 25 is not below the limit
  EXPECT_EQ(l.page, 1);
  step_down(l, 0.5f);
  EXPECT_EQ(l.page, 2);
  EXPECT_FLOAT_EQ(l.y, 280);
  new_page(l);
  EXPECT_EQ(l.page, 3);
  ASSERT_EQ(l.pages.size(), 2u);
  EXPECT_EQ(texts_of(l.pages[1]).size(), 2u);  // title and "Pagina 2"
  EXPECT_NE(find_text(l.pages[1], "Pagina 2"), nullptr);
  auto bytes = finish(std::move(l));
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
}

TEST(AnnualReportLayout, HeadingAndYearHeaderMoveTheCursor) {
  PdfLayout l("doc", "kop");
  heading(l, "Balans");
  const auto* h = find_text(l.ops, "Balans");
  ASSERT_NE(h, nullptr);
  EXPECT_NEAR(mm(h->y), 276, 1e-3);
  EXPECT_EQ(h->font, Font::Bold);
  EXPECT_FLOAT_EQ(h->size, 13);
  EXPECT_FLOAT_EQ(l.y, 280 - 4 - 1.5f - 6);
  year_columns_header(l, 2024);
  EXPECT_NEAR(mm(find_text(l.ops, "2024")->x), 145, 1e-3);
  EXPECT_NEAR(mm(find_text(l.ops, "2023")->x), 175, 1e-3);
  EXPECT_FLOAT_EQ(l.y, 280 - 4 - 1.5f - 6 - 5 - 4);

  // A heading without room for 12 goes to the next page.
  l.y = 36.9f;
  heading(l, "Passiva");
  EXPECT_EQ(l.page, 2);
  EXPECT_NEAR(mm(find_text(l.ops, "Passiva")->y), 276, 1e-3);
}

}  // namespace
}  // namespace korvanta::pdf
