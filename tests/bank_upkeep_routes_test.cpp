// The bank inbox, open items, match rules and CSV bank profiles over real HTTP: answers, order,
// refusals and who may change what.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// Every test runs against a server of its own, because gtest builds a new fixture object for each
// TEST_F. That is why the tests can expect empty tables and fixed row counts without cleaning up.
class BankUpkeepRoutes : public ::testing::Test {
 protected:
  // The three roles carry the permission checks: the client is used for reads and for refusals,
  // the bookkeeper for everyday changes, and the administrator for profiles and for work on a
  // second company.
  void SetUp() override {
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    bookkeeper_ = server_.login(server_.add_user("boekhouder", "default", "Boekhouder"));
    client_ = server_.login(server_.add_user("klant", "default", "Klant"));
  }
  // Returns the answer unjudged, so tests of refusals can check the status and the error key
  // themselves.
  testing::RawResponse call(const std::string& method, const std::string& target,
                            const testing::Caller& who, const std::string& body = "") {
    return server_.request(method, target, who, body);
  }
  // A status other than 200 is recorded with the method, target and body, but the test runs on and
  // receives a null json instead of a parsed error body.
  json ok(const std::string& method, const std::string& target, const testing::Caller& who,
          const std::string& body = "") {
    auto r = call(method, target, who, body);
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  // Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value rather
  // than a throw. The raw body is then returned, and a failed comparison shows what the server
  // really said.
  static std::string key_of(const testing::RawResponse& r) {
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error_key") ? j["error_key"].get<std::string>() : r.body;
  }
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    if (!row) return "<none>";
    if (auto t = row->text(0)) return *t;
    if (auto i = row->i64(0)) return std::to_string(*i);
    return "<null>";
  }

  testing::TestServer server_;
  testing::Caller admin_, bookkeeper_, client_;
};

// ---------------------------------------------------------------- profiles

const std::string kProfile =
    R"({"id":"ing","name":"Mijn ING","delimiter":";","has_header":true,"date_column":0,)"
    R"("date_format":"%Y%m%d","amount_column":6,"description_column":8,"amount_is_signed":false,)"
    R"("reference_column":3})";

