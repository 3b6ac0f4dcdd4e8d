// The annual report PDF over real HTTP on a real database file: the figures of the data
// document laid out in their chapters, read back by poppler's tools, the file's structure and
// boxes, and the download name of an awkward company id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"
#include "pdf/layout.h"
#include "pdf/pdf_reading_test.h"
#include "testing/temp_dir.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using pdf::test_reading::run;
using testing::Caller;

// The suite seeds company A with bookings in two years, so a report over 2024 has figures in both
// its current and its comparison column. GoogleTest builds a new fixture object for each test,
// which gives every test its own server_ and seed data.
class AnnualReportPdfRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Koffiebranderij Zoë");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    reader_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
    // The city shows up in the header line that the layout test looks for on each page, between
    // the company name and the report title.
    server_.exec("UPDATE companies SET city = 'Utrecht' WHERE id = 'A'");
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', 'MEM', "
        "'Memoriaal', 'Memorial')");
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '1000', 'Bank', 'Balance'), ('A', '0500', 'Kapitaal', 'Balance'), "
        "('A', '8000', 'Omzet koffie', 'ProfitLoss'), ('A', '4000', 'Huur', 'ProfitLoss')");
    // The only 2023 booking. It supplies the comparison column: 1.500,00 for the bank on the
    // assets side and the same for the capital on the liabilities side.
    book(1, 2023, {{"1000", "Debit", "1500.00"}, {"0500", "Credit", "1500.00"}});
    // Balance sections show the year's own movements: 2024 has no opening booking.
    book(2, 2024, {{"1000", "Debit", "1234567.89"}, {"8000", "Credit", "1234567.89"}});
    // With booking 2 this leaves the bank at 1234567.89 - 2500.10 = 1232067.79. Revenue less rent
    // gives the same number, so the year's result closes the balance sheet without any movement on
    // the capital account.
    book(3, 2024, {{"4000", "Debit", "2500.10"}, {"1000", "Credit", "2500.10"}});
    section("balance_assets", "Liquide middelen", "1000");
    section("balance_liabilities", "Eigen vermogen", "0500");
    section("pl_revenue", "Netto-omzet", "8000");
    section("pl_expenses", "Huisvestingskosten", "4000");
    server_.exec(
        "INSERT INTO annual_report_texts (company_id, key, value) VALUES ('A', 'legal_form', "
        "'Eenmanszaak'), ('A', 'profit_destination', 'Naar het eigen vermogen.')");
  }

  struct Line {
    const char *account, *side, *amount;
  };
  // Writes one booking on 30 June of the year, in period 6. No contra line is added here, so the
  // caller must pass lines whose debits and credits balance, and an id not yet used.
  void book(int id, int year, std::vector<Line> lines) {
    testing::SeedBooking b{.company = "A",
                           .id = id,
                           .journal = "MEM",
                           .date = std::to_string(year) + "-06-30",
                           .description = "boeking",
                           .period = 6};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .description = "regel"});
    testing::seed_booking(server_.pool(), b);
  }
  // Creates a section under the given parent and links one account to it. The second statement
  // finds the new row through MAX(id), which holds as long as nothing else inserts a section
  // between the two statements.
  void section(const char* parent, const char* label, const char* account) {
    server_.exec(
        "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) VALUES "
        "('A', ?1, 1, ?2)",
        {parent, label});
    server_.exec(
        "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
        "sort_order) SELECT MAX(id), 'A', ?1, 1 FROM annual_report_sections",
        {account});
  }

  testing::TestServer server_;
  // admin_ belongs to company default and reader_ to A with a read-only role. That role is enough
  // to fetch A's report, while B's is refused to it.
  Caller admin_, reader_;
};

