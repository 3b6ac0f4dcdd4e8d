// The revaluation of open foreign-currency receivables and payables over real HTTP: which lines
// make an item, the rate and the rounding, the booking's sides and accounts, a difference booked
// once across applies, reversals and concurrent applies, refusals, and who may book.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// The tests fill this by position, in the order account, side, amount, base, relation, ref.
// Reordering members would swap values without a compile error, as they are all text or optional
// text. For ref, std::nullopt and "" are distinct values, and the preview test seeds both to show
// that neither makes an item.
struct Line {
  std::string account, side, amount;
  std::optional<std::string> base, relation, ref;
};

// GoogleTest constructs a new fixture per test, so server_ is built anew and booked_ restarts at
// 0. Items are seeded straight into the database, while the revaluation itself is reached over
// HTTP through preview and apply.
class Revaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    // 1300 and 1600 carry the open receivables and payables; 80090 and 40090 receive the exchange
    // gains and losses, and the expected booking lines repeat these codes. 1399 must stay absent,
    // because the preview test books on it as an account the ledger lacks.
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '1300', 'Debiteuren', 'Balance'), ('A', '1600', 'Crediteuren', 'Balance'), "
        "('A', '1100', 'Bank', 'Balance'), ('A', '8000', 'Omzet', 'ProfitLoss'), "
        "('A', '80090', 'Koerswinst', 'ProfitLoss'), ('A', '40090', 'Koersverlies', 'ProfitLoss')");
    // The relations of the open items: their revaluation lines name them again.
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant 1'), "
                 "('A', 'R2', 'Klant 2'), ('A', 'R3', 'Klant 3'), ('A', 'S1', 'Leverancier'), "
                 "('A', 'R', 'Klant')");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
  }

  // Stores a booking as any writer would, numbered from 1001 so that the service's own numbers
  // stay free.
  void book(const std::string& currency, int year, int period, const std::vector<Line>& lines,
            bool posted = true) {
    // The date is 15 January of the year whatever the period is. A booking in period 4 of 2025 is
    // therefore dated before 31 March, and a test that expects it to be left out of period 3
    // proves that the period decides, not the date.
    testing::SeedBooking b{.company = "A", .id = 1001 + booked_++, .journal = "VERKOOP",
                           .date = std::to_string(year) + "-01-15", .description = "Factuur",
                           .period = period, .posted = posted, .currency = currency};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation, .base_amount = l.base, .invoice_ref = l.ref,
                         .description = "regel", .effective_date = "2025-01-15"});
    testing::seed_booking(server_.pool(), b);
  }
  // One unit of from is worth r units of to, from that date on. The rate goes in as text without a
  // check, which lets a test store an unreadable one such as "0,1".
  void rate(const std::string& from, const std::string& to, const std::string& r,
            const std::string& date) {
    server_.exec(
        "INSERT OR REPLACE INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
        "(?1, ?2, ?3, ?4)",
        {from, to, r, date});
  }
  // The query is appended as it stands, without encoding, so a test can leave out year or send an
  // empty as_of and the server sees exactly that.
  RawResponse preview(const std::string& query, const Caller& who) {
    return server_.get("/api/v1/currency/revalue/preview?company_id=A&" + query, who);
  }
  RawResponse apply(const std::string& query, const Caller& who) {
    return server_.request("POST", "/api/v1/currency/revalue/apply?company_id=A&" + query, who);
  }
  // "D 1300 30.00 text rel doc ref base" per line of the booking.
  std::vector<std::string> lines(std::int64_t id) {
    std::vector<std::string> out;
    // Concatenating NULL in SQL gives NULL, so without the coalesce calls one missing relation or
    // reference would blank the whole row and leave nothing to dereference below. The order by
    // line_nr lets callers compare the result as a list.
    auto rows = server_.pool().fetch_all(
        "SELECT substr(debit_credit, 1, 1) || ' ' || account_id || ' ' || amount || ' ' || "
        "description || ' ' || coalesce(relation_id, '-') || ' ' || coalesce(doc_ref, '-') || "
        "' ' || coalesce(invoice_ref, '-') || ' ' || coalesce(base_amount, '-') || ' ' || "
        "effective_date FROM transaction_lines WHERE company_id = 'A' AND transaction_id = ?1 "
        "ORDER BY line_nr",
        {id});
    for (const auto& r : *rows) out.push_back(*r.text(0));
    return out;
  }
  // Returns the integer a query yields, which need not be a COUNT: the approval test reads
  // is_posted through it.
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }

  // A USD receivable of 1000.00 booked at 920.00, a USD payable of 500.00 booked at 460.00 and
  // a USD payment of the receivable by another relation; USD at 0.95 on the reference date.
  void the_usd_items() {
    book("USD", 2025, 1, {{"1300", "Debit", "1000.00", "920.00", "R1", "F1"},
                          {"8000", "Credit", "1000.00", "920.00", std::nullopt, std::nullopt}});
    book("USD", 2025, 2, {{"8000", "Debit", "500.00", "460.00", std::nullopt, std::nullopt},
                          {"1600", "Credit", "500.00", "460.00", "S1", "P1"}});
    // The payment names the same invoice F1 but relation R2, so it does not reduce the item of R1.
    // It becomes an item of its own with a negative open amount of -100.00.
    book("USD", 2025, 3, {{"1100", "Debit", "100.00", "92.00", std::nullopt, "F1"},
                          {"1300", "Credit", "100.00", "92.00", "R2", "F1"}});
    rate("USD", "EUR", "0.5", "2025-01-01");
    // The latest rate on or before the reference date applies: 31 March takes 0.95, 28 February
    // still takes 0.5.
    rate("USD", "EUR", "0.950000", "2025-03-01");
    rate("USD", "EUR", "2", "2099-06-01");  // after every reference date used here
  }

  testing::TestServer server_;
  Caller boek_;
  // Gives seeded bookings distinct ids within a test: 1001, 1002 and so on.
  int booked_ = 0;
};

