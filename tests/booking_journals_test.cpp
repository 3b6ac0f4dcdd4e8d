// The journal of every booking, over real HTTP: the writers that choose their journal themselves
// make it when the company lacks it; a journal a caller, an integration or a setting names must
// be one of the company's, or nothing is stored; an integration whose stored journal is gone
// fails its run, saying which.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/provider_routes_fixture.h"
#include "app/testing/server.h"
#include "testing/bookings.h"
#include "testing/log_capture.h"
#include "testing/provider_stand_in.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::RawResponse;

// SetUp inserts accounts and one relation for company A but no journal, so a journal found after a
// request was not put there by this fixture. Each test gets its own server and database rows;
// within one test the rows pile up from case to case.
class BookingJournals : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    admin_ = server_.login(server_.add_user("beheerder", "A", "Admin"));
    // Each string is the tail of a VALUES list and is pasted into the SQL as it stands, so it
    // needs its own quotes. The rows cover both sides of what the writers book, including the
    // accounts they fall back on when the request names none, such as 44400 and 00400 for
    // depreciation or 80090 for a currency gain. With one of them gone a writer would be refused
    // over its account, and the test would no longer say anything about journals.
    for (const char* row :
         {"'1100', 'Bank', 'Balance'", "'1300', 'Debiteuren', 'Balance'",
          "'0500', 'Kapitaal', 'Balance'", "'0999', 'Tegenrekening', 'Balance'",
          "'3000', 'Voorraad', 'Balance'", "'7000', 'Kostprijs', 'ProfitLoss'",
          "'4000', 'Kosten', 'ProfitLoss'", "'8000', 'Omzet', 'ProfitLoss'",
          "'44400', 'Afschrijving', 'ProfitLoss'", "'00400', 'Cum. afschrijving', 'Balance'",
          "'80090', 'Koerswinst', 'ProfitLoss'", "'99998', 'Resultaat', 'Balance'",
          "'30000', 'Margegoederen', 'Balance'", "'30100', 'Kostprijs marge', 'ProfitLoss'",
          "'80000', 'Omzet marge', 'ProfitLoss'", "'15030', 'Btw marge', 'Balance'",
          "'13000', 'Debiteuren marge', 'Balance'"})
      server_.exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, "
                               "account_type) VALUES ('A', ") + row + ")");
    // R1 is the relation on the seeded dollar receivable that the revaluation case needs.
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant')");
  }

  // An empty object is sent as no body at all, not as "{}". The revaluation, depreciation and
  // year-end requests use this: everything they need is in the query string.
  RawResponse post(const std::string& target, const json& body = json::object()) {
    return server_.request("POST", target, admin_, body.empty() ? "" : body.dump());
  }
  // The params are bound to ?1, ?2 and so on, which lets one statement text serve each journal of
  // the table below.
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(server_.pool(), sql, params);
  }

  testing::TestServer server_;
  testing::Caller admin_;
  // Written by the margin case's given step and read by its write step. The lambdas capture by
  // reference, so the sale sees the id as it is when it runs, not as it was when the table was
  // built.
  std::string good_;  // the margin good the sale below sells
};

