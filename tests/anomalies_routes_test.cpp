// The anomaly list and dismissals over real HTTP on a real database: bookings, filed quarters
// and VAT codes written straight into the database, the answer checked as text.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "testing/write_lock.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

struct Line {
  const char* account;
  const char* amount;
  const char* side;
  const char* relation = nullptr;
  const char* ref = nullptr;
};

class Anomalies : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '4000', 'Huur', 'ProfitLoss'), ('A', '8000', 'Omzet', 'ProfitLoss'), "
        "('A', '1500', 'BTW te vorderen', 'ProfitLoss'), ('A', '1100', 'Bank', 'Balance')");
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant een')");
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEMO', 'Memoriaal', 'Memorial')");
    // 1500 is a VAT account through its code, whatever its ledger type.
    server_.exec(
        "INSERT INTO vat_codes (company_id, id, description, to_claim_account_id) VALUES "
        "('A', 'V21', 'Hoog', '1500')");
    server_.exec(
        "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
        "VALUES ('A', ?1, 'quarter', 1)",
        {year_ - 1});
    // Reference bookings of last year's filed first quarter: rent with VAT, 7 x 100 and 7 x 110.
    for (int id = 1; id <= 14; ++id)
      book(id, year_ - 1, 2, day(year_ - 1, 2, id),
           {{"4000", id <= 7 ? "100.00" : "110.00", "Debit"}, {"1500", "21.00", "Debit"},
            {"1100", "121.00", "Credit"}});
    // Open: far too much rent, without VAT, with invoice F-1.
    book(20, year_, 4, day(year_, 4, 10),
         {{"4000", "500.00", "Debit", "R1", "F-1"}, {"1100", "500.00", "Credit"}});
    // Open: the same invoice again, written differently.
    book(21, year_, 5, day(year_, 5, 2),
         {{"8000", "50.00", "Credit", "R1", " f-1 "}, {"1100", "50.00", "Debit"}});
    // Open: the same sum for the same relation three days apart.
    book(22, year_, 6, day(year_, 6, 1), {{"8000", "75.00", "Credit", "R1"}});
    book(23, year_, 6, day(year_, 6, 4), {{"8000", "75.00", "Credit", "R1"}});
    // Neither a booking older than five fiscal years nor a reversed pair is looked at: each
    // would otherwise be the partner of 20 and 21.
    book(15, year_ - 5, 4, day(year_ - 5, 4, 1), {{"8000", "9.00", "Credit", "R1", "F-1"}});
    book(16, year_, 4, day(year_, 4, 1), {{"8000", "8.00", "Credit", "R1", "F-1"}});
    book(17, year_, 4, day(year_, 4, 2), {{"8000", "8.00", "Debit", "R1", "F-1"}}, 16);
    boek_id_ = server_.add_user("boek", "A", "Boekhouder");
    boek_ = server_.login(boek_id_);
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
  }

  static std::string day(int year, int month, int d) {
    return core::Date::from_ymd(year, month, d)->to_string();
  }
  static std::optional<std::string> text(const char* s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
  }
  void book(std::int64_t id, int year, int period, const std::string& date,
            const std::vector<Line>& lines, std::optional<std::int64_t> reverses = {},
            const std::string& journal = "MEMO", bool posted = true) {
    testing::SeedBooking b{.company = "A", .id = id, .journal = journal, .date = date,
                           .description = "boeking " + std::to_string(id), .period = period,
                           .fiscal_year = year, .posted = posted, .reverses = reverses};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = text(l.relation), .invoice_ref = text(l.ref)});
    testing::seed_booking(server_.pool(), b);
  }
  json list() {
    RawResponse r = server_.get("/api/v1/anomalies?company_id=A", boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // The types listed per booking, as "id:type,type".
  std::vector<std::string> types() {
    std::vector<std::string> out;
    const json answer = list();
    for (const auto& item : answer.at("items")) {
      std::string s = std::to_string(item.at("transaction_id").get<std::int64_t>()) + ":";
      for (const auto& a : item.at("anomalies")) s += a.at("type").get<std::string>() + ",";
      out.push_back(s);
    }
    return out;
  }
  // The dashboard's anomaly count; 0 when it lists none.
  std::int64_t dashboard_count() {
    RawResponse r = server_.get("/api/v1/action-items?company_id=A", boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    const json answer = json::parse(r.body);
    for (const auto& item : answer.at("items"))
      if (item.at("type") == "anomaly_check") return item.at("count").get<std::int64_t>();
    return 0;
  }
  RawResponse dismiss(std::int64_t id, const std::string& type, const Caller& who) {
    return server_.post("/api/v1/anomalies/dismiss?company_id=A",
                        json{{"company_id", "A"}, {"transaction_id", id}, {"anomaly_type", type}}
                            .dump(),
                        who);
  }

  const int year_ = core::to_local(core::now()).date.year();
  TestServer server_;
  std::string boek_id_;
  Caller boek_, klant_;
};

TEST_F(Anomalies, TheListShowsOpenBookingsNewestFirst) {
  const std::string y = std::to_string(year_);
  RawResponse r = server_.get("/api/v1/anomalies?company_id=A", klant_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.body,
      R"({"items":[)"
      R"({"transaction_id":23,"date":")" + y + R"(-06-04","description":"boeking 23","journal_id":"MEMO","anomalies":[)"
      R"({"type":"possible_duplicate","relation_id":"R1","relation_name":"Klant een","amount":"75.00","other_transaction_id":22,"days_apart":3}]},)"
      R"({"transaction_id":22,"date":")" + y + R"(-06-01","description":"boeking 22","journal_id":"MEMO","anomalies":[)"
      R"({"type":"possible_duplicate","relation_id":"R1","relation_name":"Klant een","amount":"75.00","other_transaction_id":23,"days_apart":3}]},)"
      R"({"transaction_id":21,"date":")" + y + R"(-05-02","description":"boeking 21","journal_id":"MEMO","anomalies":[)"
      R"({"type":"duplicate_invoice","relation_id":"R1","relation_name":"Klant een","invoice_ref":"f-1","other_transaction_id":20}]},)"
      R"({"transaction_id":20,"date":")" + y + R"(-04-10","description":"boeking 20","journal_id":"MEMO","anomalies":[)"
      R"({"type":"amount_outlier","account_id":"4000","account_description":"Huur","amount":"500.00","typical_low":"75.348000","typical_high":"134.652000"},)"
      R"({"type":"account_vat_combo","account_id":"4000","account_description":"Huur","vat_accounts":[],"usual_vat_accounts":["1500 )" "\u2014" R"( BTW te vorderen"]},)"
      R"({"type":"duplicate_invoice","relation_id":"R1","relation_name":"Klant een","invoice_ref":"f-1","other_transaction_id":21}]}],"total":4})");
  // Company default, asked for by leaving the company out, has nothing to show.
  const Caller admin = server_.login(server_.add_user("boss", "default", "Admin"));
  EXPECT_EQ(server_.get("/api/v1/anomalies", admin).body, R"({"items":[],"total":0})");
}

TEST_F(Anomalies, DismissalsHideOneTypeOfOneBookingUntilItIsEdited) {
  struct Case {
    const char* what;
    std::int64_t id;
    std::string type;
    Caller who;
    int status;
    std::string answer;
  } refusals[] = {
      {"type with a capital", 20, "Amount_outlier", boek_, 400,
       R"("error_key":"error.invalid_anomaly_type")"},
      {"the type is judged before the caller", 20, "nope", klant_, 400,
       R"("error_key":"error.invalid_anomaly_type")"},
      {"a client may not dismiss", 20, "amount_outlier", klant_, 400,
       R"("error_key":"error.permission_denied")"},
      {"no such booking", 999, "amount_outlier", boek_, 400,
       R"("error_key":"error.invalid_reference")"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    RawResponse r = dismiss(c.id, c.type, c.who);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM anomaly_dismissals"), 0);

  for (int i = 0; i < 2; ++i) {
    RawResponse r = dismiss(20, "amount_outlier", boek_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"dismissed"})");
  }
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM anomaly_dismissals WHERE company_id = 'A' AND "
                           "transaction_id = 20 AND anomaly_type = 'amount_outlier' AND "
                           "dismissed_by = ?1",
                           {boek_id_}),
            1);
  ASSERT_EQ(dismiss(22, "possible_duplicate", boek_).status, 200);
  // 22 had one finding and is gone; 20 keeps its other two.
  EXPECT_EQ(types(), (std::vector<std::string>{"23:possible_duplicate,", "21:duplicate_invoice,",
                                               "20:account_vat_combo,duplicate_invoice,"}));

  // Editing the booking ends its dismissals: the outlier is reported again.
  json edit = {{"company_id", "A"}, {"id", 20}, {"journal_id", "MEMO"},
               {"description", "boeking 20"}, {"period_number", 4}, {"fiscal_year", year_},
               {"date", day(year_, 4, 10)}};
  edit["lines"] = json::array(
      {{{"line_nr", 1}, {"account_id", "4000"}, {"doc_ref", nullptr},
        {"effective_date", day(year_, 4, 10)}, {"description", "Huur"}, {"amount", "600.00"},
        {"debit_credit", "Debit"}, {"relation_id", "R1"}, {"invoice_ref", "F-1"}},
       {{"line_nr", 2}, {"account_id", "1100"}, {"doc_ref", nullptr},
        {"effective_date", day(year_, 4, 10)}, {"description", "Bank"}, {"amount", "600.00"},
        {"debit_credit", "Credit"}, {"relation_id", nullptr}, {"invoice_ref", nullptr}}});
  RawResponse updated =
      server_.request("PUT", "/api/v1/transactions/update?company_id=A", boek_, edit.dump());
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(types(), (std::vector<std::string>{
                         "23:possible_duplicate,", "21:duplicate_invoice,",
                         "20:amount_outlier,account_vat_combo,duplicate_invoice,"}));
}

// The list reads the posted ledger only. A pair of bookings that, posted, would change it (a
// rent of 1 000.00 in the filed quarter widens the band; a sale naming invoice F-1 again is a
// duplicate of its own and the partner of 20 and 21) changes nothing while it is held, stands in
// period 0 or in an opening journal, or is named as a closing booking.
TEST_F(Anomalies, ABookingOutsideThePostedLedgerTakesNoPart) {
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
               "('A', 'BEGIN', 'Beginbalans', 'Opening')");
  const std::string before = server_.get("/api/v1/anomalies?company_id=A", boek_).body;
  struct Case {
    const char* what;
    bool changes;
    std::string journal = "MEMO";
    bool posted = true;
    bool period_0 = false;
    bool named_closing = false;
  } cases[] = {
      {.what = "posted", .changes = true},
      {.what = "held or rejected", .changes = false, .posted = false},
      {.what = "in period 0", .changes = false, .period_0 = true},
      {.what = "in an opening journal", .changes = false, .journal = "BEGIN"},
      {.what = "named as a closing booking", .changes = false, .named_closing = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    book(18, year_ - 1, c.period_0 ? 0 : 2, day(year_ - 1, 2, 20),
         {{"4000", "1000.00", "Debit"}, {"1100", "1000.00", "Credit"}}, {}, c.journal, c.posted);
    book(19, year_, c.period_0 ? 0 : 4, day(year_, 4, 3),
         {{"8000", "60.00", "Credit", "R1", "F-1"}, {"1100", "60.00", "Debit"}}, {}, c.journal,
         c.posted);
    if (c.named_closing)
      server_.exec("INSERT INTO closed_years (company_id, fiscal_year, closing_transaction_id) "
                   "VALUES ('A', ?1, 18), ('A', ?2, 19)",
                   {year_ - 1, year_});
    const std::string now = server_.get("/api/v1/anomalies?company_id=A", boek_).body;
    if (c.changes) {
      EXPECT_NE(now.find(R"("transaction_id":19)"), std::string::npos) << now;
      EXPECT_NE(now.find(R"("other_transaction_id":19)"), std::string::npos) << now;
      EXPECT_EQ(now.find(R"("typical_low":"75.348000")"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, before);
    }
    server_.exec("DELETE FROM closed_years WHERE company_id = 'A'");
    server_.exec("DELETE FROM transactions WHERE company_id = 'A' AND id IN (18, 19)");
  }
}

// A year-end close carries last year's open invoices into this year's opening under their own
// references: the list is the same after the close as before it.
TEST_F(Anomalies, AYearEndCloseLeavesTheListAsItWas) {
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1300', 'Debiteuren', 'Balance'), ('A', '99997', 'Eigen vermogen', "
               "'Balance'), ('A', '99998', 'Resultaat', 'Balance')");
  // Two invoices of last year's filed quarter, still open.
  book(30, year_ - 1, 3, day(year_ - 1, 3, 10),
       {{"1300", "200.00", "Debit", "R1", "F-10"}, {"8000", "200.00", "Credit"}});
  book(31, year_ - 1, 3, day(year_ - 1, 3, 11),
       {{"1300", "300.00", "Debit", "R1", "F-11"}, {"8000", "300.00", "Credit"}});
  // The close numbers its bookings after the ones written here.
  server_.exec("INSERT INTO sequences (company_id, name, value) VALUES ('A', 'transaction_id', "
               "100)");
  const json before = list();
  const Caller baas = server_.login(server_.add_user("baas", "A", "Admin"));
  RawResponse closed = server_.request(
      "POST", "/api/v1/yearend/" + std::to_string(year_ - 1) + "/close?company_id=A", baas);
  ASSERT_EQ(closed.status, 200) << closed.body;
  ASSERT_EQ(json::parse(closed.body).at("status"), "closed") << closed.body;
  // The opening carries both invoices under their references.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM transaction_lines l JOIN transactions t ON "
                           "t.company_id = l.company_id AND t.id = l.transaction_id WHERE "
                           "l.company_id = 'A' AND t.period_number = 0 AND t.fiscal_year = ?1 "
                           "AND l.invoice_ref IN ('F-10', 'F-11')",
                           {year_}),
            2);
  EXPECT_EQ(list(), before);
}

