/*
 * Renders documents through render_report_document, writes the PDF to a temporary directory and
 * reads it back with command line tools such as qpdf and pdfinfo, which have to be installed.
 * Small builders make the JSON of sections, accounts, groups and figures; full_document combines
 * them into a document that fills every chapter, and other tests replace parts of it or start from
 * a sparse one. Two tests go without a rendered file: one reads the drawing operations of a
 * PdfLayout, which also show the font, and one checks the Content-Disposition value.
 */
#include "pdf/annual_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>


#include "pdf/pdf_reading_test.h"
#include "testing/temp_dir.h"

namespace korvanta::pdf {
namespace {

using nlohmann::ordered_json;
using namespace test_reading;

// Figures are passed as texts, since the renderer reads a JSON number as zero. Leaving out
// `accounts` gives an empty list, which keeps a section out of the notes even with `show_detail`
// set.
ordered_json section(const char* label, bool show_detail, bool calculated, const char* current,
                     const char* previous, ordered_json accounts = ordered_json::array()) {
  return {{"label", label},           {"show_detail", show_detail}, {"calculated", calculated},
          {"current_total", current}, {"previous_total", previous}, {"accounts", accounts}};
}

ordered_json account(const char* id, const char* description, const char* current,
                     const char* previous) {
  return {{"account_id", id}, {"description", description}, {"current", current}, {"previous", previous}};
}

// The totals are independent of the sections, so a test can tell a total that is read from one
// that is summed.
ordered_json group(ordered_json sections, const char* current, const char* previous) {
  return {{"sections", sections}, {"total_current", current}, {"total_previous", previous}};
}

ordered_json figure(const char* current, const char* previous) {
  return {{"current", current}, {"previous", previous}};
}

// A company with a city and a legal form, every chapter filled.
ordered_json full_document() {
  // The four sections cover the cases the renderer tells apart: shown with accounts, not shown,
  // calculated, and shown without accounts. Only the first may reach the notes, while all but the
  // calculated one get a balance row. The previous total is negative with three decimals, which
  // exercises sign, thousands and cutting at once.
  ordered_json assets = group(
      {section("Materiële vaste activa", true, false, "8466.67", "13512.5",
               {account("0100", "Inventaris", "8466.67", "13512.50")}),
       section("Liquide middelen", false, false, "11533.33", "0",
               {account("1100", "Bank", "11533.33", "0")}),
       section("Totaal vaste activa", true, true, "20000", "13512.50",
               {account("0999", "Berekend", "1", "1")}),
       section("Voorraden", true, false, "0", "0")},
      "20000", "-1234567.891");
  // Several values sit on an edge: 999.999 has to be cut, -0.004 is negative but below a cent, and
  // one note holds blanks only. The `additions` of 1000 are not read by the renderer, which
  // derives the movement from the book values. Depreciation is negative, as the schedule subtracts
  // it.
  return {
      {"company_name", "Bakkerij Zoë"},
      {"company_city", "Utrecht"},
      {"legal_form", "Eenmanszaak"},
      {"company_size", "groot"},
      {"balance", {{"assets", assets}, {"liabilities", group(ordered_json::array(), "0", "0")}}},
      {"profit_loss",
       {{"revenue", group({section("Netto-omzet", true, false, "-50000", "999.999",
                                   {account("8000", "Omzet brood", "-50000", "999.999")})},
                          "-50000", "999.999")},
        {"cost_of_sales", group({section("Inkopen", true, false, "12000", "0",
                                         {account("7000", "Inkoop meel", "12000", "0")})},
                                "12000", "0")},
        {"expenses", group(ordered_json::array(), "0", "0")},
        {"financial", group(ordered_json::array(), "0", "0")},
        {"gross_margin", figure("38000", "999.99")},
        {"operating_result", figure("38000.5", "0")},
        {"result_before_tax", figure("37000", "-0.004")}}},
      {"texts",
       {{"business_activity", "Ambachtelijke bakkerij.\n\nVerkoop vanaf € 2 per brood."},
        {"valuation_principles", " \n\t "},
        {"result_principles", ""},
        {"off_balance_obligations", "Huurcontract tot 2030."},
        {"profit_destination", "Het resultaat gaat naar het eigen vermogen."},
        {"continuity_statement", "Er is geen twijfel over de continuïteit."}}},
      {"fixed_assets",
       {{"categories",
         {{{"name", "Inventaris"},
           {"opening_cost", "17000.00"},
           {"opening_depreciation", "-3487.50"},
           {"opening_book_value", "13512.50"},
           {"additions", "1000"},
           {"depreciation_this_year", "-3014.58"},
           {"closing_cost", "13000"},
           {"closing_depreciation", "-4533.33"},
           {"closing_book_value", "8466.67"},
           {"depreciation_pct", "25"}}}}}},
      {"stakeholders",
       {{{"name", "J. de Vries"},
         {"capital_mutation",
          {{"opening_balance", "1000"},
           {"withdrawals", "-200"},
           {"deposits", "300"},
           {"interest", "0"},
           {"share_of_result", "50.00"},
           {"closing_balance", "1150"}}}}}},
  };
}

// One rendered report with all that the tools read from it. It keeps the directory next to the
// texts because some tests open the file again after rendering.
struct ReportFile {
  korvanta::testing::TempDir dir;
  std::string file;
  std::vector<std::string> pages;  // pdftotext -layout, one text per page
  std::vector<std::vector<Word>> words;
  std::string info;
};

const YearDays kCalendar2024{*core::Date::from_ymd(2024, 1, 1),
                             *core::Date::from_ymd(2024, 12, 31)};

// The fiscal year is fixed at 2024 whatever the days are, so a test with other days shows which
// texts follow the days. The result is never null.
std::unique_ptr<ReportFile> render_report(const std::string& document, const char* company = "A",
                                          const YearDays& days = kCalendar2024) {
  auto r = std::make_unique<ReportFile>();
  auto pdf = render_report_document(document, company, 2024, days, "05-03-2025");
  // EXPECT is used because ASSERT needs a function returning void. On failure the early return
  // below hands back a report without pages or file name, which the callers catch by their own
  // checks before they index a page.
  EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error().text());
  if (!pdf) return r;
  EXPECT_EQ(pdf->file_name, std::string("jaarrekening-2024-") + company + ".pdf");
  r->file = r->dir.file("report.pdf");
  korvanta::testing::write_file(r->file, pdf->bytes);
  run("qpdf --check '" + r->file + "' > /dev/null");
  r->pages = page_texts(r->file);
  r->words = page_words(r->file);
  r->info = run("pdfinfo '" + r->file + "'");
  return r;
}

// A line of the page holding every piece in order, blanks of any length between them.
bool has_line(const std::string& page, std::vector<std::string> pieces) {
  std::string pattern;
  for (const auto& p : pieces) {
    if (!pattern.empty()) pattern += " +";
    // Escapes the characters special to a regex, so that (200,00) and 8.466,67 are matched as
    // written. In the replacement $& stands for the matched character.
    pattern += std::regex_replace(p, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  }
  // The line has to consist of the pieces alone: {"Afschrijvingen", "(3.014,58)"} does not match a
  // line that starts with Afschrijvingen per 1 januari.
  return std::regex_search(page, std::regex("(^|\\n) *" + pattern + " *(\\n|$)"));
}

TEST(AnnualReportPdf, WritesEveryChapterOfAFullDocument) {
  auto r = render_report(full_document().dump());
  // Six pages are always written; the asset schedule, the capital mutations, the obligations and
  // the other information add one each. The assertion stops the test before p[9] could be read out
  // of range.
  ASSERT_EQ(r->pages.size(), 10u);
  for (std::size_t i = 0; i < r->pages.size(); ++i) {
    EXPECT_TRUE(has_line(r->pages[i], {"Bakkerij Zoë — Utrecht — Jaarrekening 2024"})) << i;
    EXPECT_NE(r->pages[i].find("Pagina " + std::to_string(i + 1)), std::string::npos) << i;
  }
  const auto& p = r->pages;
  EXPECT_TRUE(has_line(p[1], {"Balans per 31 december 2024"}));
  EXPECT_TRUE(has_line(p[1], {"2024", "2023"}));
  EXPECT_TRUE(has_line(p[1], {"Materiële vaste activa", "8.466,67", "13.512,50"}));
  EXPECT_TRUE(has_line(p[1], {"Liquide middelen", "11.533,33", "-"}));
  // -1234567.891 loses its third decimal, gets dots between the thousands and parentheses for the
  // minus sign.
  EXPECT_TRUE(has_line(p[1], {"Totaal activa", "20.000,00", "(1.234.567,89)"}));
  // A calculated section's formula is not evaluated: it gets no row.
  EXPECT_EQ(p[1].find("Totaal vaste activa"), std::string::npos) << p[1];
  EXPECT_TRUE(has_line(p[1], {"Totaal passiva", "-", "-"}));
  EXPECT_TRUE(has_line(p[2], {"Winst- en verliesrekening over 2024"}));
  EXPECT_TRUE(has_line(p[2], {"Netto-omzet", "(50.000,00)", "999,99"}));  // cut, not rounded
  EXPECT_TRUE(has_line(p[2], {"Bruto-marge", "38.000,00", "999,99"}));
  EXPECT_TRUE(has_line(p[2], {"Bedrijfsresultaat", "38.000,50", "-"}));
  EXPECT_TRUE(has_line(p[2], {"Som der bedrijfsopbrengsten", "(50.000,00)", "999,99"}));
  EXPECT_TRUE(has_line(p[2], {"Som van de financiele baten en lasten", "-", "-"}));
  // -0.004 is cut to 0,00 but is not zero, so it gets the parentheses and not the dash.
  EXPECT_TRUE(has_line(p[2], {"Resultaat voor belastingen", "37.000,00", "(0,00)"}));
  EXPECT_TRUE(has_line(p[3], {"Algemene toelichting"}));
  EXPECT_TRUE(has_line(p[3], {"Ambachtelijke bakkerij."}));
  EXPECT_TRUE(has_line(p[3], {"Verkoop vanaf € 2 per brood."}));
  // Blank notes show a dash under their subheading.
  EXPECT_EQ(std::regex_search(p[3], std::regex("Grondslagen van waardering\\n+ *—\\n")), true) << p[3];
  EXPECT_EQ(std::regex_search(p[3], std::regex("resultaatbepaling\\n+ *—\\n")), true) << p[3];

  // The notes list shown, uncalculated sections with account lines only.
  EXPECT_TRUE(has_line(p[4], {"Toelichting op de balans per 31 december 2024"}));
  EXPECT_TRUE(has_line(p[4], {"0100", "Inventaris", "8.466,67", "13.512,50"}));
  EXPECT_TRUE(has_line(p[4], {"Totaal Materiële vaste activa", "8.466,67", "13.512,50"}));
  // Bank and Liquide belong to a section that is not shown, Berekend to a calculated one, and
  // Voorraden has no accounts.
  for (const char* absent : {"Bank", "Berekend", "Voorraden", "Liquide"})
    EXPECT_EQ(p[4].find(absent), std::string::npos) << absent;

  EXPECT_TRUE(has_line(p[5], {"Mutatie-overzicht materiele vaste activa"}));
  EXPECT_TRUE(has_line(p[5], {"Boekwaarde per 1 januari", "13.512,50"}));
  // Closing minus opening book value minus the year's depreciation: the schedule adds up.
  EXPECT_TRUE(has_line(p[5], {"(Des)investeringen/correcties", "(2.031,25)"}));
  EXPECT_TRUE(has_line(p[5], {"Afschrijvingen", "(3.014,58)"}));
  EXPECT_TRUE(has_line(p[5], {"Boekwaarde per 31 december", "8.466,67"}));
  EXPECT_TRUE(has_line(p[5], {"Afschrijvingspercentage", "25%"}));

  EXPECT_TRUE(has_line(p[6], {"Kapitaal-mutaties per belanghebbende"}));
  EXPECT_TRUE(has_line(p[6], {"J. de Vries"}));
  EXPECT_TRUE(has_line(p[6], {"Af: opnamen", "(200,00)"}));
  EXPECT_TRUE(has_line(p[6], {"Bij: rentevergoeding over boekjaar", "-"}));
  EXPECT_TRUE(has_line(p[6], {"Stand per 31 december", "1.150,00"}));

  EXPECT_TRUE(has_line(p[7], {"Niet in de balans opgenomen verplichtingen"}));
  EXPECT_TRUE(has_line(p[7], {"Huurcontract tot 2030."}));
  EXPECT_TRUE(has_line(p[8], {"Toelichting op de winst- en verliesrekening over 2024"}));
  EXPECT_TRUE(has_line(p[8], {"8000", "Omzet brood", "(50.000,00)", "999,99"}));
  EXPECT_TRUE(has_line(p[8], {"7000", "Inkoop meel", "12.000,00", "-"}));
  EXPECT_TRUE(has_line(p[9], {"Overige gegevens"}));
  EXPECT_TRUE(has_line(p[9], {"Bestemming van het resultaat"}));
  // Shown because the size is groot; the destination of the result above needs no size.
  EXPECT_TRUE(has_line(p[9], {"Continuïteitsverklaring"}));
  EXPECT_TRUE(has_line(p[9], {"Er is geen twijfel over de continuïteit."}));

  // The cover: name, city, legal form, year line and date at their heights.
  const auto& cover = r->words[0];
  // From 280 at the top, 40 down is 240; then steps of 10, 8, 20 and 12 give 230, 222, 202 and
  // 190.
  EXPECT_NE(word_at(cover, "Bakkerij", 20, 240, 22), nullptr);
  EXPECT_NE(word_at(cover, "Utrecht", 20, 230, 14), nullptr);
  EXPECT_NE(word_at(cover, "Eenmanszaak", 20, 222, 12), nullptr);
  EXPECT_NE(word_at(cover, "Jaarrekening", 20, 202, 18), nullptr);
  EXPECT_NE(word_at(cover, "Gegenereerd", 20, 190, 10), nullptr);
  EXPECT_TRUE(has_line(p[0], {"Gegenereerd op 05-03-2025"}));

  // Document information and page boxes.
  EXPECT_NE(r->info.find("Title:           Jaarrekening 2024 — Bakkerij Zoë\n"), std::string::npos)
      << r->info;
  const std::string bytes = korvanta::testing::read_file(r->file);
  // Each page must carry each box in A4 size, hence as many matches as pages.
  for (const char* box : {"MediaBox", "CropBox", "TrimBox"})
    EXPECT_EQ(a4_boxes(bytes, box), static_cast<std::ptrdiff_t>(r->pages.size())) << box;
  // The `no` after the encoding is the embedding column of pdffonts: both are standard fonts that
  // the file only names.
  const std::string fonts = run("pdffonts '" + r->file + "'");
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\nHelvetica +Type 1 +WinAnsi +no )"))) << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\nHelvetica-Bold +Type 1 +WinAnsi +no )")))
      << fonts;
}