// Runs the writers one after another on one server. Before each one the journals of A are wiped,
// and afterwards the expected journal must exist once, with the expected type, and hold more
// bookings than before.
TEST_F(BookingJournals, TheServersOwnWritersMakeTheirJournalFirst) {
  // One writer with what it needs and what it should leave behind. Preparation and request are
  // separate functions because the test takes a count between them, so that bookings seeded by the
  // preparation are not credited to the writer.
  struct Case {
    const char* writer;
    std::function<void()> given;
    std::function<RawResponse()> write;
    const char* journal;  // the journal the writer books into, made by it
    const char* type;
  };
  // The order matters a little: bookings of earlier cases stay in the database, and the year-end
  // close comes last, when there is income and cost of 2025 for it to close. A case added after it
  // would run against a closed year.
  const std::vector<Case> cases = {
      {"quick booking of an income", [] {},
       [&] {
         // At a VAT rate of 0 the 100.00 including VAT is all income, so the two named accounts
         // are enough for the booking.
         return post("/api/v1/transactions/quick-book?company_id=A",
                     {{"company_id", "A"}, {"kind", "income"}, {"amount_inc_vat", "100.00"},
                      {"vat_rate", 0}, {"date", "2025-02-01"}, {"category_account_id", "8000"},
                      {"payment_account_id", "1100"}});
       },
       "VERKOOP", "Sales"},
      {"quick booking of an expense", [] {},
       [&] {
         return post("/api/v1/transactions/quick-book?company_id=A",
                     {{"company_id", "A"}, {"kind", "expense"}, {"amount_inc_vat", "40.00"},
                      {"vat_rate", 0}, {"date", "2025-02-02"}, {"category_account_id", "4000"},
                      {"payment_account_id", "1100"}});
       },
       "INKOOP", "Purchase"},
      {"an imported entry that names no journal", [] {},
       [&] {
         // The entry leaves journal_id out, which is what sends it to MEMO. Its lines balance, 5
         // debit against 5 credit, so nothing else can be held against it.
         return post("/api/v1/journals/import-entries?company_id=A",
                     {{"company_id", "A"},
                      {"entries",
                       {{{"date", "2025-02-03"}, {"description", "Kas"},
                         {"lines", {{{"account_id", "1100"}, {"debit", "5"}},
                                    {{"account_id", "8000"}, {"credit", "5"}}}}}}}});
       },
       "MEMO", "Memorial"},
      {"a margin good sold without a journal",
       [&] {
         // The good's id is made by the server and known only from this answer, so the sale cannot
         // be written out in advance. A failed ASSERT here leaves this lambda, not the test; the
         // sale's own status check then ends the test.
         auto r = post("/api/v1/margin/goods?company_id=A",
                       {{"company_id", "A"}, {"description", "Klok"},
                        {"purchase_date", "2025-02-01"}, {"purchase_price", "100.00"}});
         ASSERT_EQ(r.status, 200) << r.body;
         good_ = json::parse(r.body).at("id");
       },
       [&] {
         // The request names no journal. Sold at 150.00 after a purchase at 100.00, the good
         // leaves a margin of 50.00 to be booked.
         return post("/api/v1/margin/goods/sell?company_id=A",
                     {{"company_id", "A"}, {"good_id", good_}, {"sale_date", "2025-02-10"},
                      {"sale_price", "150.00"}});
       },
       "VERKAE", "Sales"},
      {"a revaluation of a foreign receivable",
       [&] {
         // Seeded straight into the database at 900.00 euro for 1000.00 dollars, a rate of 0.90.
         // The rate of 0.95 added below makes the open receivable worth 950.00, so there is a gain
         // of 50.00 to book. The seed sits in VERKOOP, so it cannot be mistaken for the
         // revaluation's own booking in MEMO.
         testing::seed_booking(
             server_.pool(),
             {.company = "A", .id = 900, .journal = "VERKOOP", .date = "2025-01-15", .period = 1,
              .currency = "USD",
              .lines = {{.account = "1300", .amount = "1000.00", .relation = "R1",
                         .base_amount = "900.00", .invoice_ref = "F1"},
                        {.account = "8000", .amount = "1000.00", .side = "Credit",
                         .base_amount = "900.00"}}});
         server_.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) "
                      "VALUES ('USD', 'EUR', '0.95', '2025-03-01')");
       },
       [&] { return post("/api/v1/currency/revalue/apply?company_id=A&year=2025&period=3"); },
       "MEMO", "Memorial"},
      {"the depreciation of the year",
       [&] {
         // The asset is bought on the first day of the year and names no accounts of its own, so
         // its depreciation goes to the default ones that SetUp created.
         server_.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
                      "purchase_price, depreciation_years) VALUES ('fa-1', 'A', 'Laptop', "
                      "'2025-01-01', '1200', 4)");
       },
       [&] {
         return post(
             "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=A&year=2025");
       },
       "MEMO", "Memorial"},
      {"a stock mutation", [] {},
       [&] {
         // Both accounts come from the request and exist, which leaves the journal as the one
         // thing the writer must supply itself.
         return post("/api/v1/annual-report/capital-mutations/book-voorraadmutation?company_id=A",
                     {{"company_id", "A"}, {"fiscal_year", 2025}, {"voorraad_account_id", "3000"},
                      {"kostprijs_account_id", "7000"}, {"mutation_amount", "50.00"}});
       },
       "MEMO", "Memorial"},
      {"a capital correction",
       [&] {
         // No earlier case touches account 0500, so an opening balance of 100.00 can only be
         // reached by a booking. Without that difference there would be nothing to correct and no
         // journal to make.
         server_.exec("INSERT INTO stakeholders (id, company_id, name, capital_account_id) "
                      "VALUES ('s-1', 'A', 'Jan', '0500')");
       },
       [&] {
         return post("/api/v1/annual-report/capital-mutations/book-correction?company_id=A",
                     {{"company_id", "A"}, {"fiscal_year", 2025}, {"stakeholder_id", "s-1"},
                      {"target_opening_balance", "100.00"}, {"offset_account_id", "0999"}});
       },
       "BEGIN", "Opening"},
      {"the year-end close", [] {},
       [&] { return post("/api/v1/yearend/2025/close?company_id=A&capital_account_id=0500"); },
       "MEMO", "Memorial"},
  };
  for (const auto& c : cases) {
    // Puts the writer's name in each failure message below; otherwise a failure in the loop would
    // not tell which case it came from.
    SCOPED_TRACE(c.writer);
    // Whatever an earlier writer made, or the company ever had, is gone.
    server_.exec("DELETE FROM journals WHERE company_id = 'A'");
    // Comes after the wipe, so it must not count on a journal being there, and before the count,
    // so that what it stores is part of the starting number.
    c.given();
    const std::string in_journal =
        "SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND journal_id = ?1";
    // Deleting the journals leaves the bookings in place. MEMO is used by five cases, so from the
    // second one on this number is no longer zero and has to be taken afresh.
    const auto before = count(in_journal, {std::string(c.journal)});
    auto r = c.write();
    ASSERT_EQ(r.status, 200) << r.body;
    // Asks for more than before rather than for one more, because how many bookings a writer makes
    // is not what is tested here.
    EXPECT_GT(count(in_journal, {std::string(c.journal)}), before);
    // One count covers presence and type: a journal that is missing or made with another type
    // gives 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'A' AND id = ?1 AND "
                    "journal_type = ?2",
                    {std::string(c.journal), std::string(c.type)}),
              1);
  }
}

