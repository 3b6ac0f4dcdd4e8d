/*
 * Checks the CSV reader from whole files down to its two public helpers, split_fields and
 * parse_date. Most tests run a table of cases through one call and compare a short text: shape
 * flattens the entries of a result, error_of gives the message of a refusal, and the what text of
 * a case names it when it fails. The splitting test differs in that it runs python3 and takes its
 * output as the expected value, so it needs that program on the path.
 */
#include "bank/csv_bank.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"

namespace korvanta::bank {
namespace csv_bank_cases {

// A file read against expectation gives "(read)", so the comparison fails with a readable text
// instead of asking a good result for its error.
std::string error_of(const core::Result<BankStatementFile>& r) {
  return r ? std::string("(read)") : r.error().text();
}

// A layout with semicolons, compact dates and unsigned amounts whose side stands in column 5. It
// reaches the branches that default_profile leaves out.
BankProfile ing() {
  BankProfile p;
  p.delimiter = ";";
  p.has_header = true;
  p.date_column = 0;
  p.date_format = "%Y%m%d";
  p.amount_column = 6;
  p.description_column = 8;
  p.counterparty_name_column = 1;
  p.counterparty_iban_column = 3;
  p.amount_is_signed = false;
  p.credit_debit_column = 5;
  return p;
}

// Entries as "date amount side description|name|iban" for one-line comparisons.
std::string shape(const BankStatementFile& f) {
  std::string out;
  // Looks at the first statement only, which is the one parse_csv makes; at() throws should there
  // be none.
  for (const auto& e : f.statements.at(0).entries) {
    if (!out.empty()) out += " / ";
    // "-" stands for an absent name or IBAN. An empty field in the file shows up as "-" too, since
    // the reader stores no value for it.
    out += e.date.to_string() + " " + e.amount.to_string() + " " + std::string(side_text(e.credit_debit)) +
           " " + e.description + "|" + e.counterparty_name.value_or("-") + "|" +
           e.counterparty_iban.value_or("-");
  }
  return out;
}

// The rows mix CRLF and LF endings, and the last row of some cases has no newline, so line cutting
// is tested along with the markers. In the quoted case "-3,00" with "Af" comes out as 3.00 Debit:
// the side column decides and the sign is dropped.
TEST(CsvBank, ReadsLinesByTheProfile) {
  const std::string header = "Datum;Naam;Rekening;Tegenrekening;Code;Af Bij;Bedrag;Mutatie;Omschrijving\n";
  struct Case {
    const char* what;
    std::string text;
    std::string entries;
  } cases[] = {
      {"side markers compare without case; other values are money in",
       header + "20240105;Shop;NL1;NL02BANK1;GT;Af;12,50;x;Koffie\r\n"
                "20240106;Klant;NL1;;GT;bij;100;x;Factuur 7\n"
                "20240107;A;NL1;;GT;DEBIT;1;x;d1\n20240108;A;NL1;;GT;AF;2;x;d2\n"
                "20240109;A;NL1;;GT;debet;3;x;d3\n20240110;A;NL1;;GT;;4;x;d4\n"
                "20240111;A;NL1;;GT;C;5;x;d5",
       "2024-01-05 12.50 Debit Koffie|Shop|NL02BANK1 / 2024-01-06 100 Credit Factuur 7|Klant|- / "
       "2024-01-07 1 Debit d1|A|- / 2024-01-08 2 Debit d2|A|- / 2024-01-09 3 Debit d3|A|- / "
       "2024-01-10 4 Credit d4|A|- / 2024-01-11 5 Credit d5|A|-"},
      {"a quoted delimiter stays in its field and \"\" is one quote",
       header + "20240105;\"Bos; Zn \"\"BV\"\"\";NL1;;GT;Af;-3,00;x;\"Huur; jan\"",
       "2024-01-05 3.00 Debit Huur; jan|Bos; Zn \"BV\"|-"},
      {"blank lines are skipped; a header-only file has no entries", header + "\n   \n", ""},
      {"an empty file has no entries", "", ""},
  };
  for (const auto& c : cases) {
    auto r = csv_bank::parse_csv(c.text, ing(), "NL00MINE");
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(shape(*r), c.entries) << c.what;
    EXPECT_EQ(r->statements.at(0).account_iban, "NL00MINE");
    EXPECT_EQ(r->source_format, SourceFormat::Csv);
  }
}

// The later date stands first in the file, so from_date is expected after to_date. "0,00" is
// quoted to keep its comma in the field, and zero counts as credit.
TEST(CsvBank, SignedAmountsAndDatesInFileOrder) {
  auto r = csv_bank::parse_csv("2024-02-01,-12,50\n2024-01-01,\"0,00\",Nul\n",
                               [] {
                                 auto p = csv_bank::default_profile();
                                 p.has_header = false;
                                 return p;
                               }(),
                               "");
  // The comma of the amount splits the first line: -12 and "50" as description.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(shape(*r), "2024-02-01 12 Debit 50|-|- / 2024-01-01 0.00 Credit Nul|-|-");
  EXPECT_EQ(r->statements[0].from_date->to_string(), "2024-02-01");
  EXPECT_EQ(r->statements[0].to_date->to_string(), "2024-01-01");
  // The reader never sets a balance; this is the value a new statement starts with.
  EXPECT_EQ(r->statements[0].opening_balance.to_string(), "0");
}

TEST(CsvBank, RefusalsNameThePhysicalLine) {
  auto p = csv_bank::default_profile();
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"line numbers count header and blank lines", "h\n\n2024-01-01,1,a\n\n2024-13-01,1,b",
       "Line 5: invalid date '2024-13-01': input is out of range"},
      {"thousands separators stay refused", "h\n2024-01-01,\"1.234,56\",x",
       "Line 2: invalid amount '1.234.56': Invalid decimal: two decimal points"},
      {"a currency sign is no amount", "h\n2024-01-01,\"\xe2\x82\xac 12,50\",x",
       "Line 2: invalid amount '\xe2\x82\xac 12.50': Invalid decimal: unknown character"},
      {"a missing required column", "h\n2024-01-01,5", "Line 2: column 2 not found"},
      {"the date comes before the amount", "h\nx,y", "Line 2: invalid date 'x': input contains invalid characters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(csv_bank::parse_csv(c.text, p, "")), "Import error: " + c.error) << c.what;
}

// A row is taken for a header only when it is the first that is not blank, has letters in both the
// date and the amount field, and reaches the description column. The last three cases each miss
// one of these conditions and must end in a date error.
TEST(CsvBank, AHeaderRowOfALayoutWithoutOneIsSkipped) {
  auto p = csv_bank::default_profile();
  p.has_header = false;
  struct Case {
    const char* what;
    std::string text;
    std::string result;
  } cases[] = {
      {"names where the date and the amount stand", "\"Datum\",\"Bedrag\",\"Omschrijving\"\n"
       "2024-01-02,-5,Koffie\n", "2024-01-02 5 Debit Koffie|-|-"},
      {"the first row that is not blank", "\n  \nDatum,Bedrag,Omschrijving\n2024-01-02,5,Rente",
       "2024-01-02 5 Credit Rente|-|-"},
      {"a data row with a wrong date is refused", "2024-13-01,5,x\n",
       "Line 1: invalid date '2024-13-01': input is out of range"},
      {"a row without the description column is no header", "Datum,Bedrag\n",
       "Line 1: invalid date 'Datum': input contains invalid characters"},
      {"names on a later row are refused", "2024-01-02,5,x\nDatum,Bedrag,Omschrijving\n",
       "Line 2: invalid date 'Datum': input contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto r = csv_bank::parse_csv(c.text, p, "");
    // Drops the 14 characters of "Import error: " so that entries and refusals fit one result
    // column.
    EXPECT_EQ(r ? shape(*r) : r.error().text().substr(14), c.result) << c.what;
  }
}

// "20240131" has no separators and depends on the digit limit of each part, while "1-2-2024" shows
// that day and month may have one digit. 30 February matches the format and fails only when the
// date is built.
TEST(CsvBank, DateFormats) {
  struct Case {
    std::string text, format, result;
  } cases[] = {
      {"20240131", "%Y%m%d", "2024-01-31"},  {"31-01-2024", "%d-%m-%Y", "2024-01-31"},
      {"1-2-2024", "%d-%m-%Y", "2024-02-01"}, {"31/01/24", "%d/%m/%y", "2024-01-31"},
      {"2024-02-30", "%Y-%m-%d", "input is out of range"},
      {"2024-01-31 10:00", "%Y-%m-%d", "trailing input"},
      {"2024-01", "%Y-%m-%d", "premature end of input"},
  };
  for (const auto& c : cases) {
    auto d = csv_bank::parse_date(c.text, c.format);
    // The result column holds either the date or the reason text, whichever the call gives.
    EXPECT_EQ(d ? d->to_string() : d.error(), c.result) << c.text << " " << c.format;
  }
}

// Python's csv module is the reference for RFC 4180 splitting.
TEST(CsvBank, FieldsSplitAsPythonsCsvModuleDoes) {
  // Covers quotes in the middle of a field, text after a closing quote, empty fields, a field of
  // one quote, and characters of two bytes in UTF-8.
  const std::vector<std::string> lines = {
      "a,b,c",          "\"a,b\",c",         "\"say \"\"hi\"\"\",x", "ab\"c,d",
      "\"ab\"c,d",      "a,,\"\"",           ",",                    "\"\"\"\",x",
      "x,\"a\"\"\",y,", "caf\xc3\xa9,\"\xc3\xa9,\xc3\xa9\"",
  };
  testing::TempDir dir;
  const auto file = dir.path() / "lines.json";
  // The lines travel in a JSON file, so their quotes never pass through the shell. The temporary
  // stream closes at the end of this statement, which puts the data on disk before python3 opens
  // it.
  std::ofstream(file) << nlohmann::json(lines).dump();
  const std::string cmd =
      "python3 -c \"import csv, json, sys; lines = json.load(open(sys.argv[1], encoding='utf-8')); "
      "print(json.dumps([next(csv.reader([l])) for l in lines]))\" '" + file.string() + "'";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  // Reads until fread gives 0, as the output may arrive in several pieces.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose waits for the command and returns its exit status; a missing python3 or a script error
  // fails here, before the output is parsed.
  ASSERT_EQ(::pclose(p), 0) << out;
  const auto expected = nlohmann::json::parse(out).get<std::vector<std::vector<std::string>>>();
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(csv_bank::split_fields(lines[i], ","), expected[i]) << lines[i];
  // A delimiter other than the comma, checked without the Python run.
  EXPECT_EQ(csv_bank::split_fields("a\tb", "\t"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace csv_bank_cases
}  // namespace korvanta::bank
