/*
 * Exercises the parser, the VAT table reader and the supplier matching on texts and boxes built in
 * memory, with no engine or database. The table-driven tests write expected values as plain
 * strings, with "-" for an empty optional, and SCOPED_TRACE names the input of a failing row.
 * Cases that go through parse_receipt cover the readers, the choice of the total and the VAT check
 * together, so a change in one step can fail rows meant for another.
 */
#include "ocr/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "ocr/matching.h"
#include "ocr/table.h"

namespace korvanta::ocr {
namespace {

// Comparison is by text, so the number of decimals counts too: 2.1 would not equal an expected
// "2.10".
std::string text_of(const std::optional<core::Decimal>& d) { return d ? d->to_string() : "-"; }

// Pins what is refused as much as what is read: "7,5" has one decimal, "3,00-" has a hyphen after
// its decimals, and "12:30" has no decimal separator. In "2,10 en 4,20" the later amount wins.
TEST(ReceiptReaders, AmountsAndPercentages) {
  struct Case {
    const char* line;
    const char* amount;
  } amounts[] = {
      {"12,50", "12.50"},        {"12.50", "12.50"},      {"1.234,56", "1234.56"},
      {"1,234.56", "1234.56"},   {"-3,00", "-3.00"},      {"7,5", "-"},
      {"1,234", "-"},            {"3,00-", "-"},          {"15.01.2024", "-"},
      {"Totaal:12,50", "-"},     {"Totaal: 12,50", "12.50"}, {"12:30", "-"},
      {"2,10 en 4,20", "4.20"},  {"1-2,00", "-"},         {"", "-"},
  };
  for (const auto& c : amounts) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_of(parser::find_amount(c.line)), c.amount);
  }
  // The expected value is an int so that -1 can mean none and stay distinct from a real 0%. The
  // rows 255% and 256% sit on both sides of the limit of std::uint8_t.
  struct Pct {
    const char* line;
    int pct;  // -1: none
  } pcts[] = {{"21%", 21},  {"21 %", 21},  {"21,00%", 21}, {"21.5 %", 21}, {"300% en 9%", 9},
              {"%21", -1},  {"256%", -1},  {"255%", 255},  {"21", -1},     {"0% BTW", 0}};
  for (const auto& c : pcts) {
    SCOPED_TRACE(c.line);
    auto p = parser::find_percentage(c.line);
    EXPECT_EQ(p ? int(*p) : -1, c.pct);
  }
  // Found through "tax" inside the word; the keywords are not bound to whole words.
  EXPECT_TRUE(parser::vat_keywords("taxi"));
  EXPECT_TRUE(parser::vat_keywords("incl. b.t.w."));
  EXPECT_FALSE(parser::vat_keywords("BTW"));  // callers lower-case first
}

