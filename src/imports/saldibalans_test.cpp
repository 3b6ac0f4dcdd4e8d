/*
 * Checks the reading of a trial-balance sheet from the smallest step up: header texts, account
 * cells, amounts and the fiscal year first, then whole sheets given as rows of cells, then xlsx
 * bytes that a Python script builds. In the expected values columns count from 0 and source rows
 * from 1, as a spreadsheet shows them. Amounts are compared as text, so the number of decimals
 * matters too.
 */
#include "imports/saldibalans.h"

#include <gtest/gtest.h>

#include "testing/workbook.h"

namespace korvanta::imports {
namespace {

using xlsx::Cell;
using Rows = std::vector<std::vector<Cell>>;

// Shorthands for the tables below: t makes a text cell, n a numeric one and e is the empty cell.
Cell t(const char* s) { return Cell{std::string(s)}; }
Cell n(double d) { return Cell{d}; }
const Cell e{xlsx::Empty{}};

// Written out in full here, so a change of wording in the reader fails the tests that compare it.
const std::string kNoHeader =
    "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?";

TEST(Saldibalans, ClassifiesHeaders) {
  // The single words "correctie" and "intern" are not enough to classify a column. A text that
  // fits two kinds, such as "vjp correctie balans", counts as Correctie.
  const std::pair<const char*, std::optional<HeaderKind>> cases[] = {
      {"correctie beginbalans", HeaderKind::Correctie}, {"correctie balans", HeaderKind::Correctie},
      {"vjp's", HeaderKind::Vjp},                       {"nog te betalen", HeaderKind::Vjp},
      {"year-end", HeaderKind::Vjp},                    {"jaarrekening 2024", HeaderKind::Jaarrekening},
      {"saldi interne administratie", HeaderKind::Interne}, {"interne balans", HeaderKind::Interne},
      {"correctie", std::nullopt},                      {"intern", std::nullopt},
      {"vjp correctie balans", HeaderKind::Correctie},  {"", std::nullopt}};
  for (const auto& [text, kind] : cases) EXPECT_EQ(classify_header(text), kind) << text;
}

TEST(Saldibalans, ParsesAccountCells) {
  using P = std::optional<std::pair<std::string, std::string>>;
  // Codes of four and eight digits pass, those of one and nine do not, and a code without a name
  // is no account. The code stays text, so "0100" keeps its leading zero, and white space around
  // the name is dropped.
  const std::pair<const char*, P> cases[] = {
      {"1000 Kas", P{{"1000", "Kas"}}},
      {"  8000   Omzet hoog ", P{{"8000", "Omzet hoog"}}},
      {"0100\tVaste activa", P{{"0100", "Vaste activa"}}},
      {"99999999 Tussenrekening", P{{"99999999", "Tussenrekening"}}},
      {"1000\u00a0Kas", P{{"1000", "Kas"}}},  // no-break space is white space too
      {"1000", std::nullopt},
      {"1 Kas", std::nullopt},
      {"123456789 Bank", std::nullopt},
      {"1000A Kas", std::nullopt},
      {"1000   ", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_account_cell(text), want) << text;
}

TEST(Saldibalans, ParsesAmounts) {
  // Numeric cells are rounded to two decimals with halves away from zero: 0.125 gives "0.13" and
  // -0.125 gives "-0.13", while -0.001 gives "0.00" without a minus sign. Text keeps the decimals
  // it has, so "12,5" becomes "12.5". Where both separators occur the last one is the decimal
  // mark; a lone dot is one too, so "1.234" is not read as a thousand. Currency signs, brackets,
  // dates, errors and booleans give no amount.
  const std::pair<Cell, std::optional<std::string>> cases[] = {
      {n(1234.5), "1234.50"},      {n(1500), "1500.00"},          {n(0.125), "0.13"},
      {n(-0.125), "-0.13"},        {n(-0.001), "0.00"},           {n(1e40), std::nullopt},
      {t("1.234,56"), "1234.56"},  {t("1,234.56"), "1234.56"},    {t("12,5"), "12.5"},
      {t(" 1 234,50 "), "1234.50"}, {t("1.234"), "1.234"},         {t("-75.00"), "-75.00"},
      {t("12.50"), "12.50"},       {t("\u20ac 12,50"), std::nullopt}, {t("n.v.t."), std::nullopt},
      {t(""), std::nullopt},       {t("-"), std::nullopt},        {t("(12)"), std::nullopt},
      {t("1_000"), std::nullopt},  {Cell{xlsx::DateTime{45000}}, std::nullopt}, {Cell{xlsx::Error{"#N/A"}}, std::nullopt},
      {Cell{true}, std::nullopt},  {e, std::nullopt}};
  for (const auto& [cell, want] : cases) {
    // Names the cell in a failure message, as the cases share one loop.
    SCOPED_TRACE(cell_text(cell).value_or("(no text)"));
    EXPECT_EQ(parse_amount(&cell), want);
  }
  // A null pointer is a valid argument and gives no amount, just like an empty cell.
  EXPECT_EQ(parse_amount(nullptr), std::nullopt);
}

TEST(Saldibalans, TakesTheFiscalYearFromTheFirstEightRows) {
  // A year inside a hyphenated date is not taken, but one beside a bracket or an en dash is, and
  // of two years the first wins. 1989 and 2101 both fall outside the accepted range. A plain
  // number such as 2022 counts, a date cell does not, and the case with eight empty rows puts 2024
  // in row nine, one too late.
  const std::pair<Rows, std::optional<std::int32_t>> cases[] = {
      {{{e}, {t("Saldibalans boekjaar 2024")}}, 2024},
      {{{t("Brugstaat (2023)")}}, 2023},
      {{{t("31-12-2024")}}, std::nullopt},
      {{{t("1989 en 2101")}}, std::nullopt},
      {{{n(2022)}}, 2022},
      {{{Cell{xlsx::DateTime{45000}}}}, std::nullopt},
      {{{e}, {e}, {e}, {e}, {e}, {e}, {e}, {e}, {t("2024")}}, std::nullopt},
      {{{t("2019\u20032020")}}, 2019}};
  for (const auto& [rows, year] : cases) {
    // Header and accounts below, so that the reading succeeds.
    Rows sheet = rows;
    sheet.push_back({t("Rekening"), t("Correctie beginbalans")});
    sheet.push_back({t("1000 Kas"), n(5)});
    sheet.push_back({t("1100 Bank"), n(6)});
    auto parsed = analyse_sheet(sheet);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->fiscal_year, year) << cell_text(rows.back().front()).value_or("");
  }
}

TEST(Saldibalans, FindsTwoRowHeaders) {
  // "Correctie" becomes a correction column only once "beginbalans" from the row below is joined
  // to it. "Vjp correctie" comes after "VJP's", so column 3 stays the accruals column. "Tussenkop"
  // holds no account and is skipped, yet the next account still reports its own sheet row, 8.
  const Rows rows = {
      {t("Brugstaat 2024")},
      {e},
      {e},
      {t("Rekening"), t("Saldi interne administratie"), t("Correctie"), t("VJP's"), t("Vjp correctie"), t("Jaarrekening")},
      {e, e, t("beginbalans")},
      {t("1000 Kas"), n(100), n(-5), t("1.234,56"), e, n(95)},
      {t("Tussenkop"), n(1)},
      {t("1100 Bank"), t("n.v.t."), e, e, e, e},
  };
  auto parsed = analyse_sheet(rows);
  ASSERT_TRUE(parsed) << parsed.error();
  // The last 3 is the upper header row counted from 0, which is row 4 of the sheet.
  EXPECT_EQ(parsed->columns, (ColumnMapping{0, 1, 2, 3, 5, 3}));
  ASSERT_EQ(parsed->rows.size(), 2u);
  EXPECT_EQ(parsed->rows[0], (AccountRow{6, "1000", "Kas", "100.00", "-5.00", "1234.56", "95.00"}));
  // Text that is no amount, here "n.v.t.", leaves the field empty and raises no warning.
  EXPECT_EQ(parsed->rows[1], (AccountRow{8, "1100", "Bank", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(parsed->warnings.empty());
}

TEST(Saldibalans, ReadsTheRowBelowAOneRowHeaderAsData) {
  const Rows rows = {
      {t("Rekening"), t("Correctie beginbalans")},
      {t("1000 Kas"), n(10)},
      {t("1100 Bank"), n(20)},
  };
  auto parsed = analyse_sheet(rows);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->rows.size(), 2u);
  // Row 2 has to come back as an account: joining it to the header would lose 1000 Kas.
  EXPECT_EQ(parsed->rows[0].source_row, 2u);
  EXPECT_EQ(parsed->rows[0].correctie_begin, "10.00");
}

TEST(Saldibalans, Failures) {
  // In the last case the header is found, but "1000" and "Kas" stand in separate rows and neither
  // is an account cell, which gives a message of its own.
  const std::pair<Rows, std::string> cases[] = {
      {{}, kNoHeader},
      // a bare "Correctie" over "beginbalans" with nothing else in the upper row
      {{{t("Correctie")}, {t("beginbalans")}, {t("1000 Kas")}, {t("1100 Bank")}}, kNoHeader},
      // a candidate without a correction or accruals column is passed over
      {{{t("Jaarrekening"), t("Interne saldi")}, {t("1000 Kas")}, {t("1100 Bank")}}, kNoHeader},
      {{{t("VJP's")}, {t("1000")}, {t("Kas")}}, "geen kolom met rekeningnummers gevonden"},
  };
  for (const auto& [rows, text] : cases) {
    auto parsed = analyse_sheet(rows);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), text);
  }
  // Twenty empty rows put the header at index 20, one past the last index searched; removing one
  // of them below brings it back to 19.
  Rows late(20, std::vector<Cell>{e});
  late.push_back({t("Rekening"), t("VJP's")});
  late.push_back({t("1000 Kas"), n(1)});
  late.push_back({t("1100 Bank"), n(1)});
  auto parsed = analyse_sheet(late);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), kNoHeader);
  late.erase(late.begin());  // the header now in row 19, the last one looked at
  EXPECT_TRUE(analyse_sheet(late));
}