// The dashboard's count is kept while nothing the detection reads has changed: a count planted
// beside the generation is answered as it stands, and every change to what the detection reads,
// or another first year, makes the next call scan again.
TEST_F(Anomalies, TheDashboardKeepsItsCountUntilWhatTheDetectionReadsChanges) {
  const auto listed = [&] { return list().at("total").get<std::int64_t>(); };
  EXPECT_EQ(dashboard_count(), 4);
  const auto plant = [&] { server_.exec("UPDATE anomaly_generations SET counted_items = 99 WHERE company_id = 'A'"); };
  plant();
  EXPECT_EQ(dashboard_count(), 99);  // kept: no scan

  const std::string y = std::to_string(year_);
  const std::vector<std::string> changes = {
      "UPDATE transactions SET description = 'anders' WHERE company_id = 'A' AND id = 22",
      "UPDATE transaction_lines SET amount = '74.00' WHERE company_id = 'A' AND transaction_id = 23",
      "INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('A', 20, 'amount_outlier')",
      "DELETE FROM anomaly_dismissals WHERE company_id = 'A'",
      "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES ('A', " + y + ", 'quarter', 2)",
      "DELETE FROM vat_return_status WHERE company_id = 'A' AND fiscal_year = " + y,
      "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('A', 'V9', 'Laag', '8000')",
      "UPDATE ledger_accounts SET account_type = 'Balance' WHERE company_id = 'A' AND id = '8000'",
      "DELETE FROM transaction_lines WHERE company_id = 'A' AND transaction_id = 21",
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date) VALUES ('A', 99, 'MEMO', 'nieuw', 6, " + y + ", '" + y + "-06-02')",
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
      "effective_date, description, amount, debit_credit, relation_id) VALUES ('A', 99, 1, '8000', '" +
          y + "-06-02', 'x', '75.00', 'Credit', 'R1')",
      "DELETE FROM transactions WHERE company_id = 'A' AND id = 99",
      "UPDATE anomaly_generations SET counted_from_year = counted_from_year - 1 WHERE company_id = 'A'",
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change);
    plant();
    server_.exec(change);
    const std::int64_t fresh = listed();
    EXPECT_EQ(dashboard_count(), fresh);
    EXPECT_NE(fresh, 99);
  }
}

