// The statement import over real HTTP: format detection, the matched answer, the staged rows
// with their dedup hashes, the refusals and the guard, and two uploads of one file at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/testing/server.h"
#include "core/encoding.h"
#include "core/xml_scan.h"
#include "testing/bookings.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// The boundary has to equal the one form() writes, where it appears with two leading dashes. If
// they differ the server finds no parts in the body.
const std::string kFormType = "multipart/form-data; boundary=bank-boundary";
// The three bytes of the UTF-8 byte-order mark, put in front of a file to check that neither
// detection nor reading stumbles over it.
const std::string kBom = "\xEF\xBB\xBF";

// One uploaded file. The name may be empty, and several parts go out under the same field name
// "file".
struct Part {
  std::string file_name, data;
};

// Lines end in CRLF, as multipart requires. An empty vector gives just the closing delimiter, a
// well-formed form without files. The data is not escaped, so it must not contain the delimiter
// itself.
std::string form(const std::vector<Part>& parts) {
  std::string out;
  for (const auto& p : parts)
    out += "--bank-boundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           p.file_name + "\"\r\n\r\n" + p.data + "\r\n";
  return out + "--bank-boundary--\r\n";
}

// The sign of the amount decides the side: 125.50 becomes a Credit and -4.50 a Debit of 4.50. The
// second line leaves name and iban empty, which the answer gives as null.
const std::string kCsv =
    "datum,bedrag,omschrijving,naam,iban\n"
    "2024-01-31,125.50,Factuur 2024-001,Klant BV,NL11KLANT\n"
    "2024-01-31,-4.50,Koffie,,\n";

// One credit of 100,00 between an opening balance of 10,00 and a closing one of 110,00. The
// description expected from it is the text after /REMI/, "Factuur 9", not the whole :86: field.
const std::string kMt940 =
    "{1:F01BANKNL2A}{2:O940}{4:\n:20:S1\n:25:NL00BANK0123456789EUR\n:60F:C240101EUR10,00\n"
    ":61:2401020102C100,00NTRFNONREF//B1\n:86:/NAME/Jansen/REMI/Factuur 9/\n:62F:C240131EUR110,00\n-}";

// A statement with one debit entry of 7.00, whose description comes from the Ustrd element.
const std::string kCamt =
    "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
    "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>NL00BANK0123456789</IBAN></Id></Acct>"
    "<Ntry><Amt Ccy=\"EUR\">7.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-01</Dt>"
    "</BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>Camt regel</Ustrd></RmtInf></TxDtls></NtryDtls>"
    "</Ntry></Stmt></BkToCstmrStmt></Document>";

// The bookkeeper belongs to company "default"; company A exists beside it for the access checks
// and the API key. No accounts or relations are set up here, so a test that expects proposals
// inserts the data they come from.
class BankImportRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A bv");
    bookkeeper_id_ = server_.add_user("boekhouder", "default", "Boekhouder");
    bookkeeper_ = server_.login(bookkeeper_id_);
  }
  // The query is appended as it stands and must bring its own question mark. Without a caller the
  // upload goes out as the bookkeeper.
  testing::RawResponse upload(const std::vector<Part>& parts, const std::string& query = "",
                              const testing::Caller* who = nullptr) {
    return server_.request("POST", "/api/v1/bank/parse" + query, who ? *who : bookkeeper_,
                           form(parts), kFormType);
  }
  // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failure
  // the body is still parsed, which throws if it is not JSON.
  json upload_ok(const std::vector<Part>& parts, const std::string& query = "") {
    auto r = upload(parts, query);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // Counts staged rows of one company whatever their status, so booked lines are included.
  std::int64_t staged(const std::string& company = "default") {
    return server_.state().pool.fetch_one(
        "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1", {company})->i64(0).value();
  }

  testing::TestServer server_;
  std::string bookkeeper_id_;
  testing::Caller bookkeeper_;
};