TEST(ReceiptParser, TheTableOfReceipts) {
  // Here "-" stands for an absent value, but an empty vat_lines text means no VAT lines. The
  // warning may be left out, and then none is expected.
  struct Case {
    std::string text;
    std::string date, total, vat_amount, vat_rate, vat_lines, subtotal, consistent;
    std::string warning = "";
  } cases[] = {
      {"", "-", "-", "-", "-", "", "-", "-"},
      {"Datum 31-02-2024, 01-03-2024", "2024-03-01", "-", "-", "-", "", "-", "-"},
      {"2024-03-12", "2024-03-12", "-", "-", "-", "", "-", "-"},
      // The date reads as an amount too: the last separator has two digits after it.
      {"12.03.24", "2024-03-12", "1203.24", "-", "-", "", "-", "-"},
      {"01-02-20245", "2024-02-01", "-", "-", "-", "", "-", "-"},
      {"1969-12-31 31-12-1969 2024/03/12 12:30", "-", "-", "-", "-", "", "-", "-"},
      {"BTW 21% 2,10", "-", "-", "2.10", "21", "21:2.10", "-", "-"},
      {"BTW 9% 0,83 21% 2,10", "-", "-", "2.10", "9", "9:2.10", "-", "-"},
      {"BTW 100% 5,00", "-", "-", "5.00", "-", "", "-", "-"},
      {"Subtotaal 10,00\nBTW 21% 2,10\nTotaal 12,10", "-", "12.10", "2.10", "21", "21:2.10",
       "10.00", "true"},
      {"BTW 21% 2,50\r\nTotaal 12,10", "-", "12.10", "2.50", "21", "21:2.50", "9.60", "false",
       "BTW 21% × subtotaal zou 2.10 geven, bon vermeldt 2.50 (verschil 0.40)"},
      {"3,00\n12,10\n12,10\n1,00", "-", "12.10", "-", "-", "", "-", "-"},
      {"12,10\n7,00\n7,00", "-", "7.00", "-", "-", "", "-", "-"},
      {"12,10\n8,00", "-", "8.00", "-", "-", "", "-", "-"},
      {"-5,00\n-1,00", "-", "-", "-", "-", "", "-", "-"},
      {"Totaal BTW 2,10", "-", "-", "2.10", "-", "", "-", "-"},
      {"Totaal 5,00\nTotaal 9,00\nTe betalen 9,00", "-", "9.00", "-", "-", "", "-", "-"},
      {"BTW 9% 1,00\nBTW 21% 2,10\nTotaal 20,00", "-", "20.00", "2.10", "21", "9:1.00 21:2.10",
       "17.90", "-"},
      {"0% BTW 0,00\nTotaal 5,00", "-", "5.00", "0.00", "0", "0:0.00", "5.00", "true"},
      {"0% BTW 1,00\nTotaal 5,00", "-", "5.00", "1.00", "0", "0:1.00", "4.00", "false",
       "BTW-tarief 0% maar bon vermeldt BTW-bedrag 1.00; mogelijk verkeerd tarief gelezen"},
      // Within the tolerance of 0.02: 12.10 at 21% holds 2.10.
      {"BTW 21% 2,12\nTotaal 12,10", "-", "12.10", "2.12", "21", "21:2.12", "9.98", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No OCR boxes are passed, so the VAT lines in these cases come from the keyword lines of the
    // text.
    const auto r = parser::parse_receipt(c.text);
    EXPECT_EQ(r.date.value_or("-"), c.date);
    EXPECT_EQ(text_of(r.total), c.total);
    EXPECT_EQ(text_of(r.vat_amount), c.vat_amount);
    EXPECT_EQ(r.vat_rate ? std::to_string(*r.vat_rate) : "-", c.vat_rate);
    // Joined in the order found, as rate:amount pairs, so a changed order fails as well.
    std::string lines;
    for (const auto& v : r.vat_lines)
      lines += (lines.empty() ? "" : " ") + std::to_string(v.rate) + ":" + v.amount.to_string();
    EXPECT_EQ(lines, c.vat_lines);
    EXPECT_EQ(text_of(r.subtotal), c.subtotal);
    const auto& v = r.validation;
    EXPECT_EQ(v.vat_consistent ? (*v.vat_consistent ? "true" : "false") : "-", c.consistent);
    // The count is exact: a second warning, or one where none is expected, fails the case.
    EXPECT_EQ(v.warnings.size(), c.warning.empty() ? 0u : 1u);
    if (!v.warnings.empty()) {
      EXPECT_EQ(v.warnings[0], c.warning);
    }
    // The raw text must come back unchanged, including carriage returns that the line split drops.
    EXPECT_EQ(r.raw_text, c.text);
  }
}

// In the first case "Kassa" is a label word, "Datum:" is short and ends in a colon, and "XY 1234"
// has only two letters, so the fourth line is chosen and trimmed. The long line ending in a colon
// shows that the colon rule stops at 10 bytes.
TEST(ReceiptParser, SupplierGuess) {
  struct Case {
    const char* text;
    const char* guess;
  } cases[] = {
      {"Kassa\nDatum:\nXY 1234\n  Bakkerij Het Zonnetje  \nBTW", "Bakkerij Het Zonnetje"},
      {"FACTUUR\nAb 12\nLange regel met dubbele punt:", "Lange regel met dubbele punt:"},
      {"1234 ab\n\n", "-"},
      {"Café Noir", "Café Noir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parser::parse_receipt(c.text).supplier_guess.value_or("-"), c.guess);
  }
}

// Amounts are written as JSON strings, which keeps "2.50" with both decimals, and an unset
// optional is written as null instead of being left out.
TEST(ReceiptParser, AnswersWriteDecimalsAsTexts) {
  const auto r = parser::parse_receipt("BTW 21% 2,50\nTotaal 12,10");
  EXPECT_EQ(json::to_text(r.vat_lines[0]), R"({"rate":21,"amount":"2.50"})");
  EXPECT_EQ(json::to_text(ReceiptValidation{}), R"({"vat_consistent":null,"warnings":[]})");
}

// Only text, position and height vary between tests; the fourth value is fixed at 80.
OcrLine cell(const char* text, int x, int y, int height = 20) { return {text, x, y, 80, height}; }

TEST(VatTable, RowsBelowTheHeader) {
  // The header cells differ by up to 4 in y and must still be taken as one row.
  const std::vector<OcrLine> header{cell("8TW %", 10, 500), cell("NETTO", 100, 502),
                                    cell("BTW", 200, 498), cell("BRUTO", 300, 500)};
  // Puts the given rows behind a copy of the header and joins the result, so the order of the VAT
  // lines is checked too.
  auto with = [&](std::vector<OcrLine> rows) {
    auto all = header;
    all.insert(all.end(), rows.begin(), rows.end());
    std::string out;
    for (const auto& v : table::extract_vat_lines(all))
      out += (out.empty() ? "" : " ") + std::to_string(v.rate) + ":" + v.amount.to_string();
    return out;
  };
  // Greater y lies further down the page. The row at 760, which is 260 below the header, must be
  // ignored, while the one at 600 is read. In the last case the row at 600 is listed first, yet 9%
  // at 540 must come out ahead of it.
  struct Case {
    const char* what;
    std::vector<OcrLine> rows;
    std::string lines;
  } cases[] = {
      {"three amounts: the middle",
       {cell("12,10", 300, 530), cell("21%", 10, 530), cell("10,00", 100, 531),
        cell("2,10", 200, 529)},
       "21:2.10"},
      {"the leftmost percentage",
       {cell("21%", 10, 530), cell("10,00", 100, 530), cell("2,10", 200, 530),
        cell("12,10", 300, 530), cell("9%", 400, 530)},
       "21:2.10"},
      {"two amounts: the first", {cell("9%", 10, 530), cell("5,00", 100, 530), cell("0,45", 200, 530)},
       "9:5.00"},
      {"one amount", {cell("21%", 10, 530), cell("2,10", 200, 530)}, ""},
      {"too far below", {cell("21%", 10, 760), cell("1,00", 100, 760), cell("2,00", 200, 760)},
       ""},
      {"above", {cell("21%", 10, 470), cell("1,00", 100, 470), cell("2,00", 200, 470)}, ""},
      {"two rows in order",
       {cell("21%", 10, 600), cell("1,00", 100, 600), cell("2,00", 200, 600), cell("9%", 10, 540),
        cell("3,00", 100, 540), cell("4,00", 200, 540)},
       "9:3.00 21:1.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(with(c.rows), c.lines);
  }
  // An empty list gives no VAT lines, and neither does a lone "BTW 21%" with an amount below it,
  // since no header row is present.
  EXPECT_TRUE(table::extract_vat_lines({}).empty());
  EXPECT_TRUE(table::extract_vat_lines({cell("BTW 21%", 0, 0), cell("2,10", 0, 30)}).empty());
}

TEST(VatTable, RowToleranceFollowsTheMedianHeight) {
  // Heights 10 give 9 (the floor of 15), heights 40 give 24; a line within the tolerance of two
  // rows joins the first one made.
  auto rows_of = [](int height, int dy) {
    // All cells share one height, so that height is also the median. The first two form the header
    // and the other three a rate row dy lower.
    const std::vector<OcrLine> lines{
        cell("BTW", 0, 100, height), cell("netto", 100, 100, height),
        cell("21%", 0, 100 + dy, height), cell("1,00", 100, 100 + dy, height),
        cell("2,00", 200, 100 + dy, height)};
    return table::extract_vat_lines(lines).size();
  };
  // Each pair brackets the limit: a distance equal to the tolerance still joins the header, which
  // leaves no row below it to read, and one more makes a row of its own.
  EXPECT_EQ(rows_of(10, 9), 0u);   // the rate row joined the header
  EXPECT_EQ(rows_of(10, 10), 1u);
  EXPECT_EQ(rows_of(40, 24), 0u);
  EXPECT_EQ(rows_of(40, 25), 1u);
}

// Expected scores are rounded to three decimals, hence the margin of 0.0005. DWAYNE and DUANE
// share D, A, N and E in order: (4/6 + 4/5 + 1) / 3 = 0.822, and the common D lifts it to 0.840.
TEST(SupplierMatching, JaroWinklerPairs) {
  struct Case {
    const char* a;
    const char* b;
    double score;
  } cases[] = {{"MARTHA", "MARHTA", 0.961}, {"DWAYNE", "DUANE", 0.840},
               {"DIXON", "DICKSONX", 0.813}, {"bakker", "bakkre", 0.967},
               {"", "x", 0.0},             {"éé", "éé", 1.0},
               {"abc", "xyz", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "/" + c.b);
    EXPECT_NEAR(jaro_winkler(c.a, c.b), c.score, 0.0005);
  }
}

// Follows names from word lists to matches. The 0.793 for "de" comes from the whole name
// "demolenbv": (2/2 + 2/9 + 1) / 3 = 0.741, plus 0.2 × 0.259 for the two shared first letters.
TEST(SupplierMatching, WordsAndMatches) {
  EXPECT_EQ(parser::name_words("Café Noir"),
            (std::vector<std::string>{"cafénoir", "café", "noir"}));
  EXPECT_EQ(parser::name_words("Molen"), (std::vector<std::string>{"molen", "molen"}));
  EXPECT_TRUE(parser::name_words("- & -").empty());
  // "2024" has no letter and "ab" is only two bytes long, so both drop out. The hyphen is removed
  // without splitting, which gives "demolen".
  EXPECT_EQ(parser::receipt_words("Bakkerij  2024 btw21 ab\nDe-Molen"),
            (std::vector<std::string>{"bakkerij", "btw21", "demolen"}));
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "x\n";
  EXPECT_TRUE(parser::receipt_words(twenty + "Bakkerij").empty());

  const std::vector<RelationName> relations{{"r1", "Bakkerij De Molen"}, {"r2", "De Molen BV"},
                                            {"r3", "!!!"}};
  // Both r1 and r2 hold the word Molen and score 1; the first in the list must win.
  auto by_name = match_relation_by_name("Molen", relations);
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->relation_id, "r1");
  EXPECT_DOUBLE_EQ(by_name->score, 1.0);
  EXPECT_FALSE(match_relation_by_name("...", relations));
  EXPECT_FALSE(match_relation_by_name("Garage", relations));
  EXPECT_EQ(relation_name_score("molen", "!!!"), 0.0);
  // Two letters meet whole names only, never single words ("de" alone would score 1).
  EXPECT_NEAR(relation_name_score("de", "De Molen BV"), 0.793, 0.0005);
  // The hyphens leave one word, "demolenbv", which equals the whole reduced name of r2. That
  // scores 1 and beats r1 although r1 comes first.
  auto in_text = match_relation_in_text("Kassabon\nDe-Molen-BV\nTotaal 3,00", relations);
  ASSERT_TRUE(in_text);
  EXPECT_EQ(in_text->relation_id, "r2");
  EXPECT_EQ(json::to_text(*in_text), R"({"relation_id":"r2","relation_name":"De Molen BV","score":1.0})");
  // Numbers alone give no receipt words, so nothing is compared.
  EXPECT_FALSE(match_relation_in_text("2024 12,50", relations));
}

// Capitals outside ASCII stay as they are, the Roman numeral is kept as a number, and a no-break
// space separates words like any other.
TEST(SupplierMatching, NormalisedSupplierNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Drukkerij Het Anker B.V.", "drukkerij het anker b v"},
               {"BAKKERIJ HET ZONNETJE  1234", "bakkerij het zonnetje 1234"},
               {"  ---  ", ""},
               {"ÉCOLE Ⅻ", "École Ⅻ"},
               {"a\u00a0b", "a b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_supplier(c.in), c.out);
  }
}

}  // namespace
}  // namespace korvanta::ocr

namespace korvanta::ocr {
namespace {

TEST(ReceiptParser, AmountsBeyondTheDecimalRangeLeaveTheCheckUndone) {
  // 28 digits (kept to one decimal, all the mantissa holds): the total times the rate does
  // not fit, and the parse still answers.
  const std::string big = "Totaal 7922816251426433759354395033,00\nBTW 21% 1,00";
  const auto r = parser::parse_receipt(big);
  EXPECT_EQ(text_of(r.total), "7922816251426433759354395033.0");
  EXPECT_FALSE(r.validation.vat_consistent.has_value());
  EXPECT_TRUE(r.validation.warnings.empty());
}

}  // namespace
}  // namespace korvanta::ocr
