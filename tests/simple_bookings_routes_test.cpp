// Quick-book, batch booking and the import of entries over real HTTP: the lines stored, the
// answers, the refusals and their order, and the per-row outcomes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <utility>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;

// GoogleTest builds a new fixture object for each test, so server_ is made anew too. The counts
// over transactions rely on this: they expect exactly the bookings of their own test.
class SimpleBookingRoutes : public ::testing::Test {
 protected:
  // A failed ASSERT in here makes GoogleTest skip the test body, so no test runs on half the seed
  // data. The tests also lean on what is left out: account 9999 and journal KAS are not inserted.
  void SetUp() override {
    server_.add_company("A", "A BV");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    lezer_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
    // The one VAT code carries 21 % with 1500 for VAT to pay and 1510 for VAT to claim. Sales at
    // 21 % land on 1500; a booking at 9 % finds no code and so no account.
    ASSERT_TRUE(server_.pool().execute(
        "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
        "VALUES ('A', 'H', 'hoog', '21', '1500', '1510')"));
    ASSERT_TRUE(server_.pool().execute(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '1000', 'Kas', 'Balance'), ('A', '8000', 'Omzet', 'ProfitLoss'), "
        "('A', '1500', 'Te betalen btw', 'Balance'), ('A', '1510', 'Te vorderen btw', 'Balance'), "
        "('A', '1600', 'Crediteuren', 'Balance'), ('A', '4000', 'Inkoop', 'ProfitLoss')"));
    ASSERT_TRUE(server_.pool().execute(
        "INSERT INTO relations (company_id, id, name) VALUES ('A', 'rel1', 'Klant een')"));
    ASSERT_TRUE(server_.pool().execute(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
        "('A', 'INK', 'Inkoop', 'Purchase')"));
  }
  // Puts company A in the query string whatever the body says. Tests that need another company, or
  // none in the query, call server_.post themselves.
  testing::RawResponse post(const std::string& path, const json& body, const Caller& who) {
    return server_.post(path + "?company_id=A", body.dump(), who);
  }
  // "D 1000 121.00 text rel" per stored line of the booking.
  std::vector<std::string> lines(std::int64_t id) {
    // Seven columns make up a string: the first letter of the side, account, amount, description,
    // relation, doc_ref and invoice_ref, with "-" for a null in the last three. "D 4000 100.00
    // Inkoop - F-1 F-1" is a debit without a relation. Amounts are compared as stored text, so
    // "50" and "50.00" differ, and the order of line_nr is part of what is checked.
    std::vector<std::string> out;
    auto rows = server_.pool().fetch_all(
        "SELECT debit_credit, account_id, amount, description, coalesce(relation_id, '-'), "
        "coalesce(doc_ref, '-'), coalesce(invoice_ref, '-') FROM transaction_lines "
        "WHERE company_id = 'A' AND transaction_id = ?1 ORDER BY line_nr",
        {id});
    for (const auto& r : *rows)
      out.push_back(r.text(0)->substr(0, 1) + " " + *r.text(1) + " " + *r.text(2) + " " + *r.text(3) +
                    " " + *r.text(4) + " " + *r.text(5) + " " + *r.text(6));
    return out;
  }
  // Joins journal, description, year and period, as in "VERKOOP|Inkomst|2024|3". A missing
  // transaction gives "(none)", so the comparison fails with a readable text.
  std::string header(std::int64_t id) {
    auto r = server_.pool().fetch_one(
        "SELECT journal_id || '|' || description || '|' || fiscal_year || '|' || period_number "
        "FROM transactions WHERE company_id = 'A' AND id = ?1", {id});
    return r ? *r->text(0) : "(none)";
  }

  testing::TestServer server_;
  Caller boek_, lezer_;
};

// A body that is valid for company A; the refusal cases change one thing in it at a time. The
// amount goes as a string and the rate as a number. Since json is ordered_json, keys keep the
// order in which they are written here.
json quick(const std::string& kind, const std::string& amount, int rate) {
  return {{"company_id", "A"}, {"kind", kind}, {"amount_inc_vat", amount}, {"vat_rate", rate},
          {"date", "2024-03-15"}, {"category_account_id", "8000"},
          {"payment_account_id", "1000"}, {"relation_id", "rel1"}};
}