// An imported entry that names a journal names one of the company's: the entry is refused, the
// others are booked.
TEST_F(BookingJournals, AnImportedEntryNamesAJournalOfTheCompany) {
  // The two entries differ in their journal alone, so the refusal of one cannot be due to its
  // date, lines or accounts.
  auto entry = [](const char* journal) {
    return json{{"journal_id", journal}, {"date", "2025-02-03"}, {"description", "Kas"},
                {"lines", {{{"account_id", "1100"}, {"debit", "5"}},
                           {{"account_id", "8000"}, {"credit", "5"}}}}};
  };
  // KAS stands second, which is the entry_index 1 expected in the error below; indexes count from
  // 0. The entry naming MEMO must book although SetUp inserts no such journal.
  auto r = post("/api/v1/journals/import-entries?company_id=A",
                {{"company_id", "A"}, {"entries", {entry("MEMO"), entry("KAS")}}});
  // A partly refused import is still answered 200. A caller has to read the status and the errors
  // to learn that an entry was left out.
  ASSERT_EQ(r.status, 200) << r.body;
  const json answer = json::parse(r.body);
  EXPECT_EQ(answer.at("status"), "partial_success");
  // Comparing the whole dumped list also proves that there is just one error. The text comparison
  // works because ordered_json keeps the keys in the order the server sent them.
  EXPECT_EQ(answer.at("errors").dump(),
            R"([{"entry_index":1,"message":"Validation error: journal_id 'KAS' is not a journal of the company"}])");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'KAS'"), 0);
  // A journal named by the caller is not made on the fly, unlike the one the import picks for
  // itself when none is named.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'MEMO'"), 1);
}

using IntegrationJournals = testing::ProviderRoutesTest;

json paid_payment(const std::string& id, const std::string& amount) {
  return {{"resource", "payment"}, {"id", id}, {"status", "paid"},
          {"amount", {{"value", amount}, {"currency", "EUR"}}},
          {"description", "Bestelling " + id}, {"createdAt", "2025-03-04T10:00:00+00:00"},
          {"paidAt", "2025-03-05T09:00:00+00:00"}};
}