TEST_F(BankUpkeepRoutes, ProfilesListBuiltInFirstAndOnlyAnAdministratorChangesThem) {
  std::vector<std::string> names;
  // The answer needs a name here: a range-for directly over ok(...)["items"] would hold a
  // reference into a temporary that is gone before the first pass.
  const auto profiles = ok("GET", "/api/v1/bank/profiles", client_);
  for (const auto& p : profiles["items"]) names.push_back(p["name"]);
  // The names are in byte order, which puts "bunq" last, since small letters sort after capitals.
  EXPECT_EQ(names, (std::vector<std::string>{"ABN AMRO", "ASN Bank", "CAMT.053 (XML)", "ING Bank",
                                             "KNAB", "Rabobank", "RegioBank", "SNS Bank",
                                             "Triodos Bank", "bunq"}));

  // A built-in profile cannot be deleted; a bookkeeper may neither save nor delete.
  auto r = call("DELETE", "/api/v1/bank/profiles/delete?id=ing", admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(key_of(r), "error.bank.builtin_readonly");
  // The body is a complete profile, so only the role can be the ground for refusal. The empty
  // std::string() gives both tuples the same type, which the braced list requires.
  for (auto [method, target, body] :
       {std::tuple{"POST", "/api/v1/bank/profiles", kProfile},
        std::tuple{"DELETE", "/api/v1/bank/profiles/delete?id=zelf", std::string()}}) {
    r = call(method, target, bookkeeper_, body);
    EXPECT_EQ(r.status, 400) << method;
    EXPECT_EQ(key_of(r), "error.permission_denied") << method;
  }
  // The built-in name is still there, so neither the refused delete nor the refused save touched
  // the row.
  EXPECT_EQ(text("SELECT name FROM bank_profiles WHERE id = 'ing'"), "ING Bank");

  // Saving the id "ing" replaces the built-in row, which then lists among the user profiles.
  EXPECT_EQ(ok("POST", "/api/v1/bank/profiles", admin_, kProfile).dump(),
            R"({"status":"saved","id":"ing"})");
  auto items = ok("GET", "/api/v1/bank/profiles", admin_)["items"];
  // Ten again and not eleven, as the saved profile took the place of the built-in one. The
  // assertion stops the test here because back() on an empty list would be undefined.
  ASSERT_EQ(items.size(), 10u);
  // User profiles come after the built-in ones, so the replaced row is now last. Members the body
  // left out are answered as null, not omitted.
  EXPECT_EQ(items.back().dump(),
            R"({"id":"ing","name":"Mijn ING","description":null,"delimiter":";","has_header":true,)"
            R"("date_column":0,"date_format":"%Y%m%d","amount_column":6,"description_column":8,)"
            R"("counterparty_name_column":null,"counterparty_iban_column":null,"reference_column":3,)"
            R"("amount_is_signed":false,"credit_debit_column":null,"is_builtin":false})");
  // The same request was refused above; it succeeds now because the stored row has is_builtin
  // false.
  EXPECT_EQ(ok("DELETE", "/api/v1/bank/profiles/delete?id=ing", admin_).dump(),
            R"({"status":"deleted"})");
  // Deleting the replacement does not bring the built-in profile back: no row with this id
  // remains.
  EXPECT_EQ(text("SELECT COUNT(*) FROM bank_profiles WHERE id = 'ing'"), "0");
  // Nothing to delete, or no id at all, still answers deleted.
  EXPECT_EQ(ok("DELETE", "/api/v1/bank/profiles/delete", admin_)["status"], "deleted");
  // A body without date_format is refused before anything is stored.
  std::string missing = kProfile;
  // The 23 characters are the member with its trailing comma (13 for the quoted name, 1 colon, 8
  // for the quoted value, 1 comma). What remains is valid JSON, so the refusal is about the absent
  // member and not about syntax.
  missing.replace(missing.find(R"("date_format":"%Y%m%d",)"), 23, "");
  EXPECT_EQ(call("POST", "/api/v1/bank/profiles", admin_, missing).status, 422);
  EXPECT_EQ(text("SELECT COUNT(*) FROM bank_profiles WHERE id = 'ing'"), "0");
}

// ---------------------------------------------------------------- match rules

TEST_F(BankUpkeepRoutes, RuleValidationTakesTheFirstFailingTest) {
  // Several bodies break more than one rule, and the expected key shows which is tested first. The
  // first has a blank name and the direction "up" and must report the name; the second has a name,
  // a blank account and "up" and must report the account. Direction and match mode are
  // case-sensitive, and empty strings do not count as conditions.
  struct Case {
    std::string body, key;
  } cases[] = {
      {R"({"name":"  ","target_account_id":"4000","direction":"up"})",
       "error.bank_rule.name_required"},
      {R"({"name":"a","target_account_id":" ","direction":"up"})",
       "error.bank_rule.account_required"},
      {R"({"name":"a","target_account_id":"4000","direction":"Debit"})",
       "error.bank_rule.invalid_direction"},
      {R"({"name":"a","target_account_id":"4000","direction":"debit","match_mode":"REGEX"})",
       "error.bank_rule.invalid_match_mode"},
      {R"({"name":"a","target_account_id":"4000","match_mode":"regex","description_pattern":"(x"})",
       "error.bank_rule.invalid_regex"},
      // Lookaround and back-references are outside the dialect the matcher runs.
      {R"j({"name":"a","target_account_id":"4000","match_mode":"regex","counterparty_name_pattern":"a(?=b)"})j",
       "error.bank_rule.invalid_regex"},
      {R"j({"name":"a","target_account_id":"4000","match_mode":"regex","counterparty_iban_pattern":"(a)\\1"})j",
       "error.bank_rule.invalid_regex"},
      {R"({"name":"a","target_account_id":"4000"})", "error.bank_rule.no_condition"},
      {R"({"name":"a","target_account_id":"4000","description_pattern":"","amount_min":""})",
       "error.bank_rule.no_condition"},
  };
  // The bookkeeper may change rules, so each refusal here comes from the body and not from the
  // role.
  for (const auto& c : cases) {
    auto r = call("POST", "/api/v1/bank/match-rules", bookkeeper_, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(key_of(r), c.key) << c.body;
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM bank_match_rules"), "0");

  // The same unbalanced pattern is stored as sent in like mode; a blank is a condition.
  for (const std::string body :
       {R"({"name":"a","target_account_id":"4000","description_pattern":"(x"})",
        R"({"name":"b","target_account_id":"4000","counterparty_name_pattern":" "})",
        R"({"name":"c","target_account_id":"4000","direction":"credit"})"})
    EXPECT_EQ(call("POST", "/api/v1/bank/match-rules", bookkeeper_, body).status, 200) << body;
}

TEST_F(BankUpkeepRoutes, RulesAreCreatedListedReplacedSwitchedAndDeleted) {
  // The padded name and account show trimming. The unparsable amount_min and confidence_override
  // show that both are accepted as free text, and the empty pattern shows what becomes of an empty
  // string.
  auto created = ok("POST", "/api/v1/bank/match-rules", bookkeeper_,
                    R"({"name":"  huur ","target_account_id":" 4300 ","direction":"credit",)"
                    R"("description_pattern":"","amount_min":"abc","confidence_override":"hoog",)"
                    R"("priority":100,"note":"n"})");
  const std::string id = created["id"];
  // 38 is the 6 characters of "brule_" plus 32 hex digits.
  EXPECT_EQ(id.size(), 38u);
  // With position 0, rfind can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(id.rfind("brule_", 0), 0u);
  // The search starts after the prefix; npos means that every character from there on is a
  // lowercase hex digit.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos);
  EXPECT_EQ(created["status"], "created");
  ok("POST", "/api/v1/bank/match-rules", bookkeeper_,
     R"({"name":"Zz","target_account_id":"1","direction":"debit","priority":10})");
  // This rule names no priority, so its place in the list depends on the default one.
  ok("POST", "/api/v1/bank/match-rules", bookkeeper_,
     R"({"name":"Aa","target_account_id":"1","direction":"debit"})");

  auto items = ok("GET", "/api/v1/bank/match-rules", client_)["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["name"], "Zz");  // priority first
  EXPECT_EQ(items[1]["name"], "Aa");  // then byte order: capitals before small letters
  auto rule = items[2];
  EXPECT_EQ(rule["name"], "huur");
  EXPECT_EQ(rule["target_account_id"], "4300");
  // The empty pattern was stored as null, while "abc" below is kept as sent.
  EXPECT_TRUE(rule["description_pattern"].is_null());
  EXPECT_EQ(rule["amount_min"], "abc");
  EXPECT_EQ(rule["confidence_override"], "hoog");
  EXPECT_EQ(rule["note"], "n");
  EXPECT_EQ(rule["enabled"], true);

  // A replace is whole: left-out members take their defaults or clear the column.
  server_.exec("UPDATE bank_match_rules SET enabled = 0, updated_at = '2000-01-01 00:00:00'");
  // The row was just disabled and given an old timestamp, so the checks below can tell a value the
  // replace wrote from one it left alone. The body names neither enabled, note, amount_min nor
  // confidence_override.
  EXPECT_EQ(ok("PUT", "/api/v1/bank/match-rules/" + id, bookkeeper_,
               R"({"name":"huur","target_account_id":"4300","direction":"credit","priority":7})")
                .dump(),
            R"({"id":")" + id + R"(","status":"updated"})");
  // Priority 7 now comes before the 10 of "Zz", so the replaced rule has moved from the last place
  // to the first.
  rule = ok("GET", "/api/v1/bank/match-rules", bookkeeper_)["items"][0];
  EXPECT_EQ(rule["id"], id);
  EXPECT_EQ(rule["enabled"], true);
  EXPECT_EQ(rule["priority"], 7);
  EXPECT_TRUE(rule["note"].is_null());
  EXPECT_TRUE(rule["amount_min"].is_null());
  // The default has replaced the earlier "hoog", although the body said nothing about it.
  EXPECT_EQ(rule["confidence_override"], "0.95");
  EXPECT_NE(rule["updated_at"], "2000-01-01 00:00:00");

  // Switching twice restores the former state.
  const std::string where = "SELECT enabled FROM bank_match_rules WHERE id = '" + id + "'";
  // The answer says only "toggled" and not which way, so the new state is read from the table.
  EXPECT_EQ(ok("POST", "/api/v1/bank/match-rules/" + id + "/toggle", bookkeeper_)["status"],
            "toggled");
  EXPECT_EQ(text(where), "0");
  ok("POST", "/api/v1/bank/match-rules/" + id + "/toggle", bookkeeper_);
  EXPECT_EQ(text(where), "1");

  // An id the company does not have answers as a success and changes nothing.
  server_.add_company("B", "B bv");
  // The id exists, but under the default company, while each request works on B. The administrator
  // sends them because the second company must be open to the caller.
  for (auto [method, path, body, status] :
       {std::tuple{"PUT", "", R"({"name":"x","target_account_id":"1","direction":"debit"})", "updated"},
        std::tuple{"POST", "/toggle", "", "toggled"}, std::tuple{"DELETE", "", "", "deleted"}}) {
    auto a = ok(method, "/api/v1/bank/match-rules/" + id + path + "?company_id=B", admin_, body);
    EXPECT_EQ(a["id"], id);
    EXPECT_EQ(a["status"], status);
  }
  // Name and enabled flag are joined into one value: "huur1" shows in one check that the row was
  // not renamed to "x", not switched off and not deleted.
  EXPECT_EQ(text("SELECT name || enabled FROM bank_match_rules WHERE id = '" + id + "'"), "huur1");

  EXPECT_EQ(ok("DELETE", "/api/v1/bank/match-rules/" + id, bookkeeper_)["status"], "deleted");
  // "Zz" and "Aa" are left, so the delete took only the rule it named.
  EXPECT_EQ(ok("GET", "/api/v1/bank/match-rules", bookkeeper_)["items"].size(), 2u);
}

TEST_F(BankUpkeepRoutes, RuleChangesNeedBankImportAndAnExistingCompany) {
  // A valid body, so that the role is the only thing wrong with the client's requests.
  const std::string body = R"({"name":"a","target_account_id":"1","direction":"debit"})";
  // No rule has the id brule_x, yet an unknown id would answer as a success. The refusal therefore
  // has to come from the permission check.
  for (auto [method, path] : {std::pair{"POST", ""}, std::pair{"PUT", "/brule_x"},
                              std::pair{"POST", "/brule_x/toggle"}, std::pair{"DELETE", "/brule_x"}}) {
    auto r = call(method, std::string("/api/v1/bank/match-rules") + path, client_,
                  std::string(method) == "DELETE" || std::string(path).ends_with("toggle") ? "" : body);
    EXPECT_EQ(r.status, 400) << method << path;
    EXPECT_EQ(key_of(r), "error.permission_denied") << method << path;
  }
  // The body's company is the one worked on, and it must exist.
  auto r = call("POST", "/api/v1/bank/match-rules", admin_,
                R"({"company_id":"nergens","name":"a","target_account_id":"1","direction":"debit"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(key_of(r), "error.invalid_company_id");
  server_.add_company("B", "B bv");
  // Query and body disagree on purpose; the row read below must carry the body's company.
  ok("POST", "/api/v1/bank/match-rules?company_id=default", admin_,
     R"({"company_id":"B","name":"a","target_account_id":"1","direction":"debit"})");
  // No WHERE is needed: the refused requests stored nothing, so this is the only row in the table.
  EXPECT_EQ(text("SELECT company_id FROM bank_match_rules"), "B");
}

// ---------------------------------------------------------------- staging

void stage(testing::TestServer& server, const std::string& company, int id,
           const std::string& date, const std::string& imported, const std::string& status,
           const char* counterparty = nullptr) {
  // The caller picks the id so that tests can name lines in a dismiss request, and the hash is
  // built from it to differ per line. A null counterparty is stored as NULL and "" as an empty
  // string, which the listing has to keep apart.
  server.exec(
      "INSERT INTO bank_staging_lines (id, company_id, statement_date, amount, debit_credit, "
      "description, counterparty_name, dedup_hash, status, imported_at) VALUES "
      "(?1, ?2, ?3, '10.00', 'Credit', 'regel', ?4, ?5, ?6, ?7)",
      {id, company, date, counterparty ? db::Param(counterparty) : db::Param(),
       "h" + std::to_string(id), status, imported});
}

TEST_F(BankUpkeepRoutes, StagingListsTheNewestImportFirstAndDismissesOnlyUnbookedLines) {
  server_.add_company("B", "B bv");
  stage(server_, "default", 1, "2024-03-01", "2024-04-01 10:00:00", "unbooked", "");
  stage(server_, "default", 2, "2024-01-05", "2024-04-01 10:00:05", "unbooked");
  stage(server_, "default", 3, "2024-02-01", "2024-04-01 10:00:00", "unbooked");
  stage(server_, "default", 4, "2024-03-01", "2024-04-01 10:00:00", "unbooked");
  stage(server_, "default", 5, "2024-03-01", "2024-04-01 10:00:00", "booked");
  stage(server_, "B", 6, "2024-03-01", "2024-04-01 10:00:00", "unbooked");

  auto items = ok("GET", "/api/v1/bank/staging", client_)["items"];
  std::vector<int> order;
  for (const auto& i : items) order.push_back(i["id"]);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(items[2].dump(),
            R"({"id":1,"date":"2024-03-01","amount":"10.00","credit_debit":"Credit",)"
            R"("description":"regel","counterparty_name":"","counterparty_iban":null,)"
            R"("bank_account_iban":null,"suggested_account_id":null,"suggested_relation_id":null,)"
            R"("suggested_invoice_ref":null,"imported_at":"2024-04-01 10:00:00"})");
  EXPECT_EQ(ok("GET", "/api/v1/bank/staging/count?company_id=B", admin_)["count"], 1);

  struct Step {
    std::string body;
    int count;
    int left;  // unbooked lines of default after it
  } steps[] = {
      {R"({"company_id":"default","ids":[]})", 0, 4},
      // The body's company, not the query's: line 6 belongs to B.
      {R"({"company_id":"default","ids":[6]})", 0, 4},
      // Twice counts once; booked and unknown count 0.
      {R"({"company_id":"default","ids":[2,2,5,99]})", 1, 3},
      {R"({"company_id":" default ","ids":[1,3]})", 2, 1},
  };
  for (const auto& s : steps) {
    // An administrator, whom the middleware admits for B as well.
    auto a = ok("POST", "/api/v1/bank/staging/dismiss?company_id=B", admin_, s.body);
    EXPECT_EQ(a.dump(), R"({"status":"dismissed","count":)" + std::to_string(s.count) + "}")
        << s.body;
    // Read without a company in the query, so this counts the default company even though the
    // dismissal was sent with B in its query.
    EXPECT_EQ(ok("GET", "/api/v1/bank/staging/count", bookkeeper_)["count"], s.left) << s.body;
  }
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = 5"), "booked");
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = 6"), "unbooked");
  // A dismissed line gets no booking time.
  EXPECT_EQ(text("SELECT booked_at FROM bank_staging_lines WHERE id = 2"), "<null>");
  // A body that names no company works on the query's.
  EXPECT_EQ(ok("POST", "/api/v1/bank/staging/dismiss?company_id=B", admin_, R"({"ids":[6]})").dump(),
            R"({"status":"dismissed","count":1})");
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE id = 6"), "dismissed");
  auto r = call("POST", "/api/v1/bank/staging/dismiss", client_, R"({"ids":[4]})");
  EXPECT_EQ(key_of(r), "error.permission_denied");
  EXPECT_EQ(ok("GET", "/api/v1/bank/staging/count", bookkeeper_)["count"], 1);
}

// ---------------------------------------------------------------- open items

class OpenItems : public BankUpkeepRoutes {
 protected:
  // The base SetUp has to run first, as it logs in the callers these tests use. Only R1 and R2 get
  // a relation row; tests use R3 and R9 as relations without one.
  void SetUp() override {
    BankUpkeepRoutes::SetUp();
    // In the tests 1300 and 1310 hold debtor items and 1600 creditor items, while 8000 must appear
    // under neither kind.
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('default', '1300', 'Debiteuren', 'Balance'), ('default', '1310', 'Debiteuren 2', "
                 "'Balance'), ('default', '1600', 'Crediteuren', 'Balance'), ('default', '8000', "
                 "'Omzet', 'ProfitLoss')");
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('default', 'V', 'Verkoop', 'Sales'), ('default', 'O', 'Opening', 'Opening')");
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Klant'), "
                 "('default', 'R2', 'Leverancier')");
  }
  // One booking line in its own transaction.
  void line(const std::string& account, const char* relation, const char* invoice,
            const std::string& side, const std::string& amount, const std::string& date,
            const std::string& journal = "V", int period = 1) {
    // Raised before use, so ids start at 1 and each line gets its own transaction.
    ++tx_;
    // A null pointer becomes an absent value, but "" stays an empty string, so a test can book
    // both "no relation" and "empty invoice reference". Inside this method the lambda hides the
    // fixture's text().
    auto text = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    // The booking has a single side and does not balance; it is seeded straight into the database,
    // not sent through the booking routes.
    testing::seed_booking(
        server_.pool(),
        {.company = "default", .id = tx_, .journal = journal, .date = date, .description = "b",
         .period = period, .fiscal_year = 2024,
         .lines = {{.account = account, .amount = amount, .side = side, .relation = text(relation),
                    .invoice_ref = text(invoice), .description = "b"}}});
  }
  // Boils each item down to "reference=open amount" in the order of the answer, so one comparison
  // covers selection, order and amounts.
  std::vector<std::string> list(const std::string& query) {
    std::vector<std::string> out;
    const auto answer = ok("GET", "/api/v1/bank/open-items" + query, client_);
    for (const auto& i : answer["items"])
      out.push_back(i["invoice_ref"].get<std::string>() + "=" + i["open_amount"].get<std::string>());
    return out;
  }
  int tx_ = 0;
};

TEST_F(OpenItems, NetsLinesPerAccountRelationAndInvoiceWithTheKindsSign) {
  // Without a kind in the query the route answers for debtors, and an empty list still carries its
  // kind and count.
  EXPECT_EQ(ok("GET", "/api/v1/bank/open-items", client_).dump(),
            R"({"kind":"debtor","count":0,"items":[]})");
  // For debtors a debit adds and a credit subtracts: 121.00 - 21.00 leaves 100.00 open on F-1.
  // Creditors take the opposite sign, so the credit on I-1 counts as 121.00 open.
  line("1300", "R1", "F-1", "Debit", "121.00", "2024-01-10");
  line("1300", "R1", "F-1", "Credit", "21.00", "2024-01-20");
  line("1300", "R1", "F-2", "Debit", "10.00", "2024-01-05");
  line("1300", "R1", "F-2", "Credit", "15.00", "2024-01-06");     // over-paid
  line("1310", "R1", "F-1", "Debit", "12.345", "2024-01-10");     // other account, cut not rounded
  line("1300", "R9", "F-3", "Debit", "99.995", "2024-01-10");     // relation without a row
  line("1300", "R1", "F-4", "Debit", "5.00", "2024-01-10");
  line("1300", "R1", "F-4", "Credit", "5.00", "2024-01-11");      // settled
  line("1300", nullptr, "F-9", "Debit", "50.00", "2024-01-10");   // no relation
  line("1300", nullptr, "F-10", "Debit", "50.00", "2024-01-10");
  line("1300", "R1", "F-5", "Debit", "70.00", "2024-01-01", "V", 0);   // period 0
  line("1300", "R1", "F-6", "Debit", "70.00", "2024-01-01", "O");      // opening journal
  line("1300", "R1", "", "Debit", "70.00", "2024-01-01");              // no invoice
  line("8000", "R1", "F-7", "Credit", "70.00", "2024-01-01");          // no receivable
  line("1600", "R2", "I-1", "Credit", "121.00", "2024-02-01");

  auto all = ok("GET", "/api/v1/bank/open-items", client_);
  // The six are F-1 on both 1300 and 1310, F-2, F-3, F-9 and F-10. The settled F-4 drops out, but
  // the over-paid F-2 stays with -5.00.
  EXPECT_EQ(all["count"], 6);
  EXPECT_EQ(all["items"][0].dump(),
            R"({"account_id":"1300","relation_id":"R1","relation_name":"Klant","invoice_ref":"F-1",)"
            R"("first_date":"2024-01-10","last_date":"2024-01-20","total_debit":"121.00",)"
            R"("total_credit":"21.00","open_amount":"100.00"})");

  // min_open works on the size without the sign: at 0 the settled F-4 returns and -5.00 stays. At
  // 12.35 the 12.345 item falls away, so the uncut amount is compared, and "abc" gives the same
  // result as no bound. For amount=100, F-3 is 0.005 away and stays; for 100.01 it is too far off.
  struct Case {
    std::string query;
    std::vector<std::string> items;
  } cases[] = {
      // Latest date first, then invoice reference in byte order.
      {"", {"F-1=100.00", "F-1=12.34", "F-10=50.00", "F-3=99.99", "F-9=50.00", "F-2=-5.00"}},
      {"?kind=creditor", {"I-1=121.00"}},
      {"?relation_id=R1&min_open=0", {"F-1=100.00", "F-4=0.00", "F-1=12.34", "F-2=-5.00"}},
      {"?relation_id=R1&min_open=12.35", {"F-1=100.00"}},
      {"?relation_id=R1&min_open=abc", {"F-1=100.00", "F-1=12.34", "F-2=-5.00"}},
      // A difference of exactly 0.01 stays; the cut 99.99 is 99.995 and 0.015 away.
      {"?amount=100.01", {"F-1=100.00"}},
      {"?amount=100", {"F-1=100.00", "F-3=99.99"}},
      {"?amount=-5.01", {"F-2=-5.00"}},
      {"?amount=100,00&relation_id=R9", {"F-3=99.99"}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.query), c.items) << c.query;
  // A relation that has no row of its own still has its items listed, with a null name.
  auto f3 = ok("GET", "/api/v1/bank/open-items?relation_id=R9", client_)["items"][0];
  EXPECT_TRUE(f3["relation_name"].is_null());
  EXPECT_EQ(ok("GET", "/api/v1/bank/open-items?kind=debtor&relation_id=R1&min_open=1000", client_)
                .dump(),
            R"({"kind":"debtor","count":0,"items":[]})");
  // A kind the route does not know is refused with the kinds it knows, never read as debtors.
  for (const char* kind : {"creditors", "Creditor", "x"}) {
    // This refusal is plain text with no error key, so the whole body is compared. "Creditor" is
    // among the kinds to show that capitals matter.
    auto r = server_.get(std::string("/api/v1/bank/open-items?kind=") + kind, client_);
    EXPECT_EQ(r.status, 400) << kind;
    EXPECT_EQ(r.body, std::string("Failed to deserialize query string: kind: unknown variant `") +
                          kind + "`, expected `debtor` or `creditor`");
  }
}

TEST_F(OpenItems, ItemsOfOneDateAndReferenceAreOrderedByAccountThenRelation) {
  // Booked in the reverse of the order the answer keeps.
  line("1310", "R2", "F-1", "Debit", "4.00", "2024-03-01");
  line("1310", "R1", "F-1", "Debit", "3.00", "2024-03-01");
  line("1300", "R2", "F-1", "Debit", "2.00", "2024-03-01");
  line("1300", "R1", "F-1", "Debit", "1.00", "2024-03-01");
  line("1300", nullptr, "F-1", "Debit", "0.50", "2024-03-01");
  std::vector<std::string> order;
  // Kept in a local so that the items outlive the start of the loop.
  const auto answer = ok("GET", "/api/v1/bank/open-items", client_);
  for (const auto& i : answer["items"])
    order.push_back(i["account_id"].get<std::string>() + "/" +
                    (i["relation_id"].is_null() ? "-" : i["relation_id"].get<std::string>()));
  // Date and reference are equal for all five, so only the tie-breakers decide: account first,
  // then relation, with the item that has no relation ahead of R1.
  EXPECT_EQ(order, (std::vector<std::string>{"1300/-", "1300/R1", "1300/R2", "1310/R1", "1310/R2"}));
}

// A list longer than one piece of the answer reads as one document: every item once, the count
// in its head the number of items.
TEST_F(OpenItems, AListOfManyPiecesIsOneDocument) {
  // The recursive query counts from 1 to 1500 and gives the transactions ids 1001 to 2500; the
  // second statement builds the same ids to attach one line to each.
  server_.exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 1500) "
               "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
               "fiscal_year, date) SELECT 'default', 1000 + v, 'V', 'b', 1, 2024, '2024-01-10' FROM n");
  // Each line gets its own invoice reference, F-1 to F-1500, so no two lines net into one item.
  server_.exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 1500) "
               "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
               "effective_date, description, amount, debit_credit, relation_id, invoice_ref) SELECT "
               "'default', 1000 + v, 1, '1300', '2024-01-10', 'factuur met een langere omschrijving', "
               "'121.00', 'Debit', 'R1', 'F-' || v FROM n");
  testing::RawResponse r = server_.get("/api/v1/bank/open-items", client_);
  ASSERT_EQ(r.status, 200);
  // Guards the premise of the test: if the items ever became so short that the body fit in 64 KiB,
  // the test would stop here instead of passing on a list that is too small.
  ASSERT_GT(r.body.size(), 64u * 1024u);
  // parse accepts exactly one complete document and throws on cut-off or trailing text, so a bad
  // join between pieces fails here.
  const json answer = json::parse(r.body);
  EXPECT_EQ(answer["count"], 1500);
  EXPECT_EQ(answer["items"].size(), 1500u);
  // The set folds duplicates together. 1500 items with 1500 different references means that none
  // was repeated or lost.
  std::set<std::string> refs;
  for (const auto& i : answer["items"]) refs.insert(i["invoice_ref"].get<std::string>());
  EXPECT_EQ(refs.size(), 1500u);
}

TEST_F(OpenItems, SummaryTotalsPerRelationLargestFirst) {
  EXPECT_EQ(ok("GET", "/api/v1/bank/open-items/summary", client_).dump(), R"({"items":[]})");
  line("1300", "R1", "F-1", "Debit", "100.00", "2024-01-10");
  line("1300", "R1", "F-2", "Debit", "21.50", "2024-01-10");
  line("1300", "R2", "F-3", "Debit", "10.10", "2024-01-10");
  line("1300", "R2", "F-4", "Credit", "10.10", "2024-01-10");
  line("1300", "R3", "F-5", "Credit", "3.00", "2024-01-10");
  // The largest amount of all, but without a relation; it must not appear in the summary, where it
  // would otherwise come first.
  line("1300", nullptr, "F-6", "Debit", "500.00", "2024-01-10");
  // R1 adds up 100.00 + 21.50 = 121.50. R2 nets to 0.00 yet stays with a count of 2, because F-3
  // and F-4 are each open on their own. R3 is negative and so comes last: the order follows the
  // signed total, not its size.
  EXPECT_EQ(ok("GET", "/api/v1/bank/open-items/summary", client_).dump(),
            R"({"items":[{"relation_id":"R1","relation_name":"Klant","count":2,"total_open":"121.50"},)"
            R"({"relation_id":"R2","relation_name":"Leverancier","count":2,"total_open":"0.00"},)"
            R"({"relation_id":"R3","relation_name":null,"count":1,"total_open":"-3.00"}]})");
}

}  // namespace
}  // namespace korvanta