// Without a format the file name and the first bytes choose the reader; with one, even an empty
// one, they are ignored. The profile inserted first counts its columns from 0 and has no header,
// so "-1,00;01-02-2024;Eigen" reads as amount, date and description.
TEST_F(BankImportRoutes, ChoosesTheReaderByFormatNameOrContent) {
  // A profile of our own under the id "csv" and the built-in ING layout.
  server_.exec(
      "INSERT INTO bank_profiles (id, name, delimiter, has_header, date_column, date_format, "
      "amount_column, description_column, amount_is_signed) VALUES ('csv', 'Eigen', ';', 0, 1, "
      "'%d-%m-%Y', 0, 2, 1)");
  // This layout has the side in its own column, "Af" here, instead of a sign on the amount. The
  // description is the last of the nine columns, so reading it with another layout gives a
  // different text.
  const std::string ing =
      "Datum;Naam;Rekening;Tegenrekening;Code;Af Bij;Bedrag;Mutatie;Omschrijving\n"
      "20240105;Shop;NL1;NL02;GT;Af;12,50;x;ING regel\n";
  struct Case {
    // The .STA case cuts the file to begin at ":20:", which removes the "{1:" opening, so that the
    // name alone has to decide. The last two cases send CSV text under an .xml name: read by the
    // name, they would go to the CAMT.053 reader.
    const char* what;
    std::string query, file_name, data;
    std::string format, first_description;
  } cases[] = {
      {"an .XML name in upper case, content behind a byte-order mark", "", "afschrift.XML",
       kBom + kCamt, "Camt053", "Camt regel"},
      {"content beginning <?xml", "", "upload.bin", kCamt, "Camt053", "Camt regel"},
      {"an .STA name", "", "X.STA", kMt940.substr(kMt940.find(":20:")), "Mt940", "Factuur 9"},
      {"content beginning {1:", "", "upload", kMt940, "Mt940", "Factuur 9"},
      {"an undetected upload reads by the profile csv", "", "a.txt", "-1,00;01-02-2024;Eigen\n",
       "Csv", "Eigen"},
      {"csv_ing and ing both name the ING layout", "?format=csv_ing", "a.csv", ing, "Csv", "ING regel"},
      {"", "?format=ing", "a.csv", kBom + ing, "Csv", "ING regel"},
      {"an unknown profile (CAMT053 in capitals) reads by the default layout", "?format=CAMT053",
       "a.xml", kCsv, "Csv", "Factuur 2024-001"},
      {"an empty format skips detection", "?format=", "a.xml", kCsv, "Csv", "Factuur 2024-001"},
  };
  // source_format is "Csv" for every profile, so the description of the first entry is what tells
  // the CSV layouts apart.
  for (const auto& c : cases) {
    auto a = upload_ok({{c.file_name, c.data}}, c.query);
    EXPECT_EQ(a["source_format"], c.format) << c.what;
    EXPECT_EQ(a["statements"][0]["entries"][0]["description"], c.first_description) << c.what;
  }
}

