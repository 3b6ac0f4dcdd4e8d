// The CSV imports over real HTTP: each import with a dry run and a real run, a re-import that
// writes over a relation without losing its bank accounts, the refusals of the multipart body,
// the guards (before the upload is read) and the upload limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// The text after `boundary=` must match the `--csv-boundary` delimiters spelled out in csv_upload
// and in the hand-written bodies below, so change them together.
const std::string kFormType = "multipart/form-data; boundary=csv-boundary";

// Builds a form of two parts, a plain `note` and then the CSV under `field`, so an import passes
// only if it finds its part by name instead of taking the first. Another `field` gives a valid
// form without a `file` part. The CSV goes in unescaped and must not hold the delimiter itself.
std::string csv_upload(const std::string& csv, const std::string& field = "file") {
  return "--csv-boundary\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nignored\r\n"
         "--csv-boundary\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"export.csv\"\r\nContent-Type: text/csv\r\n\r\n" + csv +
         "\r\n--csv-boundary--\r\n";
}

// GoogleTest builds a new fixture for each test, so each starts with its own server and rows never
// carry over from one test to the next.
class ImportRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A bv");
    bookkeeper_ = server_.login(server_.add_user("boekhouder", "A", "Boekhouder"));
    client_ = server_.login(server_.add_user("klant", "A", "Klant"));
    admin_ = server_.login(server_.add_user("beheerder", "default", "Admin"));
  }

  // `target` is the tail of the path with its query string. The default `type` announces the
  // boundary; a test passes another one to send a body that is not a form.
  testing::RawResponse upload(const std::string& target, const std::string& body,
                              const testing::Caller& who, const std::string& type = kFormType) {
    return server_.request("POST", "/api/v1/imports/csv/" + target, who, body, type);
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // Tells two empty results apart: "(none)" when no row matched, "(null)" when the first column is
  // NULL. An aggregate such as group_concat over no rows still returns one row, hence "(null)".
  // Joining with `||` also gives NULL as soon as one operand is NULL.
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    return row ? row->text(0).value_or("(null)") : "(none)";
  }

  testing::TestServer server_;
  testing::Caller bookkeeper_, client_, admin_;
};

TEST_F(ImportRoutes, RelationsDryRunThenRealRunThenReimportKeepingBankAccounts) {
  // Rows are numbered with the header as 1, so d2, which has no name, is reported as row 3. d1 and
  // d3 make up the two imported. The blank line and the row without an id share a skipped count of
  // 1, so they are not both counted.
  const std::string file =
      "\xEF\xBB\xBFID;Naam;contact;straat;postcode;plaats\r\n"
      "d1;Bakkerij de Korst;  Jan  ;  Dorpsstraat 1 ;1234 AB;Ergens\r\n"
      "d2;;;;;\r\n\r\n"
      ";Zonder id;;;;\r\n"
      "\"d3\";\"Smit; Zonen\";;;;\r\n";
  // The dry run comes first, while the table is still empty; only then does the zero count below
  // prove that it wrote nothing.
  auto dry = upload("relations?company_id=A&dry_run=true", csv_upload(file), bookkeeper_);
  ASSERT_EQ(dry.status, 200) << dry.body;
  EXPECT_EQ(dry.body, R"({"imported":2,"skipped":1,"errors":[{"row":3,"message":"relatie d2: naam is verplicht"}],"dry_run":true})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0);

  auto real = upload("relations?company_id=A", csv_upload(file), bookkeeper_);
  ASSERT_EQ(real.status, 200) << real.body;
  EXPECT_EQ(json::parse(real.body)["imported"], 2);
  EXPECT_EQ(json::parse(real.body)["dry_run"], false);
  // The contact is trimmed but the street keeps its outer spaces. The file has no `land` column,
  // so both countries fall back to NL and join up as "NLNL".
  EXPECT_EQ(text("SELECT name || '|' || contact || '|' || street_address_street || '|' || "
                 "tax_registration_country || street_address_country FROM relations WHERE "
                 "company_id = 'A' AND id = 'd1'"),
            "Bakkerij de Korst|Jan|  Dorpsstraat 1 |NLNL");
  // The quotes keep the semicolon inside the name instead of starting a new column.
  EXPECT_EQ(text("SELECT name FROM relations WHERE id = 'd3'"), "Smit; Zonen");

  // The relation gets bank accounts, a fax and a postal address; a new import writes it over
  // as a whole and keeps the accounts.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES "
      "('A', 'd1', 'NL91ABNA0417164300'), ('A', 'd1', 'NL20INGB0001234567')"));
  // Fills columns that the next file does not mention, so that their clearing can be seen.
  ASSERT_TRUE(server_.pool().execute(
      "UPDATE relations SET fax = '010-1', postal_address_street = 'Postbus 1' WHERE id = 'd1'"));
  // This header has no contact column, yet the stored "Jan" must go: absent columns are emptied,
  // not left alone. The coalesce calls below keep a NULL from turning the whole joined string into
  // NULL.
  auto again = upload("relations?company_id=A",
                      csv_upload("id;naam;land\nd1;De Korst BV;BE\n"), bookkeeper_);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(text("SELECT name || '|' || coalesce(contact, '-') || '|' || coalesce(fax, '-') || '|' "
                 "|| coalesce(postal_address_street, '-') || '|' || street_address_country "
                 "FROM relations WHERE id = 'd1'"),
            "De Korst BV|-|-|-|BE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_bank_accounts WHERE relation_id = 'd1'"), 2);
}

