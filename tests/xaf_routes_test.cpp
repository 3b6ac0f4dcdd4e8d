// The audit-file routes over real HTTP on a real database file: an export holding every kind
// of element checked against the standard's schema, peeked and imported into a new company that
// then holds the same books; the standard's own test file; the import's opening-balance modes,
// atomicity and closed periods; the permissions and the rate limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/bookings.h"
#include "testing/paths.h"
#include "xaf/schema_check.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

const std::string kBoundary = "xaf-boundary";
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

std::string form(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  for (const auto& [name, data] : parts)
    out += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"; filename=\"a.xaf\"\r\n\r\n" + data + "\r\n";
  return out + "--" + kBoundary + "--\r\n";
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A small audit file: one opening booking (period 0) and one sales booking.
std::string small_file(const std::string& company_name = "Nieuw BV", const std::string& credit = "100.00",
                       const std::string& sales_period = "3") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.2">
  <header><fiscalYear>2024</fiscalYear><startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>
  <curCode>EUR</curCode><dateCreated>2025-01-01</dateCreated><softwareDesc>x</softwareDesc><softwareVersion>1</softwareVersion></header>
  <company><companyIdent>n</companyIdent><companyName>)" +
         company_name + R"(</companyName><taxRegistrationCountry>NL</taxRegistrationCountry>
  <taxRegIdent></taxRegIdent><streetAddress/>
  <customersSuppliers><customerSupplier><custSupID>K1</custSupID><custSupName>Klant</custSupName></customerSupplier></customersSuppliers>
  <generalLedger>
    <ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>
    <ledgerAccount><accID>0500</accID><accDesc>Eigen vermogen</accDesc><accTp>B</accTp></ledgerAccount>
    <ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>P</accTp></ledgerAccount>
  </generalLedger>
  <vatCodes><vatCode><vatID>H</vatID><vatDesc>Hoog</vatDesc></vatCode></vatCodes>
  <periods/>
  <transactions><linesCount>4</linesCount><totalDebit>150.00</totalDebit><totalCredit>150.00</totalCredit>
    <journal><jrnID>BB</jrnID><desc>Beginbalans</desc><jrnTp>O</jrnTp>
      <transaction><nr>1</nr><desc>Opening</desc><periodNumber>0</periodNumber><trDt>2024-01-01</trDt>
        <trLine><nr>1</nr><accID>1000</accID><docRef/><effDate>2024-01-01</effDate><amnt>50.00</amnt><amntTp>D</amntTp></trLine>
        <trLine><nr>2</nr><accID>0500</accID><docRef/><effDate>2024-01-01</effDate><amnt>-50.00</amnt><amntTp>D</amntTp></trLine>
      </transaction></journal>
    <journal><jrnID>V</jrnID><desc>Verkoop</desc><jrnTp>S</jrnTp>
      <transaction><nr>2</nr><desc>Factuur</desc><periodNumber>)" +
         sales_period + R"(</periodNumber><trDt>2024-03-05</trDt>
        <trLine><nr>1</nr><accID>1000</accID><docRef/><effDate>2024-03-05</effDate><amnt>100.00</amnt><amntTp>D</amntTp><custSupID>K1</custSupID></trLine>
        <trLine><nr>2</nr><accID>8000</accID><docRef/><effDate>2024-03-05</effDate><amnt>)" +
         credit + R"(</amnt><amntTp>C</amntTp></trLine>
      </transaction></journal>
  </transactions></company></auditfile>)";
}

// The small file without its sales booking: the opening entry alone.
std::string opening_file() {
  std::string f = small_file();
  const auto from = f.find("\n    <journal><jrnID>V</jrnID>");
  const auto to = f.find("</journal>", from) + std::string_view("</journal>").size();
  return f.erase(from, to - from);
}

class XafRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("src", "Bron BV");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    const auto keeper = server_.add_user("boekhouder", "src", "Boekhouder");
    keeper_ = server_.login(keeper);
    reader_ = server_.login(server_.add_user("lezer", "src", "Readonly"));
  }
  testing::RawResponse upload(const std::string& path, const std::string& file,
                              const testing::Caller& who) {
    return server_.request("POST", "/api/v1/xaf/" + path, who, form({{"file", file}}), kFormType);
  }
  json import_ok(const std::string& query, const std::string& file,
                 const testing::Caller* who = nullptr) {
    auto r = upload("import" + query, file, who ? *who : admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return server_.state().pool.fetch_one(sql, params)->i64(0).value();
  }
  std::string text(const std::string& sql, db::Params params = {}) {
    return server_.state().pool.fetch_one(sql, params)->text(0).value();
  }

  // The source company's books: relations (one with a long name and a bank account), accounts
  // and a VAT code, three journals, posted bookings in periods 1 and 13, one in dollars, one
  // held, one of another year, and a line on an account without a ledger row.
  void seed_source() {
    server_.exec(
        "INSERT INTO relations (company_id, id, name, contact, telephone, tax_registration_country,"
        " tax_ident, street_address_street, street_address_city, street_address_postal_code, "
        "street_address_country, postal_address_street, postal_address_city, "
        "postal_address_postal_code, postal_address_country) VALUES ('src', 'K1', ?1, 'Jan', "
        "'030-1234567', 'NL', 'NL123B01', 'Straat 1', 'Utrecht', '1234 AB', 'NL', 'Postbus 1', "
        "'Utrecht', '1200 AA', '')",
        {std::string("Klant met een bijzonder lange naam die niet in vijftig past BV")});
    server_.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id)"
                 " VALUES ('src', 'K1', 'NL01BANK0123456789', 'BANKNL2A')");
    server_.exec("INSERT INTO relations (company_id, id, name, tax_registration_country) VALUES "
                 "('src', 'L1', 'Leverancier & Co', '')");
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('src', '1000', 'Kas', 'Balance'), ('src', '1300', 'Debiteuren', 'Balance'), "
                 "('src', '8000', 'Omzet', 'ProfitLoss')");
    server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
                 "VALUES ('src', 'H21', 'Hoog', '21', '1600')");
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('src', 'M', 'Memoriaal', 'Memorial'), ('src', 'V', 'Verkoop', 'Sales'), "
                 "('src', 'X', 'Leeg', 'Cash')");
    // Every line is dated 2024-02-01, whatever its booking's date.
    auto line = [](const char* account, const char* amount, const char* side,
                   std::optional<std::string> base = std::nullopt,
                   std::optional<std::string> relation = std::nullopt) {
      return testing::SeedLine{.account = account, .amount = amount, .side = side,
                               .relation = std::move(relation), .base_amount = std::move(base),
                               .description = "regel", .effective_date = "2024-02-01"};
    };
    auto booking = [&](int id, const char* journal, int period, const char* date, bool posted,
                       std::vector<testing::SeedLine> lines, int year = 2024,
                       const char* currency = "EUR") {
      testing::seed_booking(server_.pool(),
                            {.company = "src", .id = id, .journal = journal, .date = date,
                             .description = "Boeking", .period = period, .fiscal_year = year,
                             .posted = posted, .currency = currency, .lines = std::move(lines)});
    };
    booking(1, "V", 1, "2024-01-10", true,
            {line("1300", "121.00", "Debit", std::nullopt, std::string("K1")),
             line("8000", "100.00", "Credit"), line("1600", "21.00", "Credit")});
    booking(2, "M", 13, "2024-12-31", true,
            {line("8000", "10.005", "Debit"),
             line("4999", "10.005", "Credit", std::nullopt, std::string("GONE"))});
    booking(3, "V", 2, "2024-02-01", true,
            {line("1300", "110.00", "Debit", std::string("100.00")),
             line("8000", "110.00", "Credit", std::string("100.00"))},
            2024, "USD");
    booking(4, "V", 2, "2024-02-02", false,  // held
            {line("1300", "5.00", "Debit"), line("8000", "5.00", "Credit")});
    booking(5, "M", 1, "2023-05-01", true,  // another year
            {line("1000", "1.00", "Debit"), line("8000", "1.00", "Credit")}, 2023);
    booking(6, "X", 1, "2024-01-01", false,  // the only booking of X is held
            {line("1000", "1.00", "Debit"), line("8000", "1.00", "Credit")});
  }

  testing::TestServer server_;
  testing::Caller admin_, keeper_, reader_;
};