TEST_F(BankImportRoutes, AnswersTheMatchedStatementAndStagesEveryLine) {
  // The fallback accounts are proposed because the company has them.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('default', '47990', 'Overige kosten', 'ProfitLoss'), ('default', '80002', "
               "'Overige opbrengsten', 'ProfitLoss')");
  // The cut after 20 characters falls inside the header word "omschrijving", so neither part is a
  // usable file alone. The parts are joined in the order sent and read as one statement; the IBAN
  // comes from the query, as the CSV holds none.
  auto a = upload_ok({{"", kCsv.substr(0, 20)}, {"jan.csv", kCsv.substr(20)}},
                     "?account_iban=NL00MINE");
  // The dump is compared as text, which also fixes the order of the members. The balances are "0"
  // because the CSV states none, and the dates are the first and last of its entries. The credit
  // is given 80002 and the debit 47990. The confidence is 0.1 held as a float and printed as a
  // double, hence the long tail of digits.
  EXPECT_EQ(a["statements"][0].dump(),
            R"({"account_iban":"NL00MINE","account_name":null,"currency":"EUR","opening_balance":"0",)"
            R"("closing_balance":"0","from_date":"2024-01-31","to_date":"2024-01-31","entries":[)"
            R"({"entry_id":null,"date":"2024-01-31","value_date":null,"amount":"125.50","credit_debit":"Credit",)"
            R"("counterparty_name":"Klant BV","counterparty_iban":"NL11KLANT","counterparty_bic":null,)"
            R"("description":"Factuur 2024-001","reference":null,"transaction_type":null,)"
            R"("matched_relation_id":null,"matched_account_id":"80002","match_confidence":0.10000000149011612,)"
            R"("booked":false},)"
            R"({"entry_id":null,"date":"2024-01-31","value_date":null,"amount":"4.50","credit_debit":"Debit",)"
            R"("counterparty_name":null,"counterparty_iban":null,"counterparty_bic":null,)"
            R"("description":"Koffie","reference":null,"transaction_type":null,)"
            R"("matched_relation_id":null,"matched_account_id":"47990","match_confidence":0.10000000149011612,)"
            R"("booked":false}]})");
  auto row = server_.state().pool.fetch_one(
      "SELECT statement_date, amount, debit_credit, description, counterparty_name, "
      "bank_account_iban, suggested_account_id, status, dedup_hash FROM bank_staging_lines "
      "WHERE description = 'Factuur 2024-001'");
  ASSERT_TRUE(row);
  // value() is called on each column, so a NULL in one of them stops the test instead of passing
  // as empty text.
  std::vector<std::string> values;
  for (std::size_t i = 0; i < row->size(); ++i) values.push_back(row->text(i).value());
  // The digest covers company, date, amount, side and description. The counterparty and the IBAN
  // of the statement are not part of it, so they do not tell two lines apart.
  EXPECT_EQ(values, (std::vector<std::string>{
                        "2024-01-31", "125.50", "Credit", "Factuur 2024-001", "Klant BV", "NL00MINE",
                        "80002", "unbooked",
                        core::sha256_hex("default|2024-01-31|125.50|Credit|Factuur 2024-001")}));
  EXPECT_EQ(staged(), 2);
}

// Duplicates are numbered within an upload, so two equal card payments are both kept, while
// sending the file again gives the same numbers and thus the same hashes.
TEST_F(BankImportRoutes, EqualLinesOfOneUploadAreBothStagedAndAReuploadStagesNothing) {
  // The first two lines are equal in every text; the third has the same value but is written 3.5.
  // "h" stands in for a header row, which is skipped.
  const std::string file =
      "h\n2024-02-01,-3.50,Kaartbetaling\n2024-02-01,-3.50,Kaartbetaling\n2024-02-01,-3.5,Kaartbetaling\n";
  auto first = upload_ok({{"card.csv", file}});
  EXPECT_EQ(first["statements"][0]["entries"].size(), 3u);
  // The first occurrence is hashed over the plain texts, the second with "|2" added. The third
  // line differs in its amount text, so it gets a hash of its own without a number.
  const std::string joined = "default|2024-02-01|3.50|Debit|Kaartbetaling";
  auto hashes = server_.state().pool.fetch_all(
      "SELECT dedup_hash FROM bank_staging_lines ORDER BY id");
  ASSERT_TRUE(hashes);
  ASSERT_EQ(hashes->size(), 3u);
  EXPECT_EQ(hashes->rows[0].text(0).value(), core::sha256_hex(joined));
  EXPECT_EQ(hashes->rows[1].text(0).value(), core::sha256_hex(joined + "|2"));
  EXPECT_EQ(hashes->rows[2].text(0).value(),
            core::sha256_hex("default|2024-02-01|3.5|Debit|Kaartbetaling"));

  // A booked line stays booked; the answer lists it again, unbooked, and nothing is added.
  server_.exec("UPDATE bank_staging_lines SET status = 'booked' WHERE id = (SELECT MIN(id) FROM bank_staging_lines)");
  auto again = upload_ok({{"card.csv", file}});
  EXPECT_EQ(again["statements"][0]["entries"].size(), 3u);
  // The entries in the answer come from the file, so they do not show that the line has been
  // booked since.
  EXPECT_EQ(again["statements"][0]["entries"][0]["booked"], false);
  // The hashes of the second upload, including the one with "|2", are all present already, so the
  // count stays at three.
  EXPECT_EQ(staged(), 3);
  // Skipping a known line must not write to its row: a status set back to unbooked would let the
  // line be booked twice.
  EXPECT_EQ(server_.state().pool.fetch_one(
                "SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'")->i64(0).value(),
            1);
}