// A year from July to June is drawn up on its own first and last day.
TEST(AnnualReportPdf, NamesTheDaysOfTheCompanysOwnYear) {
  auto r = render_report(full_document().dump(), "A",
                         {*core::Date::from_ymd(2026, 7, 1), *core::Date::from_ymd(2027, 6, 30)});
  ASSERT_EQ(r->pages.size(), 10u);
  const auto& p = r->pages;
  EXPECT_TRUE(has_line(p[1], {"Balans per 30 juni 2027"}));
  EXPECT_TRUE(has_line(p[4], {"Toelichting op de balans per 30 juni 2027"}));
  EXPECT_TRUE(has_line(p[5], {"Boekwaarde per 1 juli", "13.512,50"}));
  EXPECT_TRUE(has_line(p[5], {"Boekwaarde per 30 juni", "8.466,67"}));
  EXPECT_TRUE(has_line(p[6], {"Stand per 1 juli", "1.000,00"}));
  EXPECT_TRUE(has_line(p[6], {"Stand per 30 juni", "1.150,00"}));
  // No text of the document names these months, so a hit would come from a heading or row label
  // that assumes a calendar year.
  for (const auto& page : p) {
    EXPECT_EQ(page.find("december"), std::string::npos) << page;
    EXPECT_EQ(page.find("januari"), std::string::npos) << page;
  }
}