TEST_F(XafRoutes, ExportPeekAndImportGiveTheSameBooks) {
  seed_source();
  auto r = server_.get("/api/v1/xaf/export?company_id=src&year=2024", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(r.get("content-disposition"), "attachment; filename=\"src_2024.xaf\"");
  const std::string file = r.body;
  EXPECT_EQ(xaf::testing_support::schema_faults(file), "");
  // Held bookings, other years and the journal without posted bookings stay out; the dollar
  // booking is written in euros with its own amount beside; the newest booking comes first.
  EXPECT_EQ(file.find("<jrnID>X</jrnID>"), std::string::npos);
  EXPECT_NE(file.find("<amnt>100.00</amnt>"), std::string::npos);
  EXPECT_NE(file.find("<curCode>USD</curCode>"), std::string::npos);
  EXPECT_LT(file.find("<nr>3</nr>"), file.find("<nr>1</nr>\n        <desc>"));
  EXPECT_NE(file.find("<accID>4999</accID>\n        <accDesc>4999</accDesc>\n        <accTp>P"),
            std::string::npos);
  EXPECT_NE(file.find("<periodNumber>13</periodNumber>\n        <periodDesc>Periode 13</periodDesc>"),
            std::string::npos);
  EXPECT_EQ(file.find("<custSupID>GONE</custSupID>"), std::string::npos);
  EXPECT_NE(file.find("<linesCount>7</linesCount>"), std::string::npos);
  EXPECT_NE(file.find("<totalDebit>231.00</totalDebit>"), std::string::npos);  // 121+10.00+100

  auto peek = upload("peek", file, admin_);
  ASSERT_EQ(peek.status, 200) << peek.body;
  EXPECT_EQ(json::parse(peek.body),
            json::parse(R"({"fiscal_year":2024,"import_fiscal_year":2024,"company_name":"Bron BV",
                            "start_date":"2024-01-01",
                            "end_date":"2024-12-31","transactions":3,"ledger_accounts":5,
                            "relations":2})"));

  json a = import_ok("?company_id=kopie", file);
  EXPECT_EQ(a["status"], "imported");
  EXPECT_EQ(a["company_name"], "Bron BV");
  EXPECT_EQ(a["transactions"], 3);
  EXPECT_EQ(a["transaction_lines"], 7);
  EXPECT_EQ(a["total_debit"], "231.00");
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'kopie'"), "Bron BV");
  // Account by account, the copy holds what the source's posted bookings of the year hold in
  // the base currency, rounded to cents half to even as the file writes them (10.005: 10.00).
  const std::string totals =
      "SELECT group_concat(account_id || ':' || total, ',') FROM (SELECT l.account_id, "
      "printf('%.2f', SUM(CASE l.debit_credit WHEN 'Debit' THEN 1 ELSE -1 END * "
      "ROUND(CAST(COALESCE(l.base_amount, l.amount) AS REAL), 2))) AS total FROM "
      "transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
      "l.transaction_id WHERE t.company_id = ?1 AND t.fiscal_year = 2024 AND t.is_posted = 1 "
      "GROUP BY l.account_id ORDER BY l.account_id)";
  EXPECT_EQ(text(totals, {"kopie"}), "1300:221.00,1600:-21.00,4999:-10.00,8000:-190.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_bank_accounts WHERE company_id = 'kopie'"), 1);
  EXPECT_EQ(text("SELECT name FROM relations WHERE company_id = 'kopie' AND id = 'K1'"),
            "Klant met een bijzonder lange naam die niet in vij");

  // The copy exports to a valid file of the same bookings.
  auto again = server_.get("/api/v1/xaf/export?company_id=kopie&year=2024", admin_);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(xaf::testing_support::schema_faults(again.body), "");
  EXPECT_NE(again.body.find("<totalDebit>231.00</totalDebit>"), std::string::npos);
}

// The file keeps its bytes: the seeded books (three journals written, relations, VAT to pay and
// to claim, a dollar booking, period 13, an account without a ledger row) give the file kept
// beside the tests, as the writer made it when it still built the whole year first (its date
// aside), with every period 1 to 12 of the year listed.
TEST_F(XafRoutes, ExportKeepsItsBytes) {
  seed_source();
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('src', '1800', 'Te vorderen btw', 'Balance'), ('src', '4000', 'Inkoop', "
               "'ProfitLoss')");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_claim_account_id) "
               "VALUES ('src', 'V9', 'Laag', '9', '1800')");
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('src', 'I', 'Inkoop', 'Purchase')");
  testing::seed_booking(
      server_.pool(),
      {.company = "src", .id = 7, .journal = "I", .date = "2024-03-04", .description = "Inkoop",
       .period = 3, .fiscal_year = 2024, .posted = true, .currency = "EUR",
       .lines = {{.account = "4000", .amount = "200.00", .side = "Debit",
                  .doc_ref = std::string("B-77"), .description = "hout",
                  .effective_date = "2024-03-04"},
                 {.account = "1800", .amount = "18.00", .side = "Debit", .description = "btw",
                  .effective_date = "2024-03-04"},
                 {.account = "1600", .amount = "218.00", .side = "Credit",
                  .relation = std::string("L1"), .invoice_ref = std::string("I-77"),
                  .description = "crediteur",
                  .effective_date = "2024-03-04"}}});
  auto r = server_.get("/api/v1/xaf/export?company_id=src&year=2024", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  std::string file = r.body;
  const std::string today = "<dateCreated>" + core::today_local().to_string() + "</dateCreated>";
  ASSERT_NE(file.find(today), std::string::npos);
  file.replace(file.find(today), today.size(), "<dateCreated>2025-01-02</dateCreated>");
  EXPECT_EQ(xaf::testing_support::schema_faults(file), "");
  const auto golden = testing::source_dir() / "tests/fixtures/xaf-export/src-2024.xaf";
  EXPECT_EQ(file, read_file(golden));
}