// The three entries each draw their proposal from another source: an open invoice of a known
// relation, a match rule, and a booking template.
TEST_F(BankImportRoutes, ProposalsComeFromTheCompanysRulesRelationsTemplatesAndOpenItems) {
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Klant BV'), "
               "('default', 'R2', 'Verhuur')");
  // This account number equals the counterparty IBAN of the first CSV line and so ties that line
  // to R1.
  server_.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES "
               "('default', 'R1', 'NL11KLANT')");
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('default', '1300', 'Debiteuren', 'Balance')");
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('default', 'VERKOOP', 'Verkoop', 'Sales')");
  // Leaves invoice 2024-001 of R1 open on account 1300 for 125.50, the amount of the first CSV
  // line, whose description names the same invoice.
  testing::seed_booking(server_.pool(),
                        {.company = "default", .id = 1, .journal = "VERKOOP", .date = "2024-01-10",
                         .description = "F",
                         .lines = {{.account = "1300", .amount = "125.50", .relation = "R1",
                                    .invoice_ref = "2024-001", .description = "F"}}});
  // The pattern '^koffie' is in small letters and has to match "Koffie", so the comparison ignores
  // case. The override of 0.7 comes back as the confidence of the entry.
  server_.exec("INSERT INTO bank_match_rules (id, company_id, name, description_pattern, "
               "target_account_id, confidence_override, match_mode) VALUES "
               "('r1', 'default', 'Koffie', '^koffie', '4100', '0.7', 'regex')");
  // The account proposed is the one in the template's lines. The match text "verhuur" occurs in
  // the counterparty name "Verhuur BV", again without regard to case.
  server_.exec("INSERT INTO booking_templates (id, company_id, name, journal_id, lines, "
               "match_name_contains, relation_id) VALUES ('t1', 'default', 'Huur', 'MEMO', "
               "'[{\"account_id\":\"4300\"}]', 'verhuur', 'R2')");
  const std::string file = kCsv + "2024-02-01,-900.00,Huur februari,Verhuur BV,\n";
  auto a = upload_ok({{"jan.csv", file}});
  // The entries keep the order of the file: the invoice, the coffee, and the rent line added
  // above.
  const auto& e = a["statements"][0]["entries"];
  EXPECT_EQ(e[0]["matched_relation_id"], "R1");
  EXPECT_EQ(e[0]["matched_account_id"], "1300");  // where the relation's invoice is open
  EXPECT_EQ(e[0]["matched_invoice_ref"], "2024-001");
  EXPECT_EQ(e[0]["match_open_item_reason"], "Factuur 2024-001 in omschrijving");
  // Compared as printed text, since 0.95 is held as a float and shows as 0.949999988079071 once
  // widened to a double.
  EXPECT_EQ(e[0]["match_confidence"].dump(), "0.949999988079071");
  EXPECT_EQ(e[1]["matched_account_id"], "4100");
  EXPECT_EQ(e[1]["match_confidence"].dump(), "0.699999988079071");
  // Without an invoice the member is left out, unlike matched_relation_id, which is sent as null
  // when there is none.
  EXPECT_FALSE(e[1].contains("matched_invoice_ref"));
  EXPECT_EQ(e[2]["matched_account_id"], "4300");
  EXPECT_EQ(e[2]["matched_relation_id"], "R2");  // by name: "verhuur" is held by "verhuur bv"
  // The staged row holds the same account, relation and invoice as the answer, so the proposal can
  // still be read after the upload.
  auto row = server_.state().pool.fetch_one(
      "SELECT suggested_account_id, suggested_relation_id, suggested_invoice_ref FROM "
      "bank_staging_lines WHERE description = 'Factuur 2024-001'");
  EXPECT_EQ(row->text(0).value() + " " + row->text(1).value() + " " + row->text(2).value(),
            "1300 R1 2024-001");
}