TEST(AnnualReportPdf, LeavesOutWhatASparseDocumentLacks) {
  struct Case {
    const char* name;
    ordered_json doc;
    bool other_information;
  };
  // Members are missing, blank or of the wrong type: `sections` is a text, the total is a number,
  // `stakeholders` is an object. Each has to read as absent, and none may stop the rendering.
  ordered_json sparse = {
      {"company_name", 12},  // not a text: the company id stands in
      {"balance", {{"assets", {{"sections", "geen lijst"}, {"total_current", 5}}}}},
      {"texts",
       {{"off_balance_obligations", "  \n "},
        {"profit_destination", "\t"},
        {"continuity_statement", "Wordt niet getoond bij een kleine onderneming."}}},
      {"fixed_assets", {{"categories", ordered_json::array()}}},
      {"stakeholders", ordered_json::object()},
  };
  ordered_json capital_size = sparse;
  capital_size["company_size"] = "Groot";
  ordered_json medium = sparse;
  medium["company_size"] = "middelgroot";
  const Case cases[] = {{"klein by default", sparse, false},
                        {"a capital letter is not groot", capital_size, false},
                        {"middelgroot shows the statement", medium, true}};
  for (const auto& c : cases) {
    auto r = render_report(c.doc.dump(), "Q");
    ASSERT_EQ(r->pages.size(), c.other_information ? 7u : 6u) << c.name;
    const auto& p = r->pages;
    // Without a city its part and one dash drop out of the page header.
    EXPECT_TRUE(has_line(p[0], {"Q — Jaarrekening 2024"})) << c.name;
    EXPECT_NE(word_at(r->words[0], "Q", 20, 240, 22), nullptr) << c.name;
    // With neither city nor legal form the steps are 240 - 10 - 12 = 218 for the year line and 218
    // - 12 = 206 for the date.
    EXPECT_NE(word_at(r->words[0], "Jaarrekening", 20, 218, 18), nullptr) << c.name;
    EXPECT_NE(word_at(r->words[0], "Gegenereerd", 20, 206, 10), nullptr) << c.name;
    // The total of 5 is a JSON number and therefore reads as zero.
    EXPECT_TRUE(has_line(p[1], {"Totaal activa", "-", "-"})) << c.name;
    EXPECT_TRUE(has_line(p[2], {"Resultaat voor belastingen", "-", "-"})) << c.name;
    EXPECT_TRUE(has_line(p[5], {"Toelichting op de winst- en verliesrekening over 2024"})) << c.name;
    const std::string all = [&] {
      std::string s;
      for (const auto& page : p) s += page;
      return s;
    }();
    // Each of these belongs to a chapter or part whose data is absent in all three documents,
    // unlike the continuity statement, which depends on the size.
    for (const char* absent : {"Mutatie-overzicht", "Kapitaal-mutaties", "Niet in de balans",
                               "Bestemming van het resultaat"})
      EXPECT_EQ(all.find(absent), std::string::npos) << c.name << ": " << absent;
    EXPECT_EQ(all.find("Overige gegevens") != std::string::npos, c.other_information) << c.name;
    EXPECT_EQ(all.find("Continuïteitsverklaring") != std::string::npos, c.other_information)
        << c.name;
  }
  // Text that is no JSON at all still yields the chapters that are always written.
  auto r = render_report("niet json", "Q");
  EXPECT_EQ(r->pages.size(), 6u);
}