TEST_F(XafRoutes, ExportDefaultsAndRefusals) {
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('default', ?1, 'te lang', 'Balance')",
               {std::string(36, '9')});
  auto r = server_.get("/api/v1/xaf/export", admin_);
  EXPECT_EQ(r.status, 400);
  auto body = json::parse(r.body);
  EXPECT_EQ(body["error_key"], "error.xaf.identifier_too_long");
  EXPECT_EQ(body["error_params"]["kind"], "account");
  server_.exec("DELETE FROM ledger_accounts WHERE company_id = 'default'");
  r = server_.get("/api/v1/xaf/export", admin_);
  ASSERT_EQ(r.status, 200);
  const std::string year = std::to_string(core::today_local().year());
  EXPECT_EQ(r.get("content-disposition"), "attachment; filename=\"default_" + year + ".xaf\"");
  EXPECT_NE(r.body.find("<fiscalYear>" + year + "</fiscalYear>"), std::string::npos);
  EXPECT_EQ(xaf::testing_support::schema_faults(r.body), "");
  EXPECT_EQ(server_.get("/api/v1/xaf/export?year=300000", admin_).status, 400);
  EXPECT_EQ(server_.get("/api/v1/xaf/export?year=x", admin_).status, 400);
}

TEST_F(XafRoutes, PeeksTheStandardsTestFile) {
  const std::string official =
      read_file(testing::source_dir() / "tests/fixtures/xaf-3.2/XmlAuditfileFinancieel3.2_test.xml");
  auto r = upload("peek", official, admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = json::parse(r.body);
  EXPECT_EQ(a["fiscal_year"], 2016);
  // Its one period starts on 13 August: an import would refuse a year starting in month 8.
  EXPECT_EQ(a["import_fiscal_year"], nullptr);
  EXPECT_EQ(a["transactions"], 1);
  // Two parts of one file are read as one, and an empty upload is refused.
  const auto half = official.size() / 2;
  auto split = server_.request("POST", "/api/v1/xaf/peek", admin_,
                               form({{"a", official.substr(0, half)}, {"b", official.substr(half)}}),
                               kFormType);
  EXPECT_EQ(split.status, 200) << split.body;
  auto empty = server_.request("POST", "/api/v1/xaf/peek", admin_, form({{"file", ""}}), kFormType);
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(json::parse(empty.body)["error"], "No file uploaded");
  // Parts named file win over the others.
  auto named = server_.request("POST", "/api/v1/xaf/peek", admin_,
                               form({{"note", "garbage"}, {"file", official}}), kFormType);
  EXPECT_EQ(named.status, 200) << named.body;
}

TEST_F(XafRoutes, OpeningBalanceModes) {
  json first = import_ok("?company_id=src", opening_file());
  EXPECT_EQ(first["opening_balance_mode_applied"], "merge");
  EXPECT_EQ(first["opening_balance_overlap_detected"], false);
  EXPECT_EQ(first["relations"], 1);
  EXPECT_EQ(first["company_name"], "Nieuw BV");
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'src'"), "Bron BV");
  // The negative debit is stored as a positive credit.
  EXPECT_EQ(text("SELECT debit_credit || ' ' || amount FROM transaction_lines WHERE company_id = "
                 "'src' AND account_id = '0500'"),
            "Credit 50.00");
  // No line gives the code a rate.
  EXPECT_EQ(text("SELECT rate FROM vat_codes WHERE company_id = 'src' AND id = 'H'"), "0");

  // A year that holds only its opening entry takes the whole file; the two opening entries meet
  // by the mode.
  struct Case {
    std::string company, query, applied;
    int imported, skipped, opening_entries;
  };
  const std::vector<Case> cases = {
      {"src", "", "keep_existing", 1, 1, 1},
      {"both", "&opening_balance_mode=Overwrite", "Overwrite", 2, 0, 2},
      {"over", "&opening_balance_mode=overwrite", "overwrite", 2, 0, 1},
  };
  for (const auto& k : cases) {
    if (k.company != "src") import_ok("?company_id=" + k.company, opening_file());
    json a = import_ok("?company_id=" + k.company + k.query, small_file());
    EXPECT_EQ(a["opening_balance_overlap_detected"], true) << k.company;
    EXPECT_EQ(a["opening_balance_mode_applied"], k.applied) << k.company;
    EXPECT_EQ(a["opening_balance_rows_skipped"], k.skipped) << k.company;
    EXPECT_EQ(a["transactions"], k.imported) << k.company;
    EXPECT_EQ(a["relations"], 0) << k.company;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND period_number = 0",
                    {k.company}),
              k.opening_entries)
        << k.company;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND period_number = 3",
                    {k.company}),
              1)
        << k.company;
  }
}