// A spreadsheet program saves its CSV in the Windows code page: the names arrive as written,
// and a UTF-8 file beside it still reads as UTF-8. The choice is made cell by cell, after the
// byte-order mark is gone: a file with the mark and one byte of the code page, and a file that
// mixes the two (a UTF-8 export with a row typed in elsewhere), import as written.
TEST_F(ImportRoutes, RelationsSavedInTheWindowsCodePageKeepTheirAccents) {
  // `w` and `u` hold the same name and place, once with one byte per accent and once in UTF-8,
  // with the column separator included. A C++ hex escape swallows every hex digit after it, so
  // these literals work only because the next letter is never a digit or a to f.
  const std::string w = "Financi\xEBle Diensten \xC9indhoven;K\xF6ln";
  const std::string u = "Financi\xC3\xABle Diensten \xC3\x89indhoven;K\xC3\xB6ln";
  // `ids` gives both the rows to read back and the expected import count. Row m3 mixes the
  // encodings within one line, so a choice made per row would fail there. Ids differ between files
  // because all are imported into the same database.
  const struct {
    const char* what;
    std::vector<std::string> ids;
    std::string file;
  } files[] = {
      {"code page", {"w1"}, "id;naam;plaats\r\nw1;" + w + "\r\n"},
      {"UTF-8", {"u1"}, "id;naam;plaats\r\nu1;" + u + "\r\n"},
      {"mark and code page", {"b1"}, "\xEF\xBB\xBFid;naam;plaats\r\nb1;" + w + "\r\n"},
      {"mixed rows and cells",
       {"m1", "m2", "m3"},
       "\xEF\xBB\xBFid;naam;plaats\r\nm1;" + u + "\r\nm2;" + w +
           "\r\nm3;Financi\xC3\xABle Diensten \xC3\x89indhoven;K\xF6ln\r\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    auto r = upload("relations?company_id=A", csv_upload(f.file), bookkeeper_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["imported"], f.ids.size()) << r.body;
    for (const auto& id : f.ids) {
      // Reads back through the API, so the accents are checked in the JSON answer as well as in
      // storage.
      auto got = server_.get("/api/v1/relations/get?company_id=A&id=" + id, bookkeeper_);
      ASSERT_EQ(got.status, 200) << id << " " << got.body;
      const json relation = json::parse(got.body);
      EXPECT_EQ(relation["name"], "Financiële Diensten Éindhoven") << id;
      EXPECT_EQ(relation["street_address"]["city"], "Köln") << id;
    }
  }
}

TEST_F(ImportRoutes, VatCodesExchangeRatesAndCurrenciesDryAndReal) {
  // `check_sql` runs before the dry run, after it and after the real run. `stored` shows the
  // conversions: "21,0" becomes 21.0 with its decimal kept, and decimals 0 with "nee" becomes
  // "00".
  struct Case {
    std::string target, csv;
    const testing::Caller* who;
    std::string answer;  // the real run's; the dry run answers the same with dry_run true
    std::string check_sql, stored;
  } cases[] = {
      {"vat-codes?company_id=A", "code;omschrijving;percentage\nH21;Hoog;21,0\nX;Fout;eenentwintig\n",
       &bookkeeper_,
       R"({"imported":1,"skipped":0,"errors":[{"row":3,"message":"BTW-code X: percentage ongeldig: eenentwintig"}],"dry_run":false})",
       "SELECT group_concat(id || '=' || rate) FROM vat_codes WHERE company_id = 'A'", "H21=21.0"},
      {"exchange-rates", "datum;van;naar;koers\n2024-03-01;USD;EUR;0,91\n2024-13-01;USD;EUR;1\n",
       &admin_,
       R"({"imported":1,"skipped":0,"errors":[{"row":3,"message":"datum ongeldig: 2024-13-01"}],"dry_run":false})",
       "SELECT group_concat(date || '=' || rate) FROM exchange_rates", "2024-03-01=0.91"},
      {"currencies", "code;naam;symbool;decimalen;actief\nISK;IJslandse kroon;kr;0;nee\n", &admin_,
       R"({"imported":1,"skipped":0,"errors":[],"dry_run":false})",
       "SELECT name || decimals || active FROM currencies WHERE code = 'ISK'", "IJslandse kroon00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // "vat-codes?company_id=A" already has a query and gets "&dry_run=true"; "currencies" gets
    // "?dry_run=true".
    const std::string dry_target = c.target + (c.target.find('?') == std::string::npos ? "?" : "&") +
                                   "dry_run=true";
    // Compares with the state found beforehand, so the check does not depend on the table being
    // empty.
    const std::string before = text(c.check_sql);
    auto dry = upload(dry_target, csv_upload(c.csv), *c.who);
    ASSERT_EQ(dry.status, 200) << dry.body;
    // The alias `json` is ordered_json, which keeps the key order of the parsed text. Plain
    // nlohmann::json would sort the keys, and the byte-for-byte comparison with dump() would fail.
    json expected = json::parse(c.answer);
    expected["dry_run"] = true;
    EXPECT_EQ(dry.body, expected.dump());
    EXPECT_EQ(text(c.check_sql), before);
    auto real = upload(c.target, csv_upload(c.csv), *c.who);
    EXPECT_EQ(real.body, c.answer);
    EXPECT_EQ(text(c.check_sql), c.stored);
  }
}

TEST_F(ImportRoutes, BodiesThatAreNoFormOrHoldNoFileAreRefused) {
  auto not_a_form = upload("relations?company_id=A", "id;naam\n1;x\n", bookkeeper_, "text/csv");
  EXPECT_EQ(not_a_form.status, 400);
  EXPECT_EQ(not_a_form.body, "Invalid `boundary` for `multipart/form-data` request");
  // This body is no form either, so getting the query error shows that the query string is judged
  // before the form.
  auto bad_query = upload("relations?company_id=A&dry_run=yes", "id;naam\n", bookkeeper_, "text/csv");
  EXPECT_EQ(bad_query.status, 400);
  EXPECT_EQ(bad_query.body.rfind("Failed to deserialize query string", 0), 0u) << bad_query.body;

  // The cases are, in order: a file under the wrong field name, a form cut off before its closing
  // delimiter, a header without rows, and commas as separators, which leave both `id` and `naam`
  // unfound.
  struct Case {
    std::string body, key, text;
  } cases[] = {
      {csv_upload("id;naam\n1;x\n", "csv"), "error.no_csv_uploaded", "error.no_csv_uploaded"},
      {"--csv-boundary\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nid;naam\n1;x",
       "error.validation", "multipart: Error parsing `multipart/form-data` request"},
      {csv_upload("id;naam\n"), "error.csv_no_data_rows", "error.csv_no_data_rows"},
      {csv_upload("id,naam\n1,x\n"), "error.csv_missing_required_columns",
       "error.csv_missing_required_columns|cols=id naam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = upload("relations?company_id=A", c.body, bookkeeper_);
    EXPECT_EQ(r.status, 400);
    json answer = json::parse(r.body);
    EXPECT_EQ(answer["error_key"], c.key);
    EXPECT_EQ(answer["error"], c.text);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0);
}

TEST_F(ImportRoutes, GuardsRefuseBeforeTheUploadIsRead) {
  // A malformed form: any guard that let it through would answer "multipart: ...".
  const std::string broken = "--csv-boundary\r\nno headers end";
  // A missing right is answered with 400 and an error key, whereas the installation-wide tables
  // below answer 403.
  auto no_key = upload("relations?company_id=A", broken, client_);
  EXPECT_EQ(no_key.status, 400);
  EXPECT_NE(no_key.body.find(R"("error_key":"error.permission_denied")"), std::string::npos);
  // Shared tables need the settings right of the installation.
  auto rates = upload("exchange-rates?company_id=A", broken, bookkeeper_);
  EXPECT_EQ(rates.status, 403) << rates.body;
  EXPECT_NE(rates.body.find("error.access_denied.admin_only"), std::string::npos) << rates.body;
  EXPECT_EQ(upload("currencies?company_id=A", broken, bookkeeper_).status, 403);

  // The rule covers updates only and no relation exists yet, but the import is still held: an
  // active hard rule stops it even when the file would only create rows.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, mode) VALUES ('r1', 'A', "
      "'vier ogen', '{\"type\":\"entity_change\",\"entity_type\":\"relation\",\"operation\":\"update\"}', 'hard')"));
  // This form is well-formed, so the refusal can only come from the rule and not from parsing.
  auto held = upload("relations?company_id=A", csv_upload("id;naam\nd1;x\n"), bookkeeper_);
  EXPECT_EQ(held.status, 400);
  EXPECT_NE(held.body.find(R"("error_key":"error.approval.hard_rule_active")"), std::string::npos);
  // VAT codes are no entity of the rule.
  EXPECT_EQ(upload("vat-codes?company_id=A", csv_upload("code;omschrijving;percentage\nH;H;21\n"),
                   bookkeeper_).status,
            200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0);
}

TEST_F(ImportRoutes, AcceptsUploadsBeyondTheDefaultBodyLimit) {
  // About 3 MiB of rows: more than a JSON body may hold, well within the upload limit.
  std::string csv = "datum;van;naar;koers\n";
  int rows = 0;
  // Each row gets its own currency code, so no two share a date and pair. The 80 filler characters
  // form a fifth column without a header, which the import must tolerate. A line is about 107
  // bytes, so the loop ends near 29,500 rows, with `rows` equal to the number of data lines.
  for (; csv.size() < 3 * 1024 * 1024; ++rows)
    csv += "2024-01-01;C" + std::to_string(rows) + ";EUR;1.5;" + std::string(80, 'x') + "\n";
  auto r = upload("exchange-rates?dry_run=true", csv_upload(csv), admin_);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  // Equal counts prove that the body was read to its end and not cut off at a smaller limit.
  EXPECT_EQ(json::parse(r.body)["imported"].get<int>(), rows);
}

}  // namespace
}  // namespace korvanta