TEST(Saldibalans, UsesALoneAccountCellWithAWarning) {
  // One account cell is enough for a result, but it adds a warning. Two of them, as in
  // FindsTwoRowHeaders, give none.
  auto parsed = analyse_sheet({{t("Rekening"), t("VJP's")}, {t("1000 Kas"), n(1)}});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->rows.size(), 1u);
  EXPECT_EQ(parsed->warnings,
            std::vector<std::string>{"kolom met rekeningnummers had ≤ 1 match — onzekere detectie"});
}

TEST(Saldibalans, ReadsAWorkbook) {
  // The cells start in column C, so column 0 of the result is C, while the rows keep their sheet
  // numbers. The date in D7 must not turn into an amount. The patch at the end writes 3 as the
  // stored result of the formula in E7, and the "3.00" expected below comes from that.
  auto bytes = testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Brugstaat"
ws["C1"] = "Saldibalans boekjaar 2024"
ws["C2"] = datetime.datetime(2023, 12, 31)
ws["C4"] = "Rekening"; ws["D4"] = "Correctie"; ws["E4"] = "Nog te betalen"; ws["F4"] = "Jaarrekening"
ws["D5"] = "beginbalans"
ws["C6"] = "1000 Kas"; ws["D6"] = 1500; ws["E6"] = "1.234,56"; ws["F6"] = 1234.5
ws["C7"] = "0100 Vaste activa"; ws["D7"] = datetime.datetime(2024, 1, 1); ws["E7"] = "=1+2"
wb.create_sheet("Leeg")
wb.save(out)
to_shared_strings(out)
patch(out, {"xl/worksheets/sheet1.xml": lambda t: t.replace("<f>1+2</f><v></v>", "<f>1+2</f><v>3</v>")})
)PY");
  auto parsed = read_workbook(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->fiscal_year, 2024);
  EXPECT_EQ(parsed->columns, (ColumnMapping{0, std::nullopt, 1, 2, 3, 3}));  // counted from C
  ASSERT_EQ(parsed->rows.size(), 2u);
  EXPECT_EQ(parsed->rows[0], (AccountRow{6, "1000", "Kas", std::nullopt, "1500.00", "1234.56", "1234.50"}));
  EXPECT_EQ(parsed->rows[1], (AccountRow{7, "0100", "Vaste activa", std::nullopt, std::nullopt, "3.00", std::nullopt}));

  // The empty sheet first: only the first sheet is read.
  auto swapped = testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
wb.active.title = "Leeg"
ws = wb.create_sheet("Brugstaat")
ws["A1"] = "Rekening"; ws["B1"] = "VJP's"; ws["A2"] = "1000 Kas"; ws["A3"] = "1100 Bank"
wb.save(out)
)PY");
  auto failed = read_workbook(swapped);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kNoHeader);
}

TEST(Saldibalans, RefusesWhatDoesNotOpen) {
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0'), 512);
  for (const std::string& bytes : {std::string(), ole}) {
    auto parsed = read_workbook(bytes);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with("kan xlsx niet openen: ")) << parsed.error();
  }
  // A bomb in the sheet itself (read after opening) is refused with the same text.
  auto bomb = testing::build_workbook(R"PY(
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(out)
patch(out, {"xl/worksheets/sheet1.xml": lambda t: t.replace("</worksheet>", " " * (65 << 20) + "</worksheet>")})
)PY");
  // 65 << 20 is 65 MiB of spaces, which compress to very little, so the small archive unpacks to a
  // huge sheet part.
  auto parsed = read_workbook(bomb);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().starts_with("kan xlsx niet openen: ")) << parsed.error();
}

}  // namespace
}  // namespace korvanta::imports