TEST_F(XafRoutes, ImportIsAllOrNothing) {
  const std::int64_t before = count("SELECT COUNT(*) FROM ledger_accounts");
  struct Case {
    std::string name, file;
    int status;
    std::string key, error;
  };
  ASSERT_EQ(server_.request("POST", "/api/v1/periods?company_id=src&year=2024", admin_, "").status,
            200);
  ASSERT_EQ(server_.request("POST", "/api/v1/periods/close?company_id=src&year=2024&period=3",
                            admin_, "")
                .status,
            200);
  const std::vector<Case> cases = {
      {"unbalanced", small_file("Nieuw BV", "99.00", "4"), 400, "error.import",
       "Transaction 2 in journal V (booking 2 of the file) does not balance: debit "
       "100.00, credit 99.00"},
      {"closed period", small_file(), 403, "error.period_closed", "Period 3 of year 2024 is closed"},
      {"bad amount type", [] {
         std::string f = small_file();
         f.replace(f.rfind("<amntTp>C"), 9, "<amntTp>X");
         return f;
       }(), 400, "error.import", "Unknown amount type 'X' on line 2"},
  };
  for (const auto& k : cases) {
    auto r = upload("import?company_id=src", k.file, admin_);
    EXPECT_EQ(r.status, k.status) << k.name << r.body;
    auto body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], k.key) << k.name;
    EXPECT_EQ(body["error"], k.error) << k.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), before) << k.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0) << k.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0) << k.name;
  }
  // An overwrite may not delete the opening entries of a closed period either.
  EXPECT_EQ(upload("import?company_id=src", opening_file(), admin_).status, 200);
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('src', 2024, 0, 'Opening', '2024-01-01', "
               "'2024-01-01', 'Closed')");
  auto r = upload("import?company_id=src&opening_balance_mode=overwrite",
                  small_file("Nieuw BV", "100.00", "4"), admin_);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'src'"), 1);
}

// A year closed by hand takes no booking from a file, in any mode: the import asks the rule every
// writer asks, for each period it writes or empties, and refuses before anything is stored.
TEST_F(XafRoutes, ImportBooksNothingIntoAClosedYear) {
  server_.add_company("leeg", "Leeg BV");
  import_ok("?company_id=src", opening_file());
  for (const std::string company : {"src", "leeg"}) {
    ASSERT_EQ(server_.request("POST", "/api/v1/periods?company_id=" + company + "&year=2024",
                              admin_, "")
                  .status,
              200);
    for (int p = 1; p <= 12; ++p)
      ASSERT_EQ(server_.request("POST", "/api/v1/periods/close?company_id=" + company +
                                            "&year=2024&period=" + std::to_string(p),
                                admin_, "")
                    .status,
                200)
          << company << " " << p;
  }
  struct Case {
    std::string name, company, file, query, error;
  };
  const std::vector<Case> cases = {
      {"an opening entry into period 0", "leeg", opening_file(), "",
       "Period 0 of year 2024 is closed"},
      {"a sale beside the skipped opening", "src", small_file(), "",
       "Period 3 of year 2024 is closed"},
      {"both openings kept", "src", opening_file(), "&opening_balance_mode=merge",
       "Period 0 of year 2024 is closed"},
      {"the stored opening replaced", "src", opening_file(), "&opening_balance_mode=overwrite",
       "Period 0 of year 2024 is closed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto accounts = count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1",
                                {k.company});
    auto r = upload("import?company_id=" + k.company + k.query, k.file, admin_);
    EXPECT_EQ(r.status, 403) << r.body;
    auto body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], "error.period_closed");
    EXPECT_EQ(body["error"], k.error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1", {k.company}),
              accounts);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'leeg'"), 0);
    EXPECT_EQ(text("SELECT group_concat(id || ':' || period_number) FROM transactions WHERE "
                   "company_id = 'src'"),
              "1:0");
  }
  // The same file is taken once its period is open again.
  server_.exec("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'src' AND "
               "fiscal_year = 2024 AND period_number = 3");
  EXPECT_EQ(import_ok("?company_id=src", small_file())["transactions"], 1);
}