// Rows and notes of one group, read from the drawing operations (fonts are not in the text).
TEST(AnnualReportPdf, GroupRowsAndNotesFollowTheSectionFlags) {
  // The totals 18 and 9 differ from the sums of the printed rows, 11 and 6, so the expected total
  // row proves that the total is read and not added up.
  ordered_json g = group({section("Omzet", true, false, "10", "5", {account("8000", "Verkoop", "10", "5")}),
                          section("Brutowinst", true, true, "7", "3", {account("8001", "X", "1", "1")}),
                          section("Overig", false, false, "1", "1", {account("8002", "Y", "1", "1")}),
                          section("Leeg", true, false, "0", "0")},
                         "18", "9");
  // The constructor already draws the page header and number, which is why both expected lists
  // begin with kop and Pagina 1.
  PdfLayout l("doc", "kop");
  // The function takes a plain json, so the ordered one is passed on through its text.
  write_group(l, nlohmann::json::parse(g.dump()), "Totaal");
  std::vector<std::pair<std::string, Font>> written;
  for (const auto& op : l.ops)
    if (const auto* t = std::get_if<TextOp>(&op)) written.emplace_back(t->text, t->font);
  // The calculated section has no row: its formula is not evaluated.
  const std::vector<std::pair<std::string, Font>> want_rows = {
      {"kop", Font::Regular},  {"Pagina 1", Font::Regular}, {"Omzet", Font::Regular},
      {"10,00", Font::Regular}, {"5,00", Font::Regular},     {"Overig", Font::Regular},
      {"1,00", Font::Regular},  {"1,00", Font::Regular},     {"Leeg", Font::Regular},
      {"-", Font::Regular},     {"-", Font::Regular},         {"Totaal", Font::Bold},
      {"18,00", Font::Bold},    {"9,00", Font::Bold}};
  EXPECT_EQ(written, want_rows);
  // Three rows of 5, then 1 + 4 around the rule, the total row of 5 and 2 after it.
  EXPECT_FLOAT_EQ(l.y, 280 - 3 * 5 - 1 - 4 - 5 - 2);

  PdfLayout notes("doc", "kop");
  write_section_tree(notes, nlohmann::json::parse(g.dump()));
  written.clear();
  for (const auto& op : notes.ops)
    if (const auto* t = std::get_if<TextOp>(&op)) written.emplace_back(t->text, t->font);
  const std::vector<std::pair<std::string, Font>> want_notes = {
      {"kop", Font::Regular},   {"Pagina 1", Font::Regular},  {"Omzet", Font::Bold},
      {"8000  Verkoop", Font::Regular}, {"10,00", Font::Regular}, {"5,00", Font::Regular},
      {"Totaal Omzet", Font::Bold},     {"10,00", Font::Bold},    {"5,00", Font::Bold}};
  // Only Omzet passes: Brutowinst is calculated, Overig is not shown and Leeg has no accounts.
  EXPECT_EQ(written, want_notes);
}

