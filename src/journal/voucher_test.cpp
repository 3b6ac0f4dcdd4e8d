/*
 * Renders vouchers to real PDF files and reads them back with external tools, checking which words
 * stand where. `voucher_booking` builds the data, `render_to_file` writes and reads the file, and
 * the tests compare words by text, position and font size. Expected positions are in the layout's
 * millimetres, so a change to the layout in the voucher code must be repeated here.
 */
#include "journal/voucher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "pdf/pdf_reading_test.h"
#include "testing/temp_dir.h"

namespace korvanta::journal {
namespace {

using namespace pdf::test_reading;

using korvanta::testing::TempDir;

// The parse result is dereferenced unchecked, so `amount` must be a valid decimal literal.
journal::TransactionLine voucher_line(std::int64_t nr, const char* account, const char* text,
                                      const char* amount, journal::DebitCredit side) {
  journal::TransactionLine l;
  l.line_nr = nr;
  l.account_id = account;
  l.description = text;
  l.amount = *core::Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

// Lines alternate between debit and credit, starting with debit. The debit amount is written as
// "121" and the credit as "121.00", so both must print alike. The long description with its
// non-ASCII characters serves the heading checks.
journal::Transaction voucher_booking(std::size_t lines) {
  journal::Transaction b;
  b.company_id = "default";
  b.id = 7;
  b.journal_id = "MEM";
  b.description = "Verkoop café — factuur 2024-031 met een heel lange omschrijving die niet wordt afgekort";
  b.period_number = 3;
  b.fiscal_year = 2024;
  b.date = *core::Date::from_ymd(2024, 3, 15);
  for (std::size_t i = 0; i < lines; ++i) {
    bool debit = i % 2 == 0;
    b.lines.push_back(voucher_line(static_cast<std::int64_t>(i + 1), debit ? "1300" : "8000",
                                   "Regel", debit ? "121" : "121.00",
                                   debit ? journal::DebitCredit::Debit : journal::DebitCredit::Credit));
  }
  return b;
}

// Holds the directory together with what was read from the file in it, so both last as long as the
// test uses them.
struct Rendered {
  TempDir dir;
  std::string file;
  std::vector<std::vector<Word>> pages;
  std::string info;
};

// Needs `qpdf` and `pdfinfo` on the machine. If rendering fails, the result comes back without
// pages, and the page count assertions in the tests then stop them.
std::unique_ptr<Rendered> render_to_file(const journal::Transaction& b) {
  auto r = std::make_unique<Rendered>();
  auto pdf = render_voucher(b, "Bakkerij De Zon", "2024-03-16 09:05");
  EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error().text());
  if (!pdf) return r;
  r->file = r->dir.file("voucher.pdf");
  korvanta::testing::write_file(r->file, *pdf);
  run("qpdf --check '" + r->file + "' > /dev/null");
  r->info = run("pdfinfo '" + r->file + "'");
  r->pages = page_words(r->file);
  return r;
}

TEST(Voucher, PlacesTheFixedTextsOnAnA4Page) {
  auto b = voucher_booking(2);
  auto r = render_to_file(b);
  EXPECT_NE(r->info.find("Title:           Boeking 7\n"), std::string::npos) << r->info;
  EXPECT_NE(r->info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << r->info;
  EXPECT_NE(r->info.find("Pages:           1\n"), std::string::npos) << r->info;
  ASSERT_EQ(r->pages.size(), 1u);
  const auto& w = r->pages[0];
  struct Expect {
    const char* text;
    double x, y, size;
  };
  // With two lines the rows are at 223 and 218, which leaves y at 213 and puts the totals at 206.
  // A word inside a longer text is listed with the x where that text begins.
  const Expect fixed[] = {
      {"Bakkerij", 20, 277, 16}, {"Boeking", 20, 259, 14},   {"#7", 20 + 0, 259, 14},
      {"Datum:", 20, 251, 10},   {"2024-03-15", 20, 251, 10}, {"Dagboek:", 100, 251, 10},
      {"Periode:", 20, 246, 10}, {"Omschrijving:", 20, 241, 10}, {"#", 20, 231, 9},
      {"Rekening", 30, 231, 9},  {"Omschrijving", 65, 231, 9}, {"Debet", 140, 231, 9},
      {"Credit", 165, 231, 9},   {"1", 20, 223, 9},           {"1300", 30, 223, 9},
      {"121.00", 140, 223, 9},   {"2", 20, 218, 9},           {"121.00", 165, 218, 9},
      {"Totaal", 65, 206, 9},    {"121.00", 140, 206, 9},     {"121.00", 165, 206, 9},
      {"Gegenereerd", 20, 10, 7}, {"09:05", 20, 10, 7}};
  for (const auto& e : fixed) {
    // Words after the first of a text start further right: only their baseline is checked.
    bool first = std::string(e.text) != "#7" && std::string(e.text) != "2024-03-15" && std::string(e.text) != "09:05";
    if (first) {
      EXPECT_NE(word_at(w, e.text, e.x, e.y, e.size), nullptr) << e.text << " at " << e.x << "," << e.y;
    } else {
      bool found = false;
      // Turns a baseline in millimetres from the foot into points from the top: 259 becomes 841.89
      // - 259 * 2.834646 = 107.72. The 0.207 takes off the part of the word's box below the
      // baseline, and a quarter of the font size is allowed as tolerance.
      for (const auto& word : w)
        if (word.text == e.text && std::abs(word.y_max - 0.207 * e.size - (841.8898 - e.y * 2.834646)) < 0.25 * e.size)
          found = true;
      EXPECT_TRUE(found) << e.text;
    }
  }
  // The description of the heading is not cut and its "é" and "—" come through WinAnsi.
  std::string all;
  for (const auto& word : w) all += word.text + " ";
  EXPECT_NE(all.find("afgekort"), std::string::npos) << all;
  EXPECT_NE(all.find("café"), std::string::npos) << all;
}

TEST(Voucher, ContinuesLongBookingsOnFurtherPagesWithTheTotalsOfAllLines) {
  // No lines at all, exactly one full page, and a booking that runs over.
  for (std::size_t lines : {std::size_t{0}, std::size_t{39}, std::size_t{60}}) {
    SCOPED_TRACE(lines);
    auto r = render_to_file(voucher_booking(lines));
    const std::size_t want_pages = lines > 39 ? 2 : 1;
    ASSERT_EQ(r->pages.size(), want_pages);
    const auto& last = r->pages.back();
    // For 60 lines, 21 fall on the second page, so y ends at 223 - 105 = 118 and the totals stand
    // at 111.
    const std::size_t on_last = lines > 39 ? lines - 39 : lines;
    const double end_y = 223 - 5.0 * static_cast<double>(on_last);
    // Debit has the extra line when the count is odd: 39 lines give 20 * 121 = 2420 against 19 *
    // 121 = 2299. With 60 lines both sides are 3630, which is only reached if the first page is
    // counted too.
    const std::string half = voucher_amount(*core::Decimal::parse(std::to_string(121 * ((lines + 1) / 2))));
    const std::string other = voucher_amount(*core::Decimal::parse(std::to_string(121 * (lines / 2))));
    EXPECT_NE(word_at(last, "Totaal", 65, end_y - 7, 9), nullptr);
    EXPECT_NE(word_at(last, half, 140, end_y - 7, 9), nullptr) << half;
    EXPECT_NE(word_at(last, other, 165, end_y - 7, 9), nullptr) << other;
    if (lines >= 39) {
      // The last row a page can take: 223 - 38 * 5 = 33.
      EXPECT_NE(word_at(r->pages.front(), "39", 20, 33, 9), nullptr);
    }
    if (lines == 60) {
      EXPECT_NE(word_at(last, "40", 20, 223, 9), nullptr);
      EXPECT_NE(word_at(last, "60", 20, 123, 9), nullptr);
      // 21 is where the totals would stand below a full page; with lines still to come they must
      // not be there.
      EXPECT_EQ(word_at(r->pages.front(), "Totaal", 65, 21, 9), nullptr);
      for (const auto& page : r->pages) EXPECT_NE(word_at(page, "Boeking", 20, 259, 14), nullptr);
    }
  }
}

TEST(Voucher, LineCells) {
  journal::Transaction b = voucher_booking(0);
  const std::string forty(40, 'a');
  // Descriptions of 40 bytes, of 41, and of 41 with a two-byte character across the cut, then one
  // with a letter WinAnsi lacks. The amounts cover padding, zero and rounding.
  b.lines = {voucher_line(1, "1000", forty.c_str(), "5", journal::DebitCredit::Debit),
             voucher_line(2, "1100", (forty + "b").c_str(), "12.5", journal::DebitCredit::Credit),
             voucher_line(3, "1200", (std::string(39, 'c') + "é").c_str(), "0", journal::DebitCredit::Debit),
             voucher_line(4, "1300", "Ω-teken", "1.005", journal::DebitCredit::Credit)};
  auto r = render_to_file(b);
  ASSERT_EQ(r->pages.size(), 1u);
  const auto& w = r->pages[0];
  EXPECT_NE(word_at(w, forty, 65, 223, 9), nullptr);
  EXPECT_NE(word_at(w, "5.00", 140, 223, 9), nullptr);
  EXPECT_NE(word_at(w, forty, 65, 218, 9), nullptr);  // 41 bytes lose the last
  EXPECT_NE(word_at(w, "12.50", 165, 218, 9), nullptr);
  EXPECT_NE(word_at(w, std::string(39, 'c'), 65, 213, 9), nullptr);  // never half a character
  EXPECT_NE(word_at(w, "?-teken", 65, 208, 9), nullptr);  // no WinAnsi form
  for (const auto& word : w) {
    // The same conversion backwards, from points to millimetres, to pick out the words of the
    // third row. Rows are 5 apart, so a distance below 1 cannot catch a neighbour.
    const double baseline = (841.8898 - (word.y_max - 0.207 * 9)) / 2.834646;
    if (std::abs(baseline - 213) < 1) {
      EXPECT_NE(word.text, "0.00") << "a zero amount is left out";
    }
  }
  // Four rows leave y at 203, so the totals are at 196.
  EXPECT_NE(word_at(w, "5.00", 140, 196, 9), nullptr);   // totals
  EXPECT_NE(word_at(w, "13.50", 165, 196, 9), nullptr);  // 12.50 + 1.005 rounded to even
}

}  // namespace
}  // namespace korvanta::journal