// A company on a chart without the built-in fallback 80002: a customer and a supplier with
// their bank accounts and one open invoice each, the statement files as their banks export them.
TEST_F(BankImportRoutes, BankFilesAreMatchedOnTheAccountsTheRelationsOpenItemsSitOn) {
  // Receivables and payables sit on 13000 and 16000 here, so those accounts can be proposed only
  // if they are taken from the open items.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('default', '13000', 'Debiteuren', 'Balance'), ('default', '16000', "
               "'Crediteuren', 'Balance'), ('default', '47990', 'Overige kosten', 'ProfitLoss'), "
               "('default', '80000', 'Omzet', 'ProfitLoss')");
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R-VRIES', "
               "'De Vries Advies'), ('default', 'R-KAMP', 'Kamphuis Drukwerk')");
  server_.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES "
               "('default', 'R-VRIES', 'NL91ABNA0417164300'), ('default', 'R-KAMP', "
               "'NL02RABO0123456789')");
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('default', 'VK', 'Verkoop', 'Sales'), ('default', 'IK', 'Inkoop', 'Purchase')");
  // Seeds one open item: sales debit the receivables account, purchases credit the payables
  // account. R-VRIES gets two, so for that relation the invoice has to be picked by the number in
  // the description or by the amount.
  auto invoice = [&](const char* journal, const char* account, const char* side,
                     const char* relation, const char* ref, const char* amount) {
    testing::seed_booking(server_.pool(),
                          {.company = "default", .journal = journal, .date = "2024-08-20",
                           .period = 8,
                           .lines = {{.account = account, .amount = amount, .side = side,
                                      .relation = relation, .invoice_ref = ref}}});
  };
  invoice("VK", "13000", "Debit", "R-VRIES", "2024-017", "1210.00");
  invoice("VK", "13000", "Debit", "R-VRIES", "2024-018", "605.00");
  invoice("IK", "16000", "Credit", "R-KAMP", "INK-5531", "363.00");

  // "date amount side | name iban bic | reference | description => account relation invoice"
  auto shapes = [](const json& answer) {
    // Turns each entry into one line of text, so that a mismatch shows the whole entry at once.
    std::vector<std::string> out;
    for (const auto& e : answer["statements"][0]["entries"]) {
      // A missing member and a null one both become "-", as the answer uses both forms for
      // "nothing".
      auto text = [&](const char* member) {
        return e.contains(member) && e[member].is_string() ? e[member].get<std::string>() : "-";
      };
      out.push_back(text("date") + " " + text("amount") + " " + text("credit_debit") + " | " +
                    text("counterparty_name") + " " + text("counterparty_iban") + " " +
                    text("counterparty_bic") + " | " + text("reference") + " | " +
                    text("description") + " => " + text("matched_account_id") + " " +
                    text("matched_relation_id") + " " + text("matched_invoice_ref"));
    }
    return out;
  };
  const auto dir = testing::source_dir() / "tests/fixtures/bank";
  auto mt940 = upload_ok({{"afschrift.sta", testing::read_file(dir / "mt940-structured-86.sta")}});
  EXPECT_EQ(mt940["statements"][0]["account_iban"], "NL55INGB0001234567");
  EXPECT_EQ(mt940["statements"][0]["closing_balance"], "1834.50");
  // The second entry nowhere names INK-5531; what it shares with that invoice is the IBAN of
  // R-KAMP and the amount 363.00. Its side is Debit, money paid out, which settles a credit on
  // 16000. The fuel payment matches no relation and falls back to 47990.
  EXPECT_EQ(shapes(mt940),
            (std::vector<std::string>{
                "2024-09-05 1210.00 Credit | DE VRIES ADVIES BV NL91ABNA0417164300 ABNANL2A | "
                "24090500001 | Factuur 2024-017 klantnr 88 => 13000 R-VRIES 2024-017",
                "2024-09-10 363.00 Debit | Drukkerij Kamphuis NL02RABO0123456789 RABONL2U | "
                "2024880011223344 | 2024880011223344 => 16000 R-KAMP INK-5531",
                "2024-09-12 12.50 Debit | Tankstation De Rotonde NL45BUNQ2040937733 - | "
                "24091200003 | Pinbetaling brandstof => 47990 - -"}));

  // The export carries its header row although the layout has none; interest received has no
  // proposal, as the company has no account 80002.
  auto csv = upload_ok({{"export.csv", testing::read_file(dir / "rabo-profile-with-header.csv")}},
                       "?format=rabo&account_iban=NL76RABO0300123456");
  // Three entries come back, so the header row was not taken for a payment. This export gives no
  // BIC and no reference, hence the dashes, and "Factuur 2024-018" now picks the other invoice of
  // R-VRIES.
  EXPECT_EQ(shapes(csv),
            (std::vector<std::string>{
                "2024-10-02 605.00 Credit | DE VRIES ADVIES BV NL91ABNA0417164300 - | - | "
                "Factuur 2024-018 => 13000 R-VRIES 2024-018",
                "2024-10-03 0.42 Credit | Rente - - | - | Rente derde kwartaal => - - -",
                "2024-10-04 45.00 Debit | Tankstation De Rotonde NL45BUNQ2040937733 - | - | "
                "Pinbetaling brandstof => 47990 - -"}));
  // An entry without a proposal has confidence 0.0, while the fallback accounts in the earlier
  // test come with 0.1.
  EXPECT_EQ(csv["statements"][0]["entries"][1]["match_confidence"].dump(), "0.0");
  // COALESCE makes a NULL visible as text: the columns have to be NULL, as an empty string would
  // show as empty here.
  auto staged_row = server_.state().pool.fetch_one(
      "SELECT COALESCE(suggested_account_id, 'NULL') || ' ' || COALESCE(suggested_relation_id, "
      "'NULL') FROM bank_staging_lines WHERE description = 'Rente derde kwartaal'");
  ASSERT_TRUE(staged_row);
  EXPECT_EQ(staged_row->text(0).value(), "NULL NULL");
  // Three lines from the MT940 file and three from the CSV.
  EXPECT_EQ(staged(), 6);
}