TEST_F(Revaluation, PreviewListsTheOpenItemsAtTheReferenceRate) {
  the_usd_items();
  // What never counts: an account of other digits, no reference, the base currency, an account
  // the ledger lacks, a later period, a booking held for approval or rejected; a settled
  // invoice and a difference below a cent.
  book("USD", 2025, 1, {{"1100", "Debit", "70.00", "60.00", "R1", "F9"},
                        {"1300", "Debit", "70.00", "60.00", "R1", std::nullopt},
                        {"1300", "Debit", "70.00", "60.00", "R1", ""},
                        {"1399", "Debit", "70.00", "60.00", "R1", "F9"},
                        {"8000", "Credit", "280.00", "240.00", std::nullopt, std::nullopt}});
  // Same account, relation and invoice as the USD receivable, for the full 920.00. If base
  // currency lines counted, the historical base of that item would drop to 0.
  book("EUR", 2025, 1, {{"1300", "Credit", "920.00", "920.00", "R1", "F1"},
                        {"1100", "Debit", "920.00", "920.00", std::nullopt, std::nullopt}});
  // Counted by mistake, this would raise the open amount of R1 on F1 from 1000.00 to 1070.00.
  book("USD", 2025, 4, {{"1300", "Debit", "70.00", "60.00", "R1", "F1"}});
  book("USD", 2025, 1, {{"1300", "Debit", "8000.00", "7000.00", "R1", "F5"},
                        {"8000", "Credit", "8000.00", "7000.00", std::nullopt, std::nullopt}},
       false);
  // F2 nets to 0 in USD while its base amounts leave -10.00, so a zero open amount must drop the
  // item even with a base remainder. F4 is worth 10.00 * 0.95 = 9.50 against 9.496, a difference
  // of 0.004. Both belong to 2024, as does F3, which is listed: items carry over from earlier
  // years.
  book("USD", 2024, 12, {{"1300", "Debit", "200.00", "180.00", "R3", "F2"},
                         {"1300", "Credit", "200.00", "190.00", "R3", "F2"},
                         {"1300", "Debit", "10.00", "9.496", "R3", "F4"}});
  // Amounts are read trimmed; one that does not read counts as 0.
  book("USD", 2024, 12, {{"1300", "Debit", " 10.00 ", "9.00", "R3", "F3"},
                         {"1300", "Debit", "rommel", "x", "R3", "F3"}});

  auto r = preview("year=2025&period=3", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Comparing the whole body also fixes the key order, the item order and the amounts as text. A
  // payable's open amount is shown positive, so its rise gives a positive delta although it is a
  // loss. The total is the plain sum of the deltas: 30.00 - 3.00 + 0.50 + 15.00 = 42.50.
  EXPECT_EQ(r.body,
            R"({"as_of":"2025-03-31","year":2025,"period":3,"count":4,"total_delta":"42.50","items":[)"
            R"({"account_id":"1300","relation_id":"R1","invoice_ref":"F1","currency":"USD","original_amount":"1000.00","historical_base":"920.00","current_base":"950.00","delta":"30.00"},)"
            R"({"account_id":"1300","relation_id":"R2","invoice_ref":"F1","currency":"USD","original_amount":"-100.00","historical_base":"-92.00","current_base":"-95.00","delta":"-3.00"},)"
            R"({"account_id":"1300","relation_id":"R3","invoice_ref":"F3","currency":"USD","original_amount":"10.00","historical_base":"9.00","current_base":"9.50","delta":"0.50"},)"
            R"({"account_id":"1600","relation_id":"S1","invoice_ref":"P1","currency":"USD","original_amount":"500.00","historical_base":"460.00","current_base":"475.00","delta":"15.00"}]})");
  // A reference date before the 0.95 rate takes the older one.
  auto early = json::parse(preview("year=2025&period=3&as_of=2025-02-28", boek_).body);
  // 1000.00 * 0.5 = 500.00 for the receivable of R1, the first item.
  EXPECT_EQ(early.at("items")[0].at("current_base").get<std::string>(), "500.00");
  EXPECT_EQ(early.at("as_of").get<std::string>(), "2025-02-28");
}

TEST_F(Revaluation, RatesAndRoundingPerCurrency) {
  // The first two rows fix rounding of a half cent to the even digit: 10.025 becomes 10.02 and
  // 10.035 becomes 10.04, where rounding half up would give 10.03 for the first. In the CZK row
  // 0.004 * 1000 = 4.00 is well above a cent, so there it is the open amount below a cent that
  // keeps the item out.
  struct Case {
    std::string currency, open, base;
    std::vector<std::array<std::string, 4>> rates;  // from, to, rate, date
    std::string current;                            // empty: no item
  } cases[] = {
      {"GBP", "10.00", "9.00", {{"GBP", "EUR", "1.0025", "2025-01-01"}}, "10.02"},
      {"CHF", "10.00", "9.00", {{"CHF", "EUR", "1.0035", "2025-01-01"}}, "10.04"},
      // Only the inverse pair: 1 / 1.08 rounded to 8 places.
      {"CAD", "1000.00", "900.00", {{"EUR", "CAD", "1.08", "2025-01-01"}}, "925.93"},
      // An unusable direct rate falls back to the inverse one.
      {"NOK", "100.00", "40.00", {{"NOK", "EUR", "0,1", "2025-01-01"}, {"EUR", "NOK", "2", "2025-01-01"}}, "50.00"},
      {"DKK", "100.00", "40.00", {{"DKK", "EUR", "0", "2025-01-01"}}, ""},
      {"SEK", "100.00", "40.00", {}, ""},
      {"JPY", "100.00", "40.00", {{"JPY", "EUR", "0.4", "2025-06-01"}}, ""},
      // Differences below a cent are no item.
      {"PLN", "100.00", "25.00", {{"PLN", "EUR", "0.25004", "2025-01-01"}}, ""},
      {"CZK", "0.004", "0", {{"CZK", "EUR", "1000", "2025-01-01"}}, ""},
  };
  // A currency has one booking and one invoice here, so a single preview covers the whole table
  // and its items can be looked up by currency.
  for (const auto& c : cases) {
    book(c.currency, 2025, 1, {{"1300", "Debit", c.open, c.base, "R", "F-" + c.currency}});
    for (const auto& r : c.rates) rate(r[0], r[1], r[2], r[3]);
  }
  // The reference date may lie after the period's end. 31 March still precedes the JPY rate of 1
  // June, which leaves JPY without a usable rate.
  auto r = preview("year=2025&period=1&as_of=2025-03-31", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  std::map<std::string, std::string> listed;
  const json answer = json::parse(r.body);
  for (const auto& item : answer.at("items"))
    listed[item.at("currency").get<std::string>()] = item.at("current_base").get<std::string>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.currency);
    // count() does not insert, unlike operator[]. In the other branch a missing item reads as an
    // empty string, so the check fails with a plain comparison and the remaining currencies are
    // still tested.
    if (c.current.empty())
      EXPECT_EQ(listed.count(c.currency), 0u);
    else
      EXPECT_EQ(listed[c.currency], c.current);
  }
}