TEST_F(AnnualReportPdfRoute, LaysOutTheCompanysDocument) {
  auto r = server_.get("/api/v1/annual-report/pdf?company_id=A&fiscal_year=2024", reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/pdf");
  EXPECT_EQ(r.get("content-disposition"), "inline; filename=\"jaarrekening-2024-A.pdf\"");

  testing::TempDir dir;
  const auto file = dir.file("report.pdf");
  testing::write_file(file, r.body);
  run("qpdf --check '" + file + "' > /dev/null");
  const std::string info = run("pdfinfo '" + file + "'");
  // The newline in the search string pins the end of the title, and the dash and the ë show that
  // characters outside ASCII survive in the document properties.
  EXPECT_NE(info.find("Title:           Jaarrekening 2024 — Koffiebranderij Zoë\n"),
            std::string::npos)
      << info;
  const std::string fonts = run("pdffonts '" + file + "'");
  // The newline before the name and the spaces after it keep "Helvetica" from matching the
  // "Helvetica-Bold" row. The "no" falls in the column of pdffonts that tells whether a font is
  // embedded.
  for (const char* font : {"Helvetica", "Helvetica-Bold"})
    EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string("\\n") + font +
                                                    R"( +Type 1 +WinAnsi +no )")))
        << fonts;

  const auto pages = pdf::test_reading::page_texts(file);
  // Cover, balance sheet, profit and loss, general notes, balance notes, profit and loss notes,
  // other information.
  ASSERT_EQ(pages.size(), 7u);
  // The boxes are counted in the response bytes, and seven hits for each kind mean one per page.
  for (const char* box : {"MediaBox", "CropBox", "TrimBox"})
    EXPECT_EQ(pdf::test_reading::a4_boxes(r.body, box), 7) << box;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_NE(pages[i].find("Koffiebranderij Zoë — Utrecht — Jaarrekening 2024"),
              std::string::npos);
    // Printed numbers start at 1 while i starts at 0. The newline closes the number, so "Pagina 1"
    // would not match a "Pagina 12".
    EXPECT_TRUE(std::regex_search(pages[i], std::regex("Pagina " + std::to_string(i + 1) + "\\n")))
        << i;
  }
  // Matches a whole line of the extracted text, with spaces allowed at both ends. The pattern is a
  // regular expression: literal dots need escaping, and " +" bridges the gap between columns,
  // whose width depends on the layout.
  auto line = [](const std::string& page, const std::string& pattern) {
    return std::regex_search(page, std::regex("\\n *" + pattern + " *\\n"));
  };
  EXPECT_TRUE(line(pages[0], "Eenmanszaak"));
  // The cover is dated by the server's local clock.
  EXPECT_TRUE(line(pages[0], "Gegenereerd op " + core::format_local(core::now(), "%d-%m-%Y")))
      << pages[0];
  // The current year stands before the previous one, in Dutch notation with dots for thousands and
  // a comma for decimals.
  EXPECT_TRUE(line(pages[1], "Liquide middelen +1\\.232\\.067,79 +1\\.500,00")) << pages[1];
  EXPECT_TRUE(line(pages[1], "Totaal activa +1\\.232\\.067,79 +1\\.500,00")) << pages[1];
  // The year's result stands apart on the liabilities side, which adds up to the assets.
  EXPECT_TRUE(line(pages[1], "Resultaat boekjaar +1\\.232\\.067,79 +-")) << pages[1];
  // 2024 has no movement on the capital, so the total is 0 plus the result of 1.232.067,79. In
  // 2023 it is the 1.500,00 of capital alone.
  EXPECT_TRUE(line(pages[1], "Totaal passiva +1\\.232\\.067,79 +1\\.500,00")) << pages[1];
  EXPECT_TRUE(line(pages[2], "Winst- en verliesrekening over 2024"));
  // A credit on revenue prints as a positive amount, and a year without movements prints as a
  // dash.
  EXPECT_TRUE(line(pages[2], "Netto-omzet +1\\.234\\.567,89 +-")) << pages[2];
  EXPECT_TRUE(line(pages[3], "Algemene toelichting"));
  EXPECT_TRUE(line(pages[4], "1000 Bank +1\\.232\\.067,79 +1\\.500,00")) << pages[4];
  EXPECT_TRUE(line(pages[5], "4000 Huur +2\\.500,10 +-")) << pages[5];
  EXPECT_TRUE(line(pages[6], "Overige gegevens"));
  EXPECT_TRUE(line(pages[6], "Naar het eigen vermogen\\."));

  // Every section total of the data document stands in the balance sheet as formatted.
  auto g = server_.get("/api/v1/annual-report/generate?company_id=A&fiscal_year=2024", reader_);
  ASSERT_EQ(g.status, 200) << g.body;
  const json doc = json::parse(g.body);
  // The total arrives as text, is parsed as a decimal and goes through the formatter of the PDF
  // code, so "1232067.79" is searched as "1.232.067,79".
  for (const auto& s : doc["balance"]["assets"]["sections"]) {
    const auto cur = pdf::format_amount(*core::Decimal::parse(s["current_total"].get<std::string>()));
    EXPECT_NE(pages[1].find(cur), std::string::npos) << s.dump();
  }
}