// No text is too long to be written: a word longer than the writer's longest string is shown
// whole, in pieces that follow each other, and an overlong title is cut to that length.
TEST(AnnualReportPdf, WritesTextsOfAnyLength) {
  // The closing y marks the end of the word, so a match proves that the last piece was written
  // too.
  const std::string word = std::string(70000, 'x') + "y";
  ordered_json doc = full_document();
  doc["company_name"] = std::string(70000, 'N');
  doc["texts"]["business_activity"] = "Zie " + word + " einde";
  auto r = render_report(doc.dump());
  ASSERT_FALSE(r->file.empty());
  ASSERT_EQ(r->pages.size(), 10u);
  EXPECT_TRUE(has_line(r->pages[3], {"Zie"})) << r->pages[3];
  EXPECT_TRUE(has_line(r->pages[3], {"einde"})) << r->pages[3];
  // The page runs out before the word does, so the content itself is read: pieces joined.
  std::string shown = korvanta::testing::read_file(r->file);
  // Removes the end of one shown string together with the start of the next, six characters, until
  // the pieces form one string again.
  for (std::size_t at; (at = shown.find(") Tj\n(")) != std::string::npos;) shown.erase(at, 6);
  EXPECT_NE(shown.find("(" + word + ") Tj"), std::string::npos);
  // \227 is the octal escape of the em dash in WinAnsi encoding.
  EXPECT_NE(shown.find("(" + std::string(70000, 'N') + " \\227 Utrecht \\227 Jaarrekening 2024) Tj"),
            std::string::npos);
  // The 20 characters before the name and 65515 of the name make 65535, the length the title is
  // cut to.
  EXPECT_NE(r->info.find("Title:           Jaarrekening 2024 — " + std::string(65515, 'N') + "\n"),
            std::string::npos);
}

// A quote is dropped, a tab is kept, and a carriage return, a zero byte and 0x7F each lose the
// whole name. The zero byte needs the explicit length, as a string built from the bare literal
// would end there.
TEST(AnnualReportPdf, InlineDispositionNamesOnlyASafeFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"jaarrekening-2024-default.pdf", "inline; filename=\"jaarrekening-2024-default.pdf\""},
      {"jaarrekening-2024-a\"b.pdf", "inline; filename=\"jaarrekening-2024-ab.pdf\""},
      {"jaarrekening-2024-a\tb.pdf", "inline; filename=\"jaarrekening-2024-a\tb.pdf\""},
      {"jaarrekening-2024-a\rb.pdf", "inline"},
      {std::string("jaarrekening-2024-a\0b.pdf", 26), "inline"},
      {"jaarrekening-2024-a\x7F.pdf", "inline"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(inline_disposition(name), want) << name;
}

}  // namespace
}  // namespace korvanta::pdf