// The detection leaves out the bookings of opening journals: a journal given that type through
// the route, and given its own type back, moves the dashboard's count at once, as the list moves.
TEST_F(Anomalies, TheDashboardCountFollowsAJournalsType) {
  EXPECT_EQ(dashboard_count(), 4);
  for (const auto& [type, count] : {std::pair<std::string, std::int64_t>{"Opening", 0},
                                    {"Memorial", 4}}) {
    SCOPED_TRACE(type);
    RawResponse r = server_.request(
        "PUT", "/api/v1/journals/update?company_id=A", boek_,
        json{{"company_id", "A"}, {"id", "MEMO"}, {"description", "Memoriaal"},
             {"journal_type", type}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(dashboard_count(), count);
    EXPECT_EQ(list().at("total"), count);
  }
}

// The first call after a change scans and answers without waiting for another writer: a count
// the database cannot take at once is not kept, and the next call scans again.
TEST_F(Anomalies, TheDashboardDoesNotWaitForAWriterToKeepItsCount) {
  const auto dashboard = [&] {
    RawResponse r = server_.get("/api/v1/action-items?company_id=A", boek_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  };
  dashboard();
  server_.exec("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES "
               "('A', 20, 'amount_outlier')");
  const std::string expected = list().dump();
  {
    testing::WriteLockHolder lock(server_.pool().path(), std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    const std::string body = dashboard();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(body.find("\"type\":\"anomaly_check\",\"severity\":\"attention\",\"count\":4"),
              std::string::npos)
        << body;
  }
  // Not kept under the lock: the generation the count was made at has no count beside it.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM anomaly_generations WHERE "
                                          "company_id = 'A' AND counted_generation = generation"),
            0);
  EXPECT_EQ(list().dump(), expected);
  dashboard();
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM anomaly_generations WHERE "
                                          "company_id = 'A' AND counted_generation = generation"),
            1);
}

}  // namespace
}  // namespace korvanta