TEST_F(SimpleBookingRoutes, QuickBookSplitsTheVatAndFindsItsAccount) {
  auto r = post("/api/v1/transactions/quick-book", quick("income", "121.00", 21), boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = json::parse(r.body);
  const auto id = a["id"].get<std::int64_t>();
  // The whole body is compared as text, which pins the key order and the amounts being strings
  // with two decimals. The id is known only at run time, so it is spliced in.
  EXPECT_EQ(r.body, R"({"status":"created","id":)" + std::to_string(id) +
                        R"(,"vat_amount":"21.00","net_amount":"100.00","vat_account_used":"1500"})");
  // The request names no journal or description: both follow from the kind. Year 2024 and period 3
  // follow from the date 2024-03-15.
  EXPECT_EQ(header(id), "VERKOOP|Inkomst|2024|3");
  // Of 121.00 gross at 21 %, 121.00 / 1.21 = 100.00 is net and 21.00 is VAT. Income debits the
  // payment account for the gross; the two credits add up to the same 121.00.
  EXPECT_EQ(lines(id), (std::vector<std::string>{"D 1000 121.00 Inkomst rel1 - -",
                                                 "C 8000 100.00 Inkomst rel1 - -",
                                                 "C 1500 21.00 Inkomst rel1 - -"}));

  // No VAT account for 9 %: booked gross, and the answer names no VAT either.
  auto no_code = post("/api/v1/transactions/quick-book", quick("expense", "109.00", 9), boek_);
  ASSERT_EQ(no_code.status, 200) << no_code.body;
  auto n = json::parse(no_code.body);
  EXPECT_EQ(n["vat_amount"], "0.00");
  EXPECT_EQ(n["net_amount"], "109.00");
  EXPECT_EQ(n["vat_account_used"], nullptr);
  // An expense turns the sides round: the category account is debited and the payment account
  // credited. Without a VAT line both carry the full 109.00.
  EXPECT_EQ(lines(n["id"].get<std::int64_t>()),
            (std::vector<std::string>{"D 8000 109.00 Uitgave rel1 - -", "C 1000 109.00 Uitgave rel1 - -"}));
}

TEST_F(SimpleBookingRoutes, QuickBookUnderTheKorAnswersTheVatItBooks) {
  // KOR on, written as the settings write booleans: no VAT line, so no VAT in the answer and
  // the net amount is the gross that went onto the cost account.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('A', 'kor_enabled', 'YES')"));
  // Without the setting, 290.40 at 21 % would split into 240.00 net and 50.40 VAT, since a code
  // for 21 % exists. The zero VAT below can therefore come only from the KOR setting.
  auto kor = post("/api/v1/transactions/quick-book", quick("expense", "290.40", 21), boek_);
  ASSERT_EQ(kor.status, 200) << kor.body;
  auto k = json::parse(kor.body);
  EXPECT_EQ(k["vat_amount"], "0.00");
  EXPECT_EQ(k["net_amount"], "290.40");
  EXPECT_EQ(k["vat_account_used"], nullptr);
  EXPECT_EQ(lines(k["id"].get<std::int64_t>()),
            (std::vector<std::string>{"D 8000 290.40 Uitgave rel1 - -", "C 1000 290.40 Uitgave rel1 - -"}));
}

TEST_F(SimpleBookingRoutes, QuickBookRefusals) {
  // The role is one that may book, but the user belongs to company default, so the 403 below comes
  // from the missing access to A and not from the role.
  auto outsider = server_.login(server_.add_user("ander", "default", "Boekhouder"));
  // A bad kind is refused before the company guard: also for a caller without access to A.
  auto bad_kind = server_.post("/api/v1/transactions/quick-book", quick("Income", "1", 21).dump(), outsider);
  // The capital in "Income" is enough to be refused, so the kind is matched by case. The same
  // caller with "income" gets past that check and meets the 403.
  EXPECT_EQ(bad_kind.status, 400);
  EXPECT_NE(bad_kind.body.find("error.quickbook.invalid_kind"), std::string::npos) << bad_kind.body;
  EXPECT_EQ(server_.post("/api/v1/transactions/quick-book", quick("income", "1", 21).dump(), outsider).status, 403);
  // An empty text matches any body, so the Readonly row checks the status alone. Rate 31 is
  // refused for the rate, while the row with the bad date carries 30 and must be refused for its
  // date. The amount 10.005 gets through the amount checks and fails on the balance instead.
  const std::tuple<json, Caller, int, const char*> cases[] = {
      {quick("income", "1", 21), lezer_, 403, ""},
      {quick("income", "12,50", 21), boek_, 400, "error.quickbook.invalid_amount"},
      {quick("income", "-5", 21), boek_, 400, "error.quickbook.amount_zero"},
      {quick("income", "0", 21), boek_, 400, "error.quickbook.amount_zero"},
      {quick("income", "10", 31), boek_, 400, "error.quickbook.vat_rate_too_high"},
      {[] { auto q = quick("income", "10", 30); q["date"] = "15-03-2024"; return q; }(), boek_, 400,
       "error.quickbook.invalid_date"},
      {quick("income", "10.005", 21), boek_, 400, "error.not_balanced"},
      // Accounts and relations the company does not have.
      {[] { auto q = quick("income", "121.00", 21); q["category_account_id"] = "9999"; return q; }(),
       boek_, 400, "account '9999' does not exist"},
      {[] { auto q = quick("income", "121.00", 21); q["relation_id"] = "nobody"; return q; }(),
       boek_, 400, "relation 'nobody' does not exist"}};
  for (const auto& [body, who, status, text] : cases) {
    auto r = post("/api/v1/transactions/quick-book", body, who);
    EXPECT_EQ(r.status, status) << body.dump() << " " << r.body;
    EXPECT_NE(r.body.find(text), std::string::npos) << r.body;
  }
  // Covers the refusals that come late as well: an unknown account, an unknown relation or an
  // unbalanced amount must leave no transaction row behind.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(SimpleBookingRoutes, BatchBooksEveryGoodRowAndReportsTheOthers) {
  // The variants below are copies of this row with a small change, so a different outcome can be
  // traced to that change.
  json row = {{"date", "2024-05-02"}, {"journal_id", "INK"}, {"description", "Inkoop"},
              {"expense_account_id", "4000"}, {"counter_account_id", "1600"},
              {"amount", "121.00"}, {"vat_rate", 21}, {"vat_account_id", "1510"},
              {"invoice_ref", "F-1"}};
  json bad = row;
  // The key is present but holds blanks, which counts as missing and fails this row alone. A key
  // that is absent altogether is treated differently, as the 422 further down shows.
  bad["journal_id"] = "   ";
  json sale = row;
  // This kind swaps the sides. With vat_rate gone the vat_account_id that stays in the row has no
  // effect, and 121.00 is booked undivided.
  sale["kind"] = "VERKOOP";
  sale.erase("vat_rate");
  json unknown = row;
  unknown["counter_account_id"] = "9999";
  json elsewhere = row;
  elsewhere["journal_id"] = "KAS";
  auto r = post("/api/v1/journals/book-batch",
                {{"company_id", "A"}, {"items", {row, bad, sale, unknown, elsewhere}}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto a = json::parse(r.body);
  // The request answers 200 although three rows fail, so callers have to read the counts and the
  // items. The index is the zero-based place in the request, and a failed row does not stop the
  // ones after it.
  EXPECT_EQ(a["total"], 5);
  EXPECT_EQ(a["success"], 2);
  EXPECT_EQ(a["failed"], 3);
  EXPECT_EQ(a["items"][1].dump(), R"({"index":1,"status":"failed","error":"journal_id required"})");
  EXPECT_EQ(a["items"][3].dump(),
            R"({"index":3,"status":"failed","error":"Validation error: account '9999' does not exist"})");
  EXPECT_EQ(a["items"][4].dump(),
            R"({"index":4,"status":"failed","error":"Validation error: journal_id 'KAS' is not a journal of the company"})");
  const auto first = a["items"][0]["id"].get<std::int64_t>();
  EXPECT_EQ(a["items"][0].dump(), R"({"index":0,"status":"ok","id":)" + std::to_string(first) +
                                      R"(,"date":"2024-05-02"})");
  // 121.00 at 21 % gives 100.00 cost and 21.00 on the row's own VAT account, against 121.00
  // credit. The invoice_ref also fills doc_ref on the two main lines, but not on the VAT line,
  // which has a description of its own.
  EXPECT_EQ(lines(first), (std::vector<std::string>{"D 4000 100.00 Inkoop - F-1 F-1",
                                                    "D 1510 21.00 BTW 21% - - F-1",
                                                    "C 1600 121.00 Inkoop - F-1 F-1"}));
  EXPECT_EQ(lines(a["items"][2]["id"].get<std::int64_t>()),
            (std::vector<std::string>{"C 4000 121.00 Inkoop - F-1 F-1", "D 1600 121.00 Inkoop - F-1 F-1"}));

  // A batch without items is answered as done with zero counts, unlike the import, which reports
  // an empty list as a validation error.
  auto empty = post("/api/v1/journals/book-batch", {{"company_id", "A"}, {"items", json::array()}}, boek_);
  EXPECT_EQ(empty.body, R"({"status":"done","total":0,"success":0,"failed":0,"items":[]})");
  json no_description = row;
  // An absent description refuses the whole request, so the good row sent with it is not booked
  // either. The count of 2 below would be 3 otherwise.
  no_description.erase("description");
  auto refused = post("/api/v1/journals/book-batch", {{"company_id", "A"}, {"items", {row, no_description}}}, boek_);
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(post("/api/v1/journals/book-batch", {{"company_id", "A"}, {"items", {row}}}, lezer_).status, 403);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM transactions"), 2);

  // A row in a closed period fails with the period's text; the rows around it are stored.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
      "start_date, end_date, status) VALUES ('A', 2024, 1, 'jan', '2024-01-01', '2024-01-31', "
      "'Open'), ('A', 2024, 5, 'mei', '2024-05-01', '2024-05-31', 'Closed')"));
  json june = row;
  june["date"] = "2024-06-03";
  // The closed row stands between two good ones to show that the first is not rolled back and the
  // last is not skipped. June has no period row inserted here and is still booked.
  auto closed = post("/api/v1/journals/book-batch", {{"company_id", "A"}, {"items", {june, row, june}}}, boek_);
  ASSERT_EQ(closed.status, 200) << closed.body;
  auto c = json::parse(closed.body);
  EXPECT_EQ(c["success"], 2);
  EXPECT_EQ(c["items"][1].dump(),
            R"({"index":1,"status":"failed","error":"Period 5 of year 2024 is closed - no mutations allowed"})");
  EXPECT_EQ(c["items"][2]["status"], "ok");
}

TEST_F(SimpleBookingRoutes, ImportChecksTheWholeBatchBeforeBookingAny) {
  // The lines hold what the import has to tidy: spaces around account 1000, "50" against "50.00",
  // which balance by value, and a blank description that gives way to the entry's.
  auto entry = [](const std::string& account) {
    return json{{"date", "2024-02-01"}, {"description", "Kas naar omzet"},
                {"lines", {{{"account_id", " 1000 "}, {"debit", "50"}},
                           {{"account_id", account}, {"credit", "50.00"}, {"description", "  "}}}}};
  };
  auto faulty = post("/api/v1/journals/import-entries",
                     {{"company_id", "A"}, {"entries", {entry("8000"), entry("9999")}}}, boek_);
  ASSERT_EQ(faulty.status, 200) << faulty.body;
  // The good first entry is held back because the second one is faulty. Both indexes count from
  // zero, and the HTTP status stays 200, so the outcome is in the body's status.
  EXPECT_EQ(faulty.body,
            R"({"status":"validation_error","errors":[{"entry_index":1,"line_index":1,"message":"account '9999' does not exist"}]})");
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM transactions"), 0);

  auto ok = post("/api/v1/journals/import-entries",
                 {{"company_id", "A"}, {"entries", {entry("8000"), entry("8000")}}}, boek_);
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto a = json::parse(ok.body);
  EXPECT_EQ(a["status"], "created");
  EXPECT_EQ(a["count"], 2);
  ASSERT_EQ(a["ids"].size(), 2u);
  const auto id = a["ids"][0].get<std::int64_t>();
  EXPECT_LT(id, a["ids"][1].get<std::int64_t>());
  // An entry without a journal is stored under MEMO; February gives period 2.
  EXPECT_EQ(header(id), "MEMO|Kas naar omzet|2024|2");
  // The account is stored trimmed, while the amounts keep the decimals they were sent with.
  EXPECT_EQ(lines(id), (std::vector<std::string>{"D 1000 50 Kas naar omzet - - -",
                                                 "C 8000 50.00 Kas naar omzet - - -"}));
  // An entry in a closed period: the others are booked, that one is reported.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
      "start_date, end_date, status) VALUES ('A', 2024, 1, 'jan', '2024-01-01', '2024-01-31', "
      "'Open'), ('A', 2024, 2, 'feb', '2024-02-01', '2024-02-29', 'Closed')"));
  json march = entry("8000");
  march["date"] = "2024-03-01";
  auto partial = post("/api/v1/journals/import-entries",
                      {{"company_id", "A"}, {"entries", {march, entry("8000"), march}}}, boek_);
  ASSERT_EQ(partial.status, 200) << partial.body;
  auto pa = json::parse(partial.body);
  EXPECT_EQ(pa["status"], "partial_success");
  // Two ids come back for three entries, so a place in ids does not match a place in entries once
  // one fails. The closed period passes the check of the batch and is reported per entry, without
  // a line_index.
  EXPECT_EQ(pa["ids"].size(), 2u);
  EXPECT_EQ(pa["errors"].dump(),
            R"([{"entry_index":1,"message":"Period 2 of year 2024 is closed - no mutations allowed"}])");

  auto none = post("/api/v1/journals/import-entries", {{"company_id", "A"}, {"entries", json::array()}}, boek_);
  EXPECT_EQ(none.body, R"({"status":"validation_error","errors":[{"entry_index":0,"message":"no entries provided"}]})");
}