TEST_F(XafRoutes, Permissions) {
  struct Case {
    std::string name;
    testing::Caller* who;
    std::string method, target;
    int status;
  };
  const std::vector<Case> cases = {
      {"bookkeeper imports into its company", &keeper_, "POST", "import?company_id=src", 200},
      {"bookkeeper may not create a company", &keeper_, "POST", "import?company_id=nieuw", 403},
      {"admin creates a company", &admin_, "POST", "import?company_id=nieuw", 200},
      {"read-only may not import", &reader_, "POST", "import?company_id=src", 403},
      {"read-only exports", &reader_, "GET", "export?company_id=src", 200},
      {"read-only users send no POST, a peek neither", &reader_, "POST", "peek?company_id=src",
       403},
      {"bookkeeper may not export another company", &keeper_, "GET", "export?company_id=default",
       403},
  };
  for (const auto& k : cases) {
    auto r = k.method == "GET"
                 ? server_.get("/api/v1/xaf/" + k.target, *k.who)
                 : upload(k.target, small_file(), *k.who);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.body;
  }
  EXPECT_EQ(server_.get("/api/v1/xaf/export").status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'nieuw'"), 1);
}

// A company that an import brings into being is set up as one made by the company route, at
// once: its system groups, the importer as its administrator, and a member who is no
// administrator can be given work in it.
TEST_F(XafRoutes, AnImportedCompanyIsSetUpAsACreatedOne) {
  ASSERT_EQ(server_.post("/api/v1/companies", R"({"id":"gemaakt","name":"Gemaakt"})", admin_).status,
            200);
  import_ok("?company_id=ingelezen", small_file());
  const std::string member = server_.add_user("medewerker", "src", "Boekhouder");
  const auto colleague = server_.login(member);
  auto admin_entry = [&](const std::string& company) {
    const json users = json::parse(server_.get("/api/v1/auth/users", admin_).body);
    json seen = json::array();
    for (const auto& u : users["items"]) {
      if (u["username"] != "beheer") continue;
      seen.push_back(std::ranges::count(u["companies"], json(company)));
      for (const auto& g : u["groups"])
        if (g["company_id"] == company) seen.push_back(g["name"]);
    }
    return seen;
  };
  std::vector<json> setups;
  for (const std::string company : {"gemaakt", "ingelezen"}) {
    SCOPED_TRACE(company);
    const std::string q = "?company_id=" + company;
    const json groups = json::parse(server_.get("/api/v1/groups/list" + q, admin_).body);
    std::map<std::string, std::string> group_ids;
    for (const auto& g : groups["items"]) group_ids[g["name"]] = g["id"];
    ASSERT_TRUE(group_ids.contains("Boekhouder")) << groups.dump();
    // Not yet the member's company.
    EXPECT_EQ(server_.get("/api/v1/ledger" + q, colleague).status, 403);
    ASSERT_EQ(server_.request("PUT", "/api/v1/auth/users/companies", admin_,
                              json{{"user_id", member}, {"companies", {"src", company}}}.dump())
                  .status,
              200);
    ASSERT_EQ(server_.request("PUT", "/api/v1/auth/users/groups", admin_,
                              json{{"user_id", member},
                                   {"company_id", company},
                                   {"groups", {group_ids["Boekhouder"]}}}
                                  .dump())
                  .status,
              200);
    EXPECT_EQ(server_.get("/api/v1/ledger" + q, colleague).status, 200);
    auto added = server_.post("/api/v1/ledger" + q,
                              json{{"company_id", company}, {"id", "4100"}, {"description", "Huur"},
                                   {"account_type", "ProfitLoss"}}
                                  .dump(),
                              colleague);
    EXPECT_EQ(added.status, 200) << added.body;
    json names = json::array();
    for (const auto& [name, id] : group_ids) names.push_back(name);
    setups.push_back({{"groups", names}, {"administrator", admin_entry(company)}});
  }
  EXPECT_EQ(setups[0]["groups"], json({"Admin", "Api", "Boekhouder", "Klant", "Readonly"}));
  EXPECT_EQ(setups[0]["administrator"], json({1, "Admin"}));
  EXPECT_EQ(setups[1], setups[0]);
}

// A file's fiscal year starts in the month its periods 1 to 12 give (period n starts n - 1
// months after it), else in its header's month, and is the one that holds those periods' dates
// (else the header's start date) on that month: a company it makes gets that month before its
// periods are made; an existing company must have it already. Periods that disagree on the
// month or the year, a month that starts no quarter, a booking dated outside the year or a file
// without periods whose start date does not read are refused before anything is stored; a peek
// still shows the file, with no year for an import.
TEST_F(XafRoutes, TheFilesPeriodsGiveTheStartMonth) {
  struct Listed {
    int number;
    std::string first, last;
  };
  // The sale of 5 November 2024 lies in each year here that starts in 2024.
  auto listing = [](const std::vector<Listed>& periods,
                    const std::string& header_start = "2024-01-01",
                    const std::string& sale = "2024-11-05") {
    std::string f = small_file("Nieuw BV", "100.00", "5");
    for (auto at = f.find("2024-03-05"); at != std::string::npos;
         at = f.find("2024-03-05", at + sale.size()))
      f.replace(at, 10, sale);
    std::string xml = "<periods>";
    for (const auto& p : periods)
      xml += "<period><periodNumber>" + std::to_string(p.number) +
             "</periodNumber><periodDesc>P</periodDesc><startDatePeriod>" + p.first +
             "</startDatePeriod><endDatePeriod>" + p.last + "</endDatePeriod></period>";
    f.replace(f.find("<periods/>"), 10, periods.empty() ? "<periods/>" : xml + "</periods>");
    f.replace(f.find("<startDate>2024-01-01"), 21, "<startDate>" + header_start);
    return f;
  };
  const std::string july = listing({{1, "2024-07-01", "2024-07-31"}});
  struct Accepted {
    std::string company, file, month, period_1;
  };
  const std::vector<Accepted> accepted{
      {"juli", july, "7", "2024-07-01 2024-07-31"},
      // Period 4 alone, in October: the year starts three months before it. Periods 0 and 13
      // say nothing of the month, and the header's date counts only without periods 1 to 12.
      {"herfst",
       listing({{0, "2024-07-01", "2024-07-01"}, {4, "2024-10-01", "2024-10-31"},
                {13, "2025-06-30", "2025-06-30"}}),
       "7", "2024-07-01 2024-07-31"},
      {"kop", listing({}, "2024-04-01"), "4", "2024-04-01 2024-04-30"},
  };
  for (const auto& k : accepted) {
    SCOPED_TRACE(k.company);
    import_ok("?company_id=" + k.company, k.file);
    EXPECT_EQ(text("SELECT value FROM settings WHERE company_id = ?1 AND key = "
                   "'fiscal_year_start_month'",
                   {k.company}),
              k.month);
    EXPECT_EQ(text("SELECT start_date || ' ' || end_date FROM fiscal_periods WHERE company_id = "
                   "?1 AND fiscal_year = 2024 AND period_number = 1",
                   {k.company}),
              k.period_1);
    // The opening entry of 1 January keeps its period 0 in the year read into.
    EXPECT_EQ(text("SELECT group_concat(fiscal_year || '/' || period_number, ' ') FROM (SELECT "
                   "* FROM transactions WHERE company_id = ?1 ORDER BY id)",
                   {k.company}),
              "2024/0 2024/5");
  }
  EXPECT_EQ(text("SELECT end_date FROM fiscal_periods WHERE company_id = 'juli' AND "
                 "fiscal_year = 2024 AND period_number = 12"),
            "2025-06-30");
  const std::string disagreeing =
      listing({{1, "2024-01-01", "2024-01-31"}, {4, "2024-07-01", "2024-07-31"}});
  struct Refusal {
    std::string company, file, says;
  };
  const std::vector<Refusal> refusals{
      // src reads month 1: its years would not be the file's.
      {"src", july,
       "starts in month 7, the fiscal years of company 'src' in month 1: its bookings would not "
       "fall in the company's periods (period 1 starts on 2024-07-01)"},
      {"maart", listing({{1, "2024-03-01", "2024-03-31"}}),
       "starts in month 3: a fiscal year starts in month 1, 4, 7 or 10, the first month of a "
       "calendar quarter (period 1 starts on 2024-03-01)"},
      {"juni", listing({{4, "2024-06-01", "2024-06-30"}}),
       "starts in month 3: a fiscal year starts in month 1, 4, 7 or 10, the first month of a "
       "calendar quarter (period 4 starts on 2024-06-01)"},
      {"maart", listing({}, "2024-03-01"),
       "starts in month 3: a fiscal year starts in month 1, 4, 7 or 10, the first month of a "
       "calendar quarter (the header's startDate is 2024-03-01)"},
      {"juli", listing({{1, "2024-10-01", "2024-10-31"}}), "company 'juli' in month 7"},
      {"oneens", disagreeing,
       "do not agree on the month its fiscal year starts in: period 1 starts on 2024-01-01 "
       "(month 1), period 4 starts on 2024-07-01 (month 4)"},
      // Period 12 of a July year is June of the next calendar year, not of this one.
      {"juli2",
       listing({{1, "2024-07-01", "2024-07-31"}, {12, "2024-06-01", "2024-06-30"}}),
       "do not lie in one fiscal year: period 1 starts on 2024-07-01 gives fiscal year 2024 "
       "(2024-07-01 to 2025-06-30), period 12 runs from 2024-06-01 to 2024-06-30"},
      {"jan2",
       listing({{1, "2024-01-01", "2024-01-31"}, {12, "2025-12-01", "2025-12-31"}}),
       "period 1 starts on 2024-01-01 gives fiscal year 2024 (2024-01-01 to 2024-12-31), "
       "period 12 runs from 2025-12-01 to 2025-12-31"},
      {"juli3", listing({{1, "2024-07-01", "2024-07-31"}, {12, "2025-06-01", "2025-07-31"}}),
       "period 12 runs from 2025-06-01 to 2025-07-31"},
      {"maart2024", listing({{1, "2024-07-01", "2024-07-31"}}, "2024-01-01", "2024-03-05"),
       "Transaction 2 in journal V (booking 2 of the file) is dated 2024-03-05, outside the "
       "file's fiscal year 2024 (2024-07-01 to 2025-06-30; period 1 starts on 2024-07-01)"},
      {"onleesbaar", listing({}, "1 juli 2024"),
       "lists none of the periods 1 to 12 and its header's startDate '1 juli 2024' is no date"},
  };
  for (const auto& k : refusals) {
    SCOPED_TRACE(k.company + " " + k.says);
    const auto companies = count("SELECT COUNT(*) FROM companies");
    const auto bookings = count("SELECT COUNT(*) FROM transactions");
    auto r = upload("import?company_id=" + k.company, k.file, admin_);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find(R"("error_key":"error.validation")"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(k.says), std::string::npos) << r.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), bookings);
  }
  for (const auto& k : refusals) {
    auto peek = upload("peek", k.file, admin_);
    ASSERT_EQ(peek.status, 200) << peek.body;
    const json seen = json::parse(peek.body);
    EXPECT_EQ(seen["fiscal_year"], 2024);
    EXPECT_EQ(seen["import_fiscal_year"], k.company == "src" || k.company == "juli"
                                              ? json(2024)
                                              : json(nullptr))
        << k.says;
  }
}

TEST_F(XafRoutes, RateLimitsPerAction) {
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(upload("peek", "not a file", admin_).status, 400) << i;
  auto limited = upload("peek", small_file(), admin_);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(json::parse(limited.body)["error"], "error.xaf.rate_limited");
  // Imports and exports count apart.
  EXPECT_EQ(server_.get("/api/v1/xaf/export?company_id=src&year=2024", admin_).status, 200);
  EXPECT_EQ(upload("import?company_id=src", small_file(), admin_).status, 200);
}

TEST_F(XafRoutes, UploadAboveTheLimitIsRefused) {
  // A declared length beyond 100 MiB and the form's framing is refused before the body is read.
  testing::RawClient raw(server_.port());
  auto r = raw.request("POST /api/v1/xaf/peek HTTP/1.1\r\nhost: x\r\nx-session-id: " +
                       admin_.session_id + "\r\ncontent-type: " + kFormType +
                       "\r\ncontent-length: " + std::to_string(101 * 1024 * 1024) +
                       "\r\n\r\n--" + kBoundary + "\r\n");
  EXPECT_EQ(r.status, 413);
}

}  // namespace
}  // namespace korvanta
