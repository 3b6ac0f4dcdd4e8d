/*
 * Runs the imports and the hard-rule check against a test database and compares what they report
 * and, where rows are stored, what the tables then hold. outcome folds a result into one string,
 * so that a single comparison covers the counts, the row numbers and the messages. Row numbers
 * count from 1, with the header as row 1.
 */
#include "imports/imports.h"

#include <gtest/gtest.h>

#include <string>

#include "imports/hard_rules.h"
#include "testing/database.h"

namespace korvanta::imports {
namespace {

class MasterDataImport : public ::testing::Test {
 protected:
  void SetUp() override { db_.exec("INSERT INTO companies (id, name) VALUES ('c1', 'One')"); }

  // "imported/skipped" and each error as " row:message".
  static std::string outcome(const core::Result<ImportResult>& r) {
    if (!r) return "!" + r.error().text();
    std::string out = std::to_string(r->imported) + "/" + std::to_string(r->skipped);
    for (const auto& e : r->errors) out += " " + std::to_string(e.row) + ":" + e.message;
    return out;
  }

  testing::TestDatabase db_;
};

TEST_F(MasterDataImport, RowsAreNumberedWithoutBlankLinesAndChecksRunAlikeInADryRun) {
  CsvTable table = parse_csv("id;naam\nr1;Een\n\n \nr2;\n;Niemand\nr3;Drie\n");
  // parse_csv keeps a blank line as a row of one cell; erasing these rows first moves r2 from row
  // 5 to row 3, the number that the message must show.
  table.erase_rows_if([](const CsvRow& r) { return r.size() == 1 && r[0].find_first_not_of(' ') == std::string::npos; });
  EXPECT_EQ(outcome(import_relations(db_.pool(), "c1", table, true)),
            "2/1 3:relatie r2: naam is verplicht");
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM relations"), 0);
  EXPECT_EQ(outcome(import_relations(db_.pool(), "c1", table, false)),
            "2/1 3:relatie r2: naam is verplicht");
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM relations WHERE company_id = 'c1'"), 2);
  // A company that does not exist: each row refused by the database, the loop goes on.
  auto missing = import_relations(db_.pool(), "nope", table, false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->imported, 0u);
  // r1 and r3 are refused by the database and r2 by its empty name; the row without an id is still
  // skipped and gives no error.
  ASSERT_EQ(missing->errors.size(), 3u);
  EXPECT_NE(missing->errors[0].message.find("company_id does not reference an existing company"),
            std::string::npos);
}

// With commas the whole header line is one cell, so no required column is found. In the last case
// two are found in other letter case, but percentage is absent and the message lists all the
// required names.
TEST_F(MasterDataImport, TableChecksRefuseBeforeAnyRow) {
  struct Case {
    std::string text, refusal;
  } cases[] = {
      {"", "error.csv_no_data_rows"},
      {"code;omschrijving;percentage\n", "error.csv_no_data_rows"},
      {"code,omschrijving,percentage\nH,Hoog,21\n",
       "error.csv_missing_required_columns|cols=code omschrijving percentage"},
      {"CODE;Omschrijving\nH;Hoog\n",
       "error.csv_missing_required_columns|cols=code omschrijving percentage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(import_vat_codes(db_.pool(), "c1", parse_csv(c.text), false)),
              "!Validation error: " + c.refusal);
  }
}

TEST_F(MasterDataImport, VatPercentagesAreStoredAsTheNumberTheyMean) {
  // Row 3 turns 9,0 into 9.0, row 4 keeps 12.50 with its last zero, and row 10 is skipped for want
  // of a code.
  auto r = import_vat_codes(db_.pool(), "c1",
                            parse_csv("Code;omschrijving;percentage;rekening_te_betalen\n"
                                      "H; Hoog ;21;1500\nL;Laag;9,0;\nM;Midden;12.50;\n"
                                      "X;;21\nY;Leeg;\nC;Komma;21,5,0\nN;Neg;-1\nB;Boven;100,01\n"
                                      ";Zonder code;21\n"),
                            false);
  EXPECT_EQ(outcome(r),
            "3/1 5:BTW-code X: omschrijving leeg 6:BTW-code Y: percentage leeg "
            "7:BTW-code C: percentage ongeldig: 21,5,0 8:BTW-code N: percentage ongeldig: -1 "
            "9:BTW-code B: percentage ongeldig: 100,01");
  EXPECT_EQ(db_.text("SELECT group_concat(id || '=' || description || '=' || rate || '=' || "
                     "coalesce(to_pay_account_id, '-'), ' ') FROM (SELECT * FROM vat_codes ORDER BY id)"),
            "H=Hoog=21=1500 L=Laag=9.0=- M=Midden=12.50=-");
}

TEST_F(MasterDataImport, ExchangeRatesNeedRealDatesAndPositiveRates) {
  const std::string file =
      "datum;van;naar;koers\n2024-01-31;USD;EUR;0,9212\n;;EUR;1\n2024-02-01;USD;;1\n"
      "2024-02-30;USD;EUR;1\n31-01-2024;USD;EUR;1\n2024-01-31;GBP;EUR;0\n2024-01-31;GBP;EUR;1e3\n"
      "2024-01-31;usd;EUR;1.1\n";
  // Row 3 lacks both date and source currency and is skipped; row 4 has both, so its empty target
  // is an error. Row 9 shows that lower-case usd is accepted as it stands.
  EXPECT_EQ(outcome(import_exchange_rates(db_.pool(), parse_csv(file), false)),
            "2/1 4:datum/van/naar/koers leeg 5:datum ongeldig: 2024-02-30 "
            "6:datum ongeldig: 31-01-2024 7:koers ongeldig: 0 8:koers ongeldig: 1e3");
  // The same day and pair again changes only the rate.
  EXPECT_EQ(outcome(import_exchange_rates(
                db_.pool(), parse_csv("datum;van;naar;koers\n2024-01-31;USD;EUR;0.93\n"), false)),
            "1/0");
  EXPECT_EQ(db_.text("SELECT group_concat(from_currency || '>' || to_currency || '@' || date || '=' "
                     "|| rate, ' ') FROM (SELECT * FROM exchange_rates ORDER BY from_currency)"),
            "USD>EUR@2024-01-31=0.93 usd>EUR@2024-01-31=1.1");
}

TEST_F(MasterDataImport, CurrenciesFallBackForDecimalsAndActive) {
  const std::string file =
      "code;naam;symbool;decimalen;actief\nxau;Goud; Au ;;\nABC;Letters;$;twee;nee\n"
      "DEF;Plus;;+3;0\nGHI;Ja;;-1;JA\nJKL;Fout;;+-1;anders\nMNO;;;;\n;Leeg;;;\n";
  // Row 7 is MNO, whose name is empty; the last row has a name but no code and counts as the one
  // skipped.
  EXPECT_EQ(outcome(import_currencies(db_.pool(), parse_csv(file), false)),
            "5/1 7:valuta MNO: naam leeg");
  // The code filter keeps seeded currencies out of the text. ABC's "twee" and JKL's "+-1" both
  // give 2 decimals, while GHI keeps -1.
  EXPECT_EQ(db_.text("SELECT group_concat(code || '[' || symbol || ']' || decimals || '/' || active, ' ') "
                     "FROM (SELECT * FROM currencies WHERE code IN ('xau','ABC','DEF','GHI','JKL') "
                     "ORDER BY code)"),
            "ABC[$]2/0 DEF[]3/0 GHI[]-1/1 JKL[]2/0 xau[ Au ]2/1");
  // A seeded currency is written over in place.
  EXPECT_EQ(outcome(import_currencies(db_.pool(), parse_csv("code;naam\nEUR;Euro (nieuw)\n"), false)),
            "1/0");
  // The file has no symbool column, so the symbol becomes empty text and the joined value is the
  // name alone; a NULL would make the whole expression NULL.
  EXPECT_EQ(db_.text("SELECT name || symbol FROM currencies WHERE code = 'EUR'"), "Euro (nieuw)");
}

TEST_F(MasterDataImport, HardRulesCoverTheirEntityAndBrokenRulesCoverAll) {
  auto rule = [&](const std::string& id, const std::string& mode, const std::string& trigger,
                  int enabled = 1) {
    db_.exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, mode, enabled) "
             "VALUES (?1, 'c1', 'r', ?2, ?3, ?4)",
             {id, trigger, mode, enabled});
  };
  auto covers = [&](std::initializer_list<std::string_view> types) {
    auto r = hard_rule_covers(db_.pool(), "c1", types, {"create", "update"});
    EXPECT_TRUE(r);
    // EXPECT_TRUE does not end the lambda, so r is tested again before it is read.
    return r && *r;
  };
  rule("soft", "soft", R"({"type":"entity_change","entity_type":"relation","operation":"any"})");
  rule("off", "hard", R"({"type":"entity_change","entity_type":"relation","operation":"any"})", 0);
  rule("del", "hard", R"({"type":"entity_change","entity_type":"relation","operation":"delete"})");
  rule("jrn", "hard", R"({"type":"journal","journal_id":"BANK"})");
  // None of the four holds a relation import: one is soft, one is off, one is about deletion and
  // one has a journal trigger.
  EXPECT_FALSE(covers({"relation"}));
  rule("acc", "hard", R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})");
  EXPECT_TRUE(covers({"ledger_account", "journal"}));
  EXPECT_FALSE(covers({"relation"}));
  // Unlike the soft rule above, this one counts, because its trigger cannot be read; it covers
  // even vat_code, which no rule names.
  rule("broken", "soft", "{not json");
  EXPECT_TRUE(covers({"vat_code"}));
  auto refused = refuse_when_hard_rule_covers(db_.pool(), "c1", {"vat_code"}, {"create"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Validation error: error.approval.hard_rule_active|entity=vat_code");
}

}  // namespace
}  // namespace korvanta::imports
