// Every writer files its booking in the company's own fiscal year: an association whose year
// runs from July to June books over real HTTP through each writer, on a fixed day
// (2026-11-15, UTC), and each booking lands in the period whose dates hold its date, or on the
// day of its own period that the writer dates it by.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "core/uuid.h"
#include "integrations/store.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Each test gets its own server with one company, two logged-in callers and the master data that
// the writers name in their requests. The helpers work in a chain: post() sends a request and
// keeps the raw answer in last_, id_of() takes the booking's id from the parsed answer, and
// filed() reads the stored row back from the database, so a test judges what was stored and not
// what the route says it stored.
class CompanyYearFiling : public ::testing::Test {
 protected:
  // The fixed clock is installed before the server is built, so start-up, the logins and every
  // request see 2026-11-15 as today through core's clock.
  CompanyYearFiling() : clock_(*core::parse_rfc3339("2026-11-15T09:30:00Z")) {
    core::set_clock(&clock_);
    server_.emplace();
    server_->add_company("A", "Tennisvereniging");
    // With start month 7 a fiscal year carries the number of the calendar year it begins in: July
    // 2026 is period 1 of 2026, November 2026 is period 5, and March 2026 is still period 9 of
    // 2025.
    server_->exec("INSERT INTO settings (company_id, key, value) VALUES "
                  "('A', 'fiscal_year_start_month', '7')");
    boek_ = server_->login(server_->add_user("boek", "A", "Boekhouder"));
    admin_ = server_->login(server_->add_user("beheer", "default", "Admin"));
    server_->exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '0500', 'Kapitaal', 'Balance'), ('A', '0900', 'Tegenrekening', 'Balance'), "
        "('A', '1000', 'Kas', 'Balance'), ('A', '1100', 'Bank', 'Balance'), "
        "('A', '1300', 'Debiteuren', 'Balance'), ('A', '3000', 'Voorraad', 'Balance'), "
        "('A', '4300', 'Huur', 'ProfitLoss'), ('A', '7000', 'Kostprijs', 'ProfitLoss'), "
        "('A', '8000', 'Contributie', 'ProfitLoss'), ('A', '80090', 'Koerswinst', 'ProfitLoss'), "
        "('A', '40090', 'Koersverlies', 'ProfitLoss')");
    server_->exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                  "('A', 'MEMO', 'Memoriaal', 'Memorial'), ('A', 'BNK', 'Bank', 'Bank')");
    server_->exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Lid')");
  }
  ~CompanyYearFiling() override {
    // The server goes first, while the clock is still installed. Clearing the pointer afterwards
    // keeps core from holding the address of clock_ once the fixture is gone.
    server_.reset();
    core::set_clock(nullptr);
  }

  json post(const std::string& path, const json& body, const Caller& who) {
    // Some callers pass a path that already has a query, such as the confirm route with its id, so
    // the company is joined with "&" there and with "?" elsewhere.
    const std::string sep = path.find('?') == std::string::npos ? "?" : "&";
    last_ = server_->post(path + sep + "company_id=A", body.dump(), who);
    // Parsing runs with exceptions off: an answer that is not JSON becomes a discarded value,
    // which id_of() reports together with the raw body. Calling value() on such a result still
    // throws, since it is not an object.
    return json::parse(last_.body, nullptr, false);
  }
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_->pool().fetch_optional(sql, params);
    if (!row || !*row || (*row)->is_null(0)) return "<none>";
    if (auto t = (*row)->text(0)) return std::string(*t);
    // A column that does not read as text is taken as an integer, which is how the COUNT(*)
    // queries come back as strings.
    return std::to_string((*row)->i64(0).value_or(-1));
  }
  // "fiscal year|period|date" of a stored booking.
  std::string filed(std::int64_t id) {
    return text("SELECT fiscal_year || '|' || period_number || '|' || date FROM transactions "
                "WHERE company_id = 'A' AND id = ?1",
                {id});
  }
  std::int64_t id_of(const json& answer, const char* member) {
    // The expectation is not fatal: a missing member is recorded with the answer's status and
    // body, 0 is returned, and the remaining cases still run.
    EXPECT_TRUE(answer.is_object() && answer.contains(member)) << last_.status << " " << last_.body;
    return answer.is_object() && answer.contains(member) ? answer[member].get<std::int64_t>() : 0;
  }
  json quick(const std::string& date) {
    return {{"company_id", "A"},         {"kind", "income"},        {"amount_inc_vat", "25.00"},
            {"vat_rate", 0},             {"date", date},            {"category_account_id", "8000"},
            {"payment_account_id", "1000"}};
  }
  json bank(std::int32_t fiscal_year, const std::vector<std::string>& dates) {
    json entries = json::array();
    for (const auto& d : dates)
      entries.push_back({{"date", d}, {"amount", "40.00"}, {"credit_debit", "Credit"},
                         {"description", "Contributie " + d}, {"counter_account_id", "8000"}});
    // The year is stated by the caller and not derived from the dates, so a test can make the two
    // disagree.
    return {{"journal_id", "BNK"}, {"bank_account_id", "1100"}, {"fiscal_year", fiscal_year},
            {"entries", entries}};
  }
  // A provider's draft of a payment on `date`, pending review.
  std::string draft(const std::string& date) {
    // The integration is made over HTTP first because the event row inserted below refers to its
    // id.
    const json made = post("/api/v1/integrations",
                           {{"provider", "mollie"}, {"name", "Webshop"},
                            {"credentials", {{"api_key", "live_secret_1"}}},
                            {"sync_journal_id", "MEMO"}},
                           boek_);
    // The suggested lines balance, 60.00 debit against 60.00 credit, and the issues list is empty.
    const std::string suggestion =
        json{{"date", date},
             {"description", "Mollie tr_1"},
             {"lines", json::array({{{"account_id", "1100"}, {"debit", "60.00"}, {"credit", "0"},
                                     {"description", "in"}},
                                    {{"account_id", "8000"}, {"debit", "0"}, {"credit", "60.00"},
                                     {"description", "uit"}}})},
             {"issues", json::array()}}
            .dump();
    const std::string id = core::new_uuid_v4();
    // The draft is written straight into the table, so no provider is called. Parameter ?1 fills
    // both id and external_id, which keeps the two unique for each draft.
    server_->exec(
        "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
        "event_type, payload_json, processed_at, match_confidence, match_reasons_json, "
        "suggested_lines_json, match_status) VALUES (?1, ?2, 'A', 'mollie', ?1, "
        "'settlement.paid', '{\"id\":\"tr_1\"}', ?3, 'high', NULL, ?4, 'pending_review')",
        {id, made.value("id", std::string()), integrations::integration_timestamp(), suggestion});
    return id;
  }
  std::string stakeholder() {
    const json made = post("/api/v1/annual-report/stakeholders",
                           {{"company_id", "A"}, {"name", "Penningmeester"},
                            {"capital_account_id", "0500"}},
                           admin_);
    return made.value("id", "");
  }

  // Declared before server_, so it is constructed earlier and destroyed later than the server that
  // runs on it.
  core::FixedClock clock_;
  // Optional so that the constructor body can install the clock before the server comes into
  // being.
  std::optional<testing::TestServer> server_;
  Caller boek_, admin_;
  RawResponse last_;
};