TEST_F(BankImportRoutes, RefusalsAndGuards) {
  server_.add_user("klant", "default", "Klant");
  const auto client = server_.login(server_.state().pool.fetch_one(
      "SELECT id FROM users WHERE username = 'klant'")->text(0).value());
  const auto reader = server_.login(server_.add_user("lezer", "default", "Readonly"));
  // The key belongs to a user of company A and is issued for A, so it can reach what the
  // bookkeeper of "default" cannot.
  const auto key = server_.api_key(server_.add_user("sleutel", "A", "Boekhouder"), "A");

  struct Case {
    // Messages are compared whole, including the byte index. ":20:X" and its newline take 6 bytes,
    // so the bad byte is at index 6; "h" and its newline take 2, so the cut sequence starts at
    // index 2. The profile is named 'ing' although the query said csv_ing. A null caller stands
    // for the bookkeeper.
    const char* what;
    std::vector<Part> parts;
    std::string query;
    const testing::Caller* who;
    int status;
    std::string error_key, error;
  } cases[] = {
      {"no parts", {}, "?format=mt940", nullptr, 400, "error.import", "No file uploaded"},
      {"only empty parts", {{"a.sta", ""}, {"b.sta", ""}}, "", nullptr, 400, "error.import",
       "No file uploaded"},
      {"MT940 not UTF-8", {{"a.sta", ":20:X\n\xff\n"}}, "", nullptr, 400, "error.import",
       "Unrecognised statement file: not UTF-8 text (invalid utf-8 sequence of 1 bytes from "
       "index 6); tried MT940"},
      {"CSV with a cut sequence", {{"a.csv", "h\n\xc3"}}, "?format=csv_ing", nullptr, 400,
       "error.import",
       "Unrecognised statement file: not UTF-8 text (incomplete utf-8 byte sequence from index "
       "2); tried CSV (profile 'ing')"},
      {"a PDF, detected", {{"afschrift.pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"}}, "",
       nullptr, 400, "error.import",
       "Unrecognised statement file: a PDF document, not a bank statement; tried CAMT.053, "
       "MT940 and CSV (profile 'csv')"},
      {"a PDF that is UTF-8 text, sent as CAMT.053", {{"a.xml", "%PDF-1.4\n1 0 obj\n"}}, "",
       nullptr, 400, "error.import",
       "Unrecognised statement file: a PDF document, not a bank statement; tried CAMT.053"},
      {"a reader's refusal", {{"a.sta", ":25:X\n:61:230123D5,25NTRF\n"}}, "", nullptr, 400,
       "error.import", "MT940 :61: line too short: 230123D5,25NTRF"},
      {"a document type", {{"a.xml", "<!DOCTYPE d><Document/>"}}, "", nullptr, 400, "error.import",
       "CAMT.053 parse error: a document type declaration is not allowed"},
      // First bytes libxml2 would read as UTF-16 "<?" and the check as "<", NUL, "?", ahead of
      // a 1 MB attribute bomb: a file in UTF-16 is no UTF-8 text.
      {"a UTF-16 opening ahead of an attribute bomb",
       {{"a.xml", std::string("\x3C\x00\x3F\x00", 4) + "pi '?><Document" + [] {
           // Adds attributes a0, a1, a2 and so on until the text reaches 1,000,000 bytes. The
           // number keeps the names distinct, as XML does not allow an attribute twice on one
           // element. The four opening bytes are built with an explicit length because the literal
           // holds NUL bytes, at which a plain conversion would stop.
           std::string a;
           for (int i = 0; a.size() < 1'000'000; ++i) a += " a" + std::to_string(i) + "=\"v\"";
           return a;
         }() + "/>"}},
       "", nullptr, 400, "error.import",
       "Failed to read CAMT.053 file: stream did not contain valid UTF-8"},
      {"a NUL byte ahead of an attribute bomb",
       {{"a.xml", "<?xml version=\"1.0\"?><Document x='" + std::string(1, '\0') + "'/>"}}, "",
       nullptr, 400, "error.import",
       "CAMT.053 parse error: " + std::string(core::kXmlNulByteRefusal)},
      {"a client lacks bank.import", {{"a.csv", kCsv}}, "", &client, 400,
       "error.permission_denied", "error.permission_denied"},
  };
  for (const auto& c : cases) {
    auto r = upload(c.parts, c.query, c.who);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // After a wrong status the body may not be JSON, and parsing it would throw and end the test;
    // skipping it lets the remaining cases run.
    if (r.status != c.status) continue;
    auto body = json::parse(r.body);
    EXPECT_EQ(body["error_key"], c.error_key) << c.what;
    EXPECT_EQ(body["error"], c.error) << c.what;
  }
  EXPECT_EQ(staged(), 0);

  // The read-only user is stopped with 403, whereas the client above got 400 with
  // error.permission_denied.
  EXPECT_EQ(upload({{"a.csv", kCsv}}, "", &reader).status, 403);
  EXPECT_EQ(upload({{"a.csv", kCsv}}, "?company_id=A").status, 403);  // no access to A
  // The body is not a multipart form, which is refused whatever it contains.
  auto not_a_form = server_.request("POST", "/api/v1/bank/parse", bookkeeper_, "x", "text/csv");
  EXPECT_EQ(not_a_form.status, 400);
  // A declared length beyond 50 MiB is refused before the body is read.
  testing::RawClient raw(server_.port());
  // The declared length is 52,428,801 bytes, one over the limit, but only the first delimiter line
  // is sent. A server that waited for the rest would not answer, so the 413 shows that the header
  // alone was enough.
  auto too_large = raw.request(
      "POST /api/v1/bank/parse HTTP/1.1\r\nhost: x\r\nx-session-id: " + bookkeeper_.session_id +
      "\r\ncontent-type: " + kFormType + "\r\ncontent-length: " +
      std::to_string(50 * 1024 * 1024 + 1) + "\r\n\r\n--bank-boundary\r\n");
  EXPECT_EQ(too_large.status, 413);

  // An API key acts as its user in the key's company.
  EXPECT_EQ(upload({{"a.csv", kCsv}}, "?company_id=A", &key).status, 200);
  // Both lines of the CSV land in the company of the key, and the next check shows that none went
  // to "default".
  EXPECT_EQ(staged("A"), 2);
  EXPECT_EQ(staged("default"), 0);
}