// With post_result_destination=true the result moves into the equity section: 0 of capital
// movement plus 1232067.79 of result. The separate result line must then vanish, or the amount
// would appear twice, while the total stays the same.
TEST_F(AnnualReportPdfRoute, TheResultInsideTheEquityIsNamedAsTheYearsResult) {
  auto r = server_.get(
      "/api/v1/annual-report/pdf?company_id=A&fiscal_year=2024&post_result_destination=true",
      reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  testing::TempDir dir;
  const auto file = dir.file("report.pdf");
  testing::write_file(file, r.body);
  const auto pages = pdf::test_reading::page_texts(file);
  ASSERT_EQ(pages.size(), 7u);
  auto line = [](const std::string& page, const std::string& pattern) {
    return std::regex_search(page, std::regex("\\n *" + pattern + " *\\n"));
  };
  EXPECT_TRUE(line(pages[1], "Eigen vermogen +1\\.232\\.067,79 +1\\.500,00")) << pages[1];
  // The dot does not match a newline in this regex grammar, so ".*" covers whatever amounts follow
  // the label on that one line.
  EXPECT_FALSE(line(pages[1], "Resultaat boekjaar.*")) << pages[1];
  EXPECT_TRUE(line(pages[1], "Totaal passiva +1\\.232\\.067,79 +1\\.500,00")) << pages[1];
  // The equity note: the capital, and the result on a line of the result account.
  EXPECT_TRUE(line(pages[4], "0500 Kapitaal +- +1\\.500,00")) << pages[4];
  // SetUp creates no ledger account 99998 and books nothing on it, so this line can come only from
  // the posted result.
  EXPECT_TRUE(line(pages[4], "99998 Resultaat boekjaar +1\\.232\\.067,79 +-")) << pages[4];
}

TEST_F(AnnualReportPdfRoute, RefusalsAndTheDownloadName) {
  EXPECT_EQ(server_.get("/api/v1/annual-report/pdf?company_id=A", reader_).status, 400);
  EXPECT_EQ(server_.get("/api/v1/annual-report/pdf?company_id=A&fiscal_year=x", reader_).status, 400);
  server_.add_company("B", "Ander");
  EXPECT_EQ(server_.get("/api/v1/annual-report/pdf?company_id=B&fiscal_year=2024", reader_).status,
            403);
  // A double quote in the company id cannot end the file name early.
  server_.add_company("q\"x", "Aanhalingsteken");
  // %22 is the URL form of the double quote. The file name drops the character, so q"x becomes qx.
  // The admin asks, since the reader belongs to A, and a company without bookings still gets a
  // PDF.
  auto r = server_.get("/api/v1/annual-report/pdf?company_id=q%22x&fiscal_year=2024", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-disposition"), "inline; filename=\"jaarrekening-2024-qx.pdf\"");
  EXPECT_TRUE(r.body.starts_with("%PDF-"));

  // The company is the one the query names, as the data document has it; absent or empty,
  // "default".
  const std::pair<std::string, std::string> named[] = {
      {"company_id=%20A&", " A"}, {"company_id=&", "default"}, {"", "default"}};
  // Each query piece brings its own trailing "&", because fiscal_year is appended directly; the
  // empty piece leaves "?fiscal_year=2024". The id " A" keeps its leading space and is not folded
  // into A.
  for (const auto& [query, company] : named) {
    auto g = server_.get("/api/v1/annual-report/generate?" + query + "fiscal_year=2024", admin_);
    ASSERT_EQ(g.status, 200) << query << g.body;
    EXPECT_EQ(json::parse(g.body)["company_id"], company) << query;
    auto p = server_.get("/api/v1/annual-report/pdf?" + query + "fiscal_year=2024", admin_);
    ASSERT_EQ(p.status, 200) << query << p.body;
    EXPECT_EQ(p.get("content-disposition"),
              "inline; filename=\"jaarrekening-2024-" + company + ".pdf\"")
        << query;
  }
}

}  // namespace
}  // namespace korvanta