TEST_F(CompanyYearFiling, EveryWriterFilesInTheCompanysOwnYear) {
  // A receivable in dollars from August 2026 (fiscal 2026, period 2), for the revaluation.
  testing::seed_booking(server_->pool(),
                        {.company = "A", .id = 1001, .journal = "MEMO", .date = "2026-08-10",
                         .period = 2, .fiscal_year = 2026, .currency = "USD",
                         .lines = {{.account = "1300", .amount = "1000.00", .relation = "R1",
                                    .base_amount = "900.00", .invoice_ref = "F1"},
                                   {.account = "8000", .amount = "1000.00", .side = "Credit",
                                    .base_amount = "900.00"}}});
  // At this rate the 1000.00 dollars are worth 950.00 against the 900.00 stored, which leaves the
  // revaluation a difference of 50.00. The rate is dated before the end of period 5, the period
  // revalued below.
  server_->exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
                "('USD', 'EUR', '0.95', '2026-11-01')");
  const json rent = json::parse(
      R"([{"account_id":"4300","description":"Baanhuur","amount":"800.00","debit_credit":"Debit"},)"
      R"({"account_id":"1100","description":"Bank","amount":"800.00","debit_credit":"Credit"}])");

  struct Case {
    std::string writer;
    // Makes the booking when the loop calls it, not when the table is built, so the writers run in
    // table order.
    std::function<std::int64_t()> book;
    std::string expected;  // fiscal year|period|date
  };
  // Filled by the quick booking and read by the reversal, both by reference, so the quick booking
  // must stay ahead of the reversal in the table.
  std::int64_t quick_id = 0;
  // A stock mutation of fiscal 2026 in `period` (none: the body names none, period 12).
  auto stock = [&](std::optional<int> period) {
    json body = {{"company_id", "A"}, {"fiscal_year", 2026}, {"voorraad_account_id", "3000"},
                 {"kostprijs_account_id", "7000"}, {"mutation_amount", "5"}};
    // The key is left out altogether when no period is given; the route then files in period 12,
    // dated 2027-06-30.
    if (period) body["period_number"] = *period;
    return id_of(
        post("/api/v1/annual-report/capital-mutations/book-voorraadmutation", body, boek_),
        "transaction_id");
  };
  const std::vector<Case> cases = {
      {"recurring sweep",
       [&] {
         // The next run date lies before the clock's today, so the template is due. The booking is
         // expected on that run date, 2026-11-01, and not on the day of the sweep.
         post("/api/v1/templates",
              {{"company_id", "A"}, {"name", "Baanhuur"}, {"journal_id", "MEMO"},
               {"lines", rent}, {"is_recurring", true}, {"recurrence_interval", "monthly"},
               {"recurring_day", 1}, {"next_run_date", "2026-11-01"}},
              boek_);
         const json run = post("/api/v1/templates/run-recurring", {{"company_id", "A"}}, boek_);
         // A sweep that created nothing makes at() throw, which ends the whole test and not just
         // this case.
         return run.value("items", json::array()).at(0).at("created_transaction_ids").at(0)
             .get<std::int64_t>();
       },
       "2026|5|2026-11-01"},
      {"quick booking",
       [&] {
         quick_id = id_of(post("/api/v1/transactions/quick-book", quick("2026-03-10"), boek_), "id");
         return quick_id;
       },
       "2025|9|2026-03-10"},
      {"batch",
       [&] {
         // First day of the fiscal year. The imported entry below is dated one day earlier,
         // 2026-06-30, and must land in period 12 of 2025, so the two cases pin both sides of the
         // year boundary.
         const json row = {{"date", "2026-07-01"}, {"journal_id", "MEMO"},
                           {"description", "Ballen"}, {"expense_account_id", "4300"},
                           {"counter_account_id", "1000"}, {"amount", "12.00"}};
         const json a = post("/api/v1/journals/book-batch",
                             {{"company_id", "A"}, {"items", {row}}}, boek_);
         return id_of(a.value("items", json::array()).at(0), "id");
       },
       "2026|1|2026-07-01"},
      {"imported entry",
       [&] {
         const json entry = {{"date", "2026-06-30"}, {"description", "Kas naar contributie"},
                             {"lines", {{{"account_id", "1000"}, {"debit", "5"}},
                                        {{"account_id", "8000"}, {"credit", "5"}}}}};
         const json a = post("/api/v1/journals/import-entries",
                             {{"company_id", "A"}, {"entries", {entry}}}, boek_);
         return a.value("ids", json::array()).at(0).get<std::int64_t>();
       },
       "2025|12|2026-06-30"},
      {"provider draft",
       [&] {
         return id_of(post("/api/v1/integrations/drafts/confirm?id=" + draft("2026-10-04"),
                           json::object(), boek_),
                      "transaction_id");
       },
       "2026|4|2026-10-04"},
      {"reversal dated today",
       [&] {
         // No date is sent, so the reversal takes the clock's day and lands in period 5 of 2026,
         // although the booking it reverses sits in period 9 of 2025.
         return id_of(post("/api/v1/transactions/reverse", {{"company_id", "A"}, {"id", quick_id}},
                           boek_),
                      "reversal_id");
       },
       "2026|5|2026-11-15"},
      {"bank booking",
       [&] {
         EXPECT_EQ(post("/api/v1/bank/book", bank(2025, {"2026-01-05"}), boek_).value("count", 0),
                   1)
             << last_.body;
         return std::stoll(text("SELECT MAX(id) FROM transactions WHERE journal_id = 'BNK'"));
       },
       "2025|7|2026-01-05"},
      {"revaluation",
       [&] {
         // Period 5 is November, and the booking is expected on its last day, which is later than
         // the clock's today.
         return id_of(post("/api/v1/currency/revalue/apply?year=2026&period=5", json::object(),
                           boek_),
                      "transaction_id");
       },
       "2026|5|2026-11-30"},
      {"capital correction",
       [&] {
         // An opening correction belongs to period 0, ahead of the twelve months, and is dated on
         // the first day of the year. stakeholder() sends its own request while this body is being
         // built, so last_ ends up holding the correction's answer.
         return id_of(post("/api/v1/annual-report/capital-mutations/book-correction",
                           {{"company_id", "A"}, {"fiscal_year", 2026},
                            {"stakeholder_id", stakeholder()}, {"target_opening_balance", "500"},
                            {"offset_account_id", "0900"}},
                           boek_),
                      "transaction_id");
       },
       "2026|0|2026-07-01"},
      {"stock mutation at the year's end", [&] { return stock(std::nullopt); },
       "2026|12|2027-06-30"},
      {"stock mutation in period 5", [&] { return stock(5); }, "2026|5|2026-11-30"},
  };
  for (const auto& c : cases) {
    const std::int64_t id = c.book();
    // last_ holds the answer to the last request the writer sent, so a mismatch prints what the
    // route said.
    EXPECT_EQ(filed(id), c.expected) << c.writer << ": " << last_.status << " " << last_.body;
  }
  // The writers made the years they filed into from the company's start month.
  EXPECT_EQ(text("SELECT group_concat(fiscal_year || ':' || start_date, ' ') FROM fiscal_periods "
                 "WHERE company_id = 'A' AND period_number = 1 ORDER BY fiscal_year"),
            "2025:2025-07-01 2026:2026-07-01");
  // The capital correction names the day it is dated on.
  EXPECT_EQ(text("SELECT l.description FROM transaction_lines l JOIN transactions t ON t.id = "
                 "l.transaction_id AND t.company_id = l.company_id WHERE t.company_id = 'A' AND "
                 "t.period_number = 0 AND l.line_nr = 1"),
            "Correctie opening 1-7-2026");
}