// Each case breaks the database in one place and repairs it afterwards. The server is shared by
// the cases, so an undo that did not match its set-up would spoil the next case and the final
// upload.
TEST_F(BankImportRoutes, AFailingLoaderOrInsertFailsTheImportAndStagesNothing) {
  struct Case {
    // The trigger fires on "Koffie", the second line of the CSV, so the first insert has already
    // succeeded when the import fails. Renaming the table makes the query for the templates fail
    // instead.
    const char* what;
    std::string set_up, undo;
  } cases[] = {
      {"the second line's insert fails: the first is rolled back",
       "CREATE TRIGGER boom BEFORE INSERT ON bank_staging_lines WHEN NEW.description = 'Koffie' "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END",
       "DROP TRIGGER boom"},
      {"the template query fails", "ALTER TABLE booking_templates RENAME TO bt_gone",
       "ALTER TABLE bt_gone RENAME TO booking_templates"},
  };
  for (const auto& c : cases) {
    server_.exec(c.set_up);
    auto r = upload({{"a.csv", kCsv}});
    EXPECT_EQ(r.status, 500) << c.what << ": " << r.body;
    EXPECT_EQ(json::parse(r.body)["error_key"], "error.storage") << c.what;
    EXPECT_EQ(staged(), 0) << c.what;
    server_.exec(c.undo);
  }
  // The same file is accepted once the database is repaired, and both lines are staged: the failed
  // attempts left no hash behind that would make them count as known.
  EXPECT_EQ(upload({{"a.csv", kCsv}}).status, 200);
  EXPECT_EQ(staged(), 2);
}

// Unlike booking one line twice, uploading one file twice is no error: both requests succeed, and
// a line the other has staged already is skipped.
TEST_F(BankImportRoutes, TwoUploadsOfOneFileAtOnceStageEachLineOnce) {
  std::string file = "h\n";
  // The 200 lines differ in amount and text, so no hash carries an occurrence number. The length
  // of the file gives the two imports time to overlap.
  for (int i = 1; i <= 200; ++i) file += "2024-03-01,-" + std::to_string(i) + ".00,Regel " + std::to_string(i) + "\n";
  int status[2] = {0, 0};
  // The threads write to separate elements, and both are joined before the statuses are read.
  std::thread a([&] { status[0] = upload({{"m.csv", file}}).status; });
  std::thread b([&] { status[1] = upload({{"m.csv", file}}).status; });
  a.join();
  b.join();
  EXPECT_EQ(status[0], 200);
  EXPECT_EQ(status[1], 200);
  // Each line is staged once: 200 rows, not the 400 that two independent imports would give.
  EXPECT_EQ(staged(), 200);
}

}  // namespace
}  // namespace korvanta