// A company_id that names no company is refused as such by every route that books, before any
// account or relation is looked at, and nothing is stored.
TEST_F(SimpleBookingRoutes, AnUnknownCompanyIsNamedBeforeAnyAccount) {
  // An Admin gets as far as the check on the company itself, where a user without access could be
  // stopped with a 403 first.
  const Caller root = server_.login(server_.add_user("root", "default", "Admin"));
  json booking = {{"company_id", "Ghost"}, {"id", 0}, {"journal_id", "MEMO"},
                  {"description", "Huur"}, {"period_number", 3}, {"fiscal_year", 2024},
                  {"date", "2024-03-15"}};
  booking["lines"] = json::array();
  // Account 10000 is not in the seed data, so an answer about the account instead of the company
  // would show that the checks ran in the wrong order. The two lines balance at 100.00.
  for (const auto& [nr, account, side] : {std::tuple{1, "10000", "Debit"}, std::tuple{2, "8000", "Credit"}})
    booking["lines"].push_back({{"line_nr", nr}, {"account_id", account}, {"doc_ref", nullptr},
                                {"effective_date", "2024-03-15"}, {"description", "Huur"},
                                {"amount", "100.00"}, {"debit_credit", side},
                                {"relation_id", nullptr}, {"invoice_ref", nullptr}});
  json q = quick("income", "121.00", 21);
  q["company_id"] = "Ghost";
  const json row = {{"date", "2024-05-02"}, {"journal_id", "INK"}, {"description", "Inkoop"},
                    {"expense_account_id", "4000"}, {"counter_account_id", "1600"},
                    {"amount", "121.00"}};
  const json entry = {{"date", "2024-02-01"}, {"description", "Kas"},
                      {"lines", {{{"account_id", "1000"}, {"debit", "50"}},
                                 {{"account_id", "8000"}, {"credit", "50"}}}}};
  // The company is unknown in both the query and the body, so a route cannot fall back on a valid
  // one from either place.
  const std::pair<std::string, json> cases[] = {
      {"/api/v1/journals/book?force=true&company_id=Ghost", booking},
      {"/api/v1/transactions/quick-book?company_id=Ghost", q},
      {"/api/v1/journals/book-batch?company_id=Ghost", {{"company_id", "Ghost"}, {"items", {row}}}},
      {"/api/v1/journals/import-entries?company_id=Ghost",
       {{"company_id", "Ghost"}, {"entries", {entry}}}},
  };
  for (const auto& [target, body] : cases) {
    auto r = server_.post(target, body.dump(), root);
    EXPECT_EQ(r.status, 400) << target << ": " << r.body;
    EXPECT_EQ(r.body, R"({"error":"Invalid company reference","error_key":"error.invalid_company_id","error_params":{}})")
        << target;
  }
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM transactions"), 0);
  // The same bookings for the company that exists go through.
  booking["company_id"] = "A";
  // Journal and account are changed along with the company to ones SetUp inserted. The 200 shows
  // that the rest of this body was valid and that the refusal above was not due to its form.
  booking["journal_id"] = "INK";
  booking["lines"][0]["account_id"] = "1000";
  EXPECT_EQ(server_.post("/api/v1/journals/book?force=true&company_id=A", booking.dump(), root).status,
            200);
}

}  // namespace
}  // namespace korvanta