TEST_F(CompanyYearFiling, ABankBookingOfEntriesOutsideItsFiscalYearIsRefusedWhole) {
  const std::string before = text("SELECT COUNT(*) FROM transactions");
  // The first entry fits fiscal 2026 and the other two fall in 2025. The error names the first
  // that does not fit, counted from zero: entries[1], one day before the year starts.
  const json refused =
      post("/api/v1/bank/book", bank(2026, {"2026-08-01", "2026-06-30", "2025-12-01"}), boek_);
  EXPECT_EQ(last_.status, 400) << last_.body;
  EXPECT_EQ(refused.value("error_key", ""), "error.validation") << last_.body;
  EXPECT_EQ(refused.value("error", ""),
            "entries[1]: date 2026-06-30 lies in fiscal year 2025, not in fiscal_year 2026");
  EXPECT_EQ(text("SELECT COUNT(*) FROM transactions"), before);
  // Nothing of the refused request stays behind, not even the periods made to file it.
  EXPECT_EQ(text("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A'"), "0");

  // The same year is accepted with dates inside it, up to and including its last day, 2027-06-30.
  EXPECT_EQ(post("/api/v1/bank/book", bank(2026, {"2026-08-01", "2027-06-30"}), boek_)
                .value("count", 0),
            2)
      << last_.body;
  // August is period 2 and June is period 12. Exactly two bookings are listed, so the valid entry
  // of the refused request was not stored either.
  EXPECT_EQ(text("SELECT group_concat(fiscal_year || '/' || period_number, ' ') FROM "
                 "(SELECT fiscal_year, period_number FROM transactions WHERE company_id = 'A' "
                 "ORDER BY id)"),
            "2026/2 2026/12");
}

}  // namespace
}  // namespace korvanta