// Follows one integration through its life: refused at creation, created, refused on update, run,
// confirmed and run again. Each stage builds on the rows left by the one before, so the steps
// cannot be reordered.
TEST_F(IntegrationJournals, TheJournalIsTheCompanysOnSaveAtConfirmationAndAtEveryRun) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // The key must be the same as the one in the integration's credentials below.
  mollie.set_state({{"api_key", "test_key1"}, {"payments", {paid_payment("tr_1", "12.10")}}});
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', 'H', 'Hoog', '21', '1600')");
  const json config = {{"mock_base_url", mollie.url() + "/v2"},
                       {"bank_mollie_account_id", "1105"},
                       {"default_revenue_account_id", "8000"}};
  // Reads last_status_, which belongs to the latest request, so it must be called right after the
  // post it judges. Its parameter text hides the fixture's function of that name inside the
  // lambda.
  auto refused_as = [&](const json& answer, const std::string& text) {
    EXPECT_EQ(last_status_, 400) << answer.dump();
    EXPECT_EQ(answer.value("error_key", ""), "error.validation") << answer.dump();
    EXPECT_EQ(answer.value("error", ""), text) << answer.dump();
  };

  // Saved: a journal the company lacks is refused, at creation and on update.
  auto created = post("/api/v1/integrations?company_id=A",
                      {{"provider", "mollie"}, {"name", "m"},
                       {"credentials", {{"api_key", "test_key1"}}}, {"config", config},
                       {"sync_journal_id", "NOPE"}});
  refused_as(created, "sync_journal_id 'NOPE' is not a journal of the company");
  // The refusal comes before anything is stored: not even an integration without a journal
  // remains.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integrations"), "0");
  // VERK is accepted here and is the journal that the later update must leave alone and the plain
  // confirmation must book into.
  const std::string id = create("mollie", {{"api_key", "test_key1"}}, config, true, "VERK");
  auto updated = post("/api/v1/integrations/update?company_id=A&id=" + id,
                      {{"sync_journal_id", "KAS"}});
  refused_as(updated, "sync_journal_id 'KAS' is not a journal of the company");
  EXPECT_EQ(text("SELECT sync_journal_id FROM integrations WHERE id = ?1", {id}), "VERK");

  // Confirmed: the journal the confirmation names must be the company's too; nothing is booked
  // and the draft waits.
  ASSERT_TRUE(run(id));
  const std::string draft =
      text("SELECT id FROM integration_events WHERE external_id = 'tr_1' AND "
           "match_status = 'pending_review'");
  // text() answers "<null>" when no row matches; without this check the confirmations below would
  // be sent for a draft with that id.
  ASSERT_NE(draft, "<null>");
  // The confirmation's own journal_id goes before the integration's stored one, which is why it
  // has to be checked separately.
  auto nope = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft,
                   {{"journal_id", "NOPE"}});
  EXPECT_EQ(last_status_, 400) << nope.dump();
  // Counts the whole table, so it also shows that the run made a draft and booked nothing.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions"), "0");
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {draft}),
            "pending_review");
  // Without a body the confirmation falls back on the integration's journal. It succeeds on the
  // same draft, so the refusal before it did not use the draft up.
  auto booked = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  EXPECT_EQ(last_status_, 200) << booked.dump();
  EXPECT_EQ(text("SELECT journal_id FROM transactions"), "VERK");

  // Run: a stored journal the company no longer has fails the run before the provider is asked,
  // logged and recorded with the journal named.
  server_.exec("UPDATE integrations SET sync_journal_id = 'GONE' WHERE id = ?1", {id});
  // The requests of the first run must be forgotten, or the check that the provider was not asked
  // would see those. The new state offers a payment not seen before, tr_2, which would leave an
  // event behind if the run did fetch it.
  mollie.reset();
  mollie.set_state({{"api_key", "test_key1"}, {"payments", {paid_payment("tr_2", "20.00")}}});
  // Must exist before the run starts, since it can hold only what is logged while it is there.
  testing::LogCapture log("integrations", spdlog::level::err);
  auto failed = run(id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "config invalid: sync_journal_id 'GONE' is not a journal of the company");
  EXPECT_TRUE(mollie.requests().empty());
  // The integration's row carries the translatable error key; the sentence with the journal's name
  // is in the returned error and in the log.
  EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_sync_error FROM integrations WHERE "
                 "id = ?1",
                 {id}),
            "error error.integrations.config");
  bool logged = false;
  // One event that names the journal is enough; other errors in the same log do not matter.
  for (const auto& e : log.events())
    logged = logged || e.text.find("sync_journal_id 'GONE'") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE external_id = "
                 "'tr_2'"),
            "0");
}

}  // namespace
}  // namespace korvanta