TEST_F(Revaluation, ApplyBooksTheDifferencesOnceAndTheNextPeriodTheFurtherOnes) {
  the_usd_items();
  auto r = apply("year=2025&period=3", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::int64_t id = json::parse(r.body).at("transaction_id");
  EXPECT_EQ(r.body, R"({"status":"posted","transaction_id":)" + std::to_string(id) +
                        R"(,"count":3,"total_gain":"30.00","total_loss":"18.00"})");
  // A receivable that rose is a gain; a payable that rose and a receivable that fell are losses.
  const std::string text = " Koersverschil USD factuur ";
  // An item gives two lines of equal amount, first the receivable or payable account, then the
  // gain or loss account. Both name the relation and the invoice, but the result line has no
  // doc_ref. The loss total is 3.00 + 15.00 = 18.00.
  EXPECT_EQ(lines(id), (std::vector<std::string>{
                           "D 1300 30.00" + text + "F1 R1 F1 F1 30.00 2025-03-31",
                           "C 80090 30.00" + text + "F1 R1 - F1 30.00 2025-03-31",
                           "C 1300 3.00" + text + "F1 R2 F1 F1 3.00 2025-03-31",
                           "D 40090 3.00" + text + "F1 R2 - F1 3.00 2025-03-31",
                           "C 1600 15.00" + text + "P1 S1 P1 P1 15.00 2025-03-31",
                           "D 40090 15.00" + text + "P1 S1 - P1 15.00 2025-03-31"}));
  auto header = server_.pool().fetch_one(
      "SELECT journal_id || '|' || description || '|' || date || '|' || fiscal_year || '|' || "
      "period_number || '|' || currency || '|' || is_posted FROM transactions WHERE "
      "company_id = 'A' AND id = ?1", {id});
  EXPECT_EQ(*header->text(0), "MEMO|Herwaardering vreemde valuta — periode 3/2025|2025-03-31|2025|3|EUR|1");

  // Booked once: the same period again has nothing left.
  EXPECT_EQ(apply("year=2025&period=3", boek_).body, R"({"status":"no_adjustments","count":0})");
  EXPECT_EQ(preview("year=2025&period=3", boek_).body,
            R"({"as_of":"2025-03-31","year":2025,"period":3,"count":0,"total_delta":"0","items":[]})");

  // The next period books only what the rate moved since.
  rate("USD", "EUR", "0.970000", "2025-04-01");
  // At 0.97 the receivable of R1 goes from 950.00 to 970.00, a gain of 20.00. The losses are 2.00
  // on R2 (-95.00 to -97.00) and 10.00 on the payable (475.00 to 485.00).
  auto next = json::parse(apply("year=2025&period=4", boek_).body);
  EXPECT_EQ(next.at("total_gain").get<std::string>(), "20.00");
  EXPECT_EQ(next.at("total_loss").get<std::string>(), "12.00");

  // A reversed revaluation counts no longer: its difference comes back in a later run.
  auto reversed = server_.post("/api/v1/transactions/reverse?company_id=A",
                               json{{"company_id", "A"}, {"id", id}}.dump(), boek_);
  ASSERT_EQ(reversed.status, 200) << reversed.body;
  // The reversal undoes the 30.00 of period 3 but leaves the 20.00 of period 4, so the base is
  // 920.00 + 20.00 = 940.00 against 970.00. The reference date must stay before 1 June 2099, when
  // the rate of 2 starts.
  auto later = json::parse(preview("year=2099&period=1&as_of=2099-01-31", boek_).body);
  ASSERT_EQ(later.at("count"), 3) << later.dump();
  EXPECT_EQ(later.at("items")[0].at("historical_base").get<std::string>(), "940.00");
  EXPECT_EQ(later.at("items")[0].at("delta").get<std::string>(), "30.00");
}

TEST_F(Revaluation, TheRevaluationBookingIsNoForeignItemUnderAnotherBaseCurrency) {
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('A', 'base_currency', 'USD')");
  book("EUR", 2025, 1, {{"1300", "Debit", "1000.00", "1100.00", "R1", "F1"}});
  rate("EUR", "USD", "1.2", "2025-01-01");
  // 1000.00 * 1.2 = 1200.00 against 1100.00 gives the gain of 100.00. If the resulting line on
  // 1300 were read as 100.00 EUR, the open amount would become 1100.00, worth 1320.00, and the
  // second apply would book again.
  auto r = json::parse(apply("year=2025&period=1", boek_).body);
  ASSERT_EQ(r.at("status"), "posted") << r.dump();
  EXPECT_EQ(r.at("total_gain").get<std::string>(), "100.00");
  EXPECT_EQ(apply("year=2025&period=1", boek_).body, R"({"status":"no_adjustments","count":0})");
}

TEST_F(Revaluation, FourAppliesAtOnceBookOnce) {
  the_usd_items();
  // Sized before the threads start, so no element moves while they run. A thread writes just its
  // own element, and the answers are read after the joins, so no lock is needed.
  std::vector<RawResponse> answers(4);
  std::vector<std::thread> threads;
  for (auto& a : answers)
    threads.emplace_back([&] { a = apply("year=2025&period=3", boek_); });
  for (auto& t : threads) t.join();
  int posted = 0, none = 0;
  for (const auto& a : answers) {
    ASSERT_EQ(a.status, 200) << a.body;
    posted += a.body.find(R"("status":"posted")") != std::string::npos;
    none += a.body == R"({"status":"no_adjustments","count":0})";
  }
  // The applies that come too late are answered with 200 and no_adjustments, not with an error.
  // The count in the database then confirms what the answers claim.
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(none, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO'"), 1);
}

TEST_F(Revaluation, RefusalsBookNothing) {
  the_usd_items();
  // part is a fragment the body must contain. Period 13 can be read and is refused as a period,
  // while 256 already fails when the query is deserialized. An empty as_of is refused too and does
  // not fall back to the month end as an absent one does.
  struct Case {
    std::string query;
    int status;
    std::string part;
  } cases[] = {
      {"year=2025&period=0", 400, R"("error_key":"error.invalid_period","error_params":{"period":"0"})"},
      {"year=2025&period=13", 400, R"("error_params":{"period":"13"})"},
      {"year=2025&period=3&as_of=31-03-2025", 400, R"("error":"Invalid as_of: )"},
      {"year=2025&period=3&as_of=", 400, R"("error":"Invalid as_of: )"},
      {"period=3", 400, "missing field `year`"},
      {"year=2025&period=256", 400, "Failed to deserialize query string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Preview and apply must refuse a bad query alike, with the same status and message.
    for (const auto& r : {preview(c.query, boek_), apply(c.query, boek_)}) {
      EXPECT_EQ(r.status, c.status) << r.body;
      EXPECT_NE(r.body.find(c.part), std::string::npos) << r.body;
    }
  }
  // A closed period refuses with the booking service's own answer.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2025, 3, 'maart', '2025-03-01', "
               "'2025-03-31', 'Closed')");
  auto closed = apply("year=2025&period=3", boek_);
  EXPECT_EQ(closed.status, 403) << closed.body;
  EXPECT_NE(closed.body.find(R"("error_key":"error.period_closed")"), std::string::npos) << closed.body;
  // Covers the applies with a bad query as well as the one in the closed period.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO'"), 0);
  // Without as_of the reference date is the period's month end.
  for (auto [query, as_of] : {std::pair{"year=2024&period=2", "2024-02-29"},
                              std::pair{"year=2024&period=12", "2024-12-31"},
                              std::pair{"year=2023&period=2", "2023-02-28"}})
    EXPECT_EQ(json::parse(preview(query, boek_).body).at("as_of").get<std::string>(), as_of) << query;
}

TEST_F(Revaluation, TheApplyPassesTheApprovalGate) {
  the_usd_items();
  // The rule holds any booking in journal MEMO, where the revaluation is written. The group's id
  // is selected by name; if no such group existed, no rule would be inserted and the apply would
  // post instead of being held.
  server_.exec(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'memoriaal', '{\"type\":\"journal\",\"journal_id\":\"MEMO\"}', id, "
      "'hard' FROM groups WHERE company_id = 'A' AND name = 'Admin'");
  auto r = json::parse(apply("year=2025&period=3", boek_).body);
  ASSERT_EQ(r.at("status"), "held") << r.dump();
  EXPECT_EQ(r.at("approval").dump(), R"({"count":1,"hard_locked":true})");
  // A held revaluation is stored and has its id, but stays unposted with one pending request.
  const std::int64_t id = r.at("transaction_id");
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE company_id = 'A' AND id = " +
                  std::to_string(id)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE company_id = 'A' AND "
                  "transaction_id = " + std::to_string(id) + " AND status = 'pending'"), 1);
}

TEST_F(Revaluation, OnlyThoseWhoBookInTheCompanyApply) {
  the_usd_items();
  auto lezer = server_.login(server_.add_user("lezer", "A", "Readonly"));
  auto klant = server_.login(server_.add_user("klant", "A", "Klant"));
  auto buiten = server_.login(server_.add_user("buiten", "B", "Boekhouder"));
  // The third caller has the booking role, but in company B, so a role elsewhere gives no right to
  // book in A.
  for (const Caller* who : {&lezer, &klant, &buiten}) {
    auto r = apply("year=2025&period=3", *who);
    EXPECT_TRUE(r.status == 400 || r.status == 403) << r.status << " " << r.body;
    EXPECT_EQ(r.body.find("posted"), std::string::npos);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO'"), 0);
  // Reading the items needs access to the company only.
  EXPECT_EQ(preview("year=2025&period=3", lezer).status, 200);
  EXPECT_EQ(preview("year=2025&period=3", buiten).status, 403);
  // The same request from a bookkeeper of A succeeds, so the refusals above come from who asked
  // and not from the query or the data.
  EXPECT_EQ(apply("year=2025&period=3", boek_).status, 200);
}

}  // namespace
}  // namespace korvanta
