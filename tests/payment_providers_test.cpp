// The Mollie and Stripe providers against their loopback stand-ins, through the sync runner and
// the integration routes of the product's router.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "integrations/payments/events.h"
#include "testing/bookings.h"
#include "testing/provider_stand_in.h"
#include "payment_objects.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;
using PaymentProviders = testing::ProviderRoutesTest;

TEST_F(PaymentProviders, MollieRunsReadWhatChangedSinceAndAutoConfirmHighOnes) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // Payment tr_1 names booking 42 in its metadata, which is what gives it a match of high
  // confidence. The booking has to be there before the first run, as the match is made while the
  // payment is read.
  testing::seed_booking(server_.pool(), {.company = "A", .id = 42, .journal = "BANK",
                                         .date = "2025-03-01", .description = "Factuur",
                                         .period = 3});
  mollie.set_state({{"api_key", "test_key1"},
                    {"payments", {mollie_payment("tr_1", "paid", "10.00", {{"metadata", {{"invoice_id", "42"}}}}),
                                  mollie_payment("tr_2", "open", "20.00"),
                                  mollie_payment("tr_3", "paid", "30.00")}}});
  // With green_only the high match on tr_1 is booked during the sync itself, while tr_3, which
  // names no invoice, is left as a draft for somebody to confirm.
  const std::string id = create("mollie", {{"api_key", "test_key1"}},
                                {{"mock_base_url", mollie.url() + "/v2"},
                                 {"bank_mollie_account_id", "1105"},
                                 {"default_revenue_account_id", "8000"},
                                 {"auto_confirm_mode", "green_only"}});
  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->events_processed, 3u);
  // All three payments are stored, yet the cursor does not go to tr_3. The next run asks for
  // payments from the cursor on, so a cursor past tr_2 would miss the moment it is paid.
  EXPECT_EQ(first->new_cursor, "tr_2");  // the oldest payment still open
  // The open payment is stored as an event too, but without a match status, shown as a dash: there
  // is no money to book yet.
  EXPECT_EQ(rows(id), "tr_1 payment.paid auto_booked\ntr_2 payment.open -\ntr_3 payment.paid pending_review\n");
  auto log = mollie.requests();
  // A fatal check, because the lines below index into the log and would read past its end if the
  // run had made no request.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/v2/payments");
  // The first run has no cursor and so sends no from parameter. Ascending order makes the last
  // payment read the newest one, which the cursor logic relies on.
  EXPECT_EQ(log[0]["query"], "limit=250&sort=asc");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer test_key1");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "Korvanta/0.95.47");
  EXPECT_EQ(text("SELECT match_confidence || '|' || match_reasons_json FROM integration_events "
                 "WHERE external_id = 'tr_1'"),
            R"(high|[{"i18n_key":"match.reason.metadata_invoice_id","detail":"42"}])");

  // Between the runs tr_2 is paid and tr_4 arrives: both are read, tr_3 again as known.
  auto payments = mollie.state()["payments"];
  // Index 1 is tr_2, the payment the cursor points at. It keeps its place in the list and changes
  // only its status and its paid date, as a payment does at the provider.
  payments[1]["status"] = "paid";
  payments[1]["paidAt"] = "2025-03-06T09:00:00+00:00";
  payments.push_back(mollie_payment("tr_4", "paid", "40.00"));
  // The reset empties the request log, so that requests()[0] further down is the first request of
  // the second run. The key and the payments are handed over again after it.
  mollie.reset();
  mollie.set_state({{"api_key", "test_key1"}, {"payments", payments}});
  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  // The two processed events are the paid tr_2 and the new tr_4; the one skipped is tr_3, already
  // stored with the same status. Payment tr_1 lies before the cursor and is not read at all, or
  // the skipped count would be 2.
  EXPECT_EQ(second->events_processed, 2u);
  EXPECT_EQ(second->events_skipped, 1u);
  // No payment is open any more, so the cursor can go to the newest one read.
  EXPECT_EQ(second->new_cursor, "tr_4");
  // The from parameter includes the payment it names: tr_2 comes back as the first of the page,
  // and that is how its new status is seen.
  EXPECT_EQ(mollie.requests()[0]["query"], "limit=250&sort=asc&from=tr_2");
  // An event is told apart by its payment and its type together. Payment tr_2 therefore has two
  // rows, the open one kept as it was and the paid one with a draft.
  EXPECT_EQ(rows(id),
            "tr_1 payment.paid auto_booked\ntr_2 payment.open -\ntr_2 payment.paid pending_review\n"
            "tr_3 payment.paid pending_review\ntr_4 payment.paid pending_review\n");

  // Pages follow the next link; 260 payments are two pages, every one stored once.
  json many = json::array();
  // Counting from 1000 gives every id four digits, tr_p1000 to tr_p1259, so that their order as
  // text is also their order in number. Failed payments hold back no cursor, which leaves paging
  // as the one thing under test.
  for (int i = 0; i < 260; ++i) many.push_back(mollie_payment("tr_p" + std::to_string(1000 + i), "failed", "1.00"));
  mollie.reset();
  mollie.set_state({{"api_key", "test_key1"}, {"payments", many}});
  const std::string paged = create("mollie", {{"api_key", "test_key1"}}, {{"mock_base_url", mollie.url() + "/v2"}});
  auto third = run(paged);
  ASSERT_TRUE(third) << third.error().text();
  EXPECT_EQ(third->events_processed, 260u);
  // The last payment is number 1000 + 259. The cursor comes from the second page, so it also shows
  // that the run did not stop after the first.
  EXPECT_EQ(third->new_cursor, "tr_p1259");
  // The first page holds tr_p1000 to tr_p1249, 250 payments, and the second request starts at the
  // one after them.
  EXPECT_EQ(mollie.requests()[1]["query"], "limit=250&sort=asc&from=tr_p1250");
}

// A table of failures, each with an integration of its own and the error key a client gets for it.
// The test route asks for the provider's methods and the sync route for its payments, so the
// scripted paths below decide which route a case has to call.
TEST_F(PaymentProviders, MollieFailuresAnswerTheirKeys) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  mollie.set_state({{"api_key", "test_right"}});
  mollie.script(json::array({
      {{"path", "/broken/v2/methods"}, {"status", 500}, {"body", std::string(300, 'e')}},
      {{"path", "/slow/v2/methods"}, {"status", 200}, {"body", "{}"}, {"delay_ms", 4000}},
      {{"path", "/html/v2/payments"}, {"status", 200}, {"body", "<html>"}, {"content_type", "text/html"}},
  }));
  struct Case {
    std::string name, base, key, route, error_key;
    bool sandbox;
  };
  // A port on which nothing listens: the connection is refused at once, which has to end in the
  // same key as a reply that comes too late.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  for (const Case& c : std::vector<Case>{
           {"ok", mollie.url() + "/v2", "test_right", "test", "", true},
           {"401", mollie.url() + "/v2", "test_wrong", "test", "error.integrations.invalid_credentials", true},
           {"500", mollie.url() + "/broken/v2", "test_right", "test", "error.integrations.provider", true},
           {"slow", mollie.url() + "/slow/v2", "test_right", "test", "error.integrations.network", true},
           {"closed", closed, "test_right", "test", "error.integrations.network", true},
           {"not json", mollie.url() + "/html/v2", "test_right", "sync", "error.integrations.provider", true},
           {"live key on sandbox", mollie.url() + "/v2", "live_right", "test", "error.integrations.config", true},
           {"no key", mollie.url() + "/v2", "", "sync", "error.integrations.invalid_credentials", true},
       }) {
    // The last argument says whether the integration is a sandbox one. All cases here are, which
    // is why the live key is refused as a configuration error while the test keys are sent to the
    // provider.
    const std::string id = create("mollie", {{"api_key", c.key}}, {{"mock_base_url", c.base}}, c.sandbox);
    auto r = post("/api/v1/integrations/" + c.route + "?company_id=A&id=" + id);
    if (c.error_key.empty()) {
      EXPECT_EQ(last_status_, 200) << c.name << r.dump();
    } else {
      EXPECT_EQ(last_status_, 400) << c.name;
      EXPECT_EQ(r.value("error_key", ""), c.error_key) << c.name << " " << r.dump();
    }
  }
  // The key never reached a service it was not meant for.
  for (const auto& req : mollie.requests())
    EXPECT_NE(req["headers"].value("authorization", ""), "Bearer live_right");
}

// One settlement after another is followed from the provider to its draft. A settlement that is
// paid out waits in settlement_pending_bank until a bank line with its amount, a near date and its
// reference turns up, and that line is then held for it alone.
TEST_F(PaymentProviders, MollieSettlementsWaitForTheirBankLine) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // All settlements made here share the amount of 100.00 and the date, so only the status and the
  // reference can tell them apart.
  auto settlement = [](const std::string& id, const std::string& status, const std::string& ref) {
    return json{{"id", id}, {"status", status}, {"reference", ref},
                {"amount", {{"value", "100.00"}, {"currency", "EUR"}}},
                {"settledAt", "2024-05-03T08:12:00+00:00"}};
  };
  // The first reference holds both wildcards of SQL LIKE, the percent sign and the underscore, so
  // that a search that puts it into a pattern without escaping it finds too much.
  mollie.set_state({{"api_key", "live_k"},
                    {"settlements", {settlement("stl_1", "paidout", "1234.5%_X"),
                                     settlement("stl_2", "open", "1234.6"),
                                     settlement("stl_3", "paidout", "")}}});
  // Without a reference a settlement is matched on its amount and date alone: none is near.
  {
    // The state is read, changed and set again before the integration first runs. With its date in
    // June, stl_3 lies more than six weeks from the bank lines of May below, which all but agree
    // with it in amount.
    auto state = mollie.state();
    state["settlements"][2]["settledAt"] = "2024-06-20T08:12:00+00:00";
    mollie.set_state(state);
  }
  // The closing false makes this an integration outside the sandbox, which a live key needs: on a
  // sandbox one it is refused as a configuration error.
  const std::string id = create("mollie", {{"api_key", "live_k"}},
                                {{"mock_base_url", mollie.url() + "/v2"},
                                 {"bank_account_id", "1100"}, {"bank_mollie_account_id", "1105"}},
                                false);
  ASSERT_TRUE(run(id));
  // The open settlement has no match status, as nothing was paid out. Both others wait, since
  // there is no bank line at all yet.
  EXPECT_EQ(rows(id), "stl_1 settlement.paid settlement_pending_bank\nstl_2 settlement.open -\n"
                      "stl_3 settlement.paid settlement_pending_bank\n");
  // A bank line whose description only matches the reference through wildcards is not it.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2024-05-03', '100.00', 'Credit', "
               "'MOLLIE 1234.59ZX', 'h1')");
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + id), (json{{"matched", 0}}));
  // This line is the right one although it is not identical: 100.004 against 100.00, and a small x
  // where the reference has a capital. A difference below half a cent or in letter case must not
  // leave a payout waiting.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2024-05-03', '100.004', 'Credit', "
               "'Mollie uitbetaling 1234.5%_x', 'h2')");
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + id), (json{{"matched", 1}}));
  // Asked again, the route finds nothing to do: stl_1 has its line and no longer waits, and stl_3
  // still has none near it. The route can therefore be called repeatedly without a second draft.
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + id), (json{{"matched", 0}}));
  // The draft debits the bank account and credits the provider's clearing account, for the
  // settlement's own 100.00 and not the 100.004 of the line. It records the accounts it was made
  // with and, as bank_line, the id of the line it claims: 2, the second one inserted.
  EXPECT_EQ(text("SELECT suggested_lines_json FROM integration_events WHERE external_id = 'stl_1'"),
            R"x({"date":"2024-05-03","description":"Mollie payout stl_1 — ref 1234.5%_X","lines":[)x"
            R"x({"account_id":"1100","debit":"100.00","credit":"0","description":"Mollie payout stl_1"},)x"
            R"x({"account_id":"1105","debit":"0","credit":"100.00","description":"Saldo Mollie naar bank (stl_1)"}],"issues":[],)x"
            R"x("made_with":{"bank_account_id":"1100","bank_mollie_account_id":"1105"},"bank_line":2})x");
  // The amount alone would fit stl_3, but its date in June is too far off. Without a reference,
  // the date is what prevents a draft on somebody else's payout.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'stl_3'"),
            "settlement_pending_bank");
  // Paid out since: a row of its own, with its draft at once when its bank line is in. The line of
  // stl_1, of the same reference and amount, is not its line.
  auto state = mollie.state();
  // Index 1 is stl_2. It now has the reference, amount and date of stl_1, so the only line that
  // fits it is the one stl_1 already holds.
  state["settlements"][1]["status"] = "paidout";
  state["settlements"][1]["reference"] = "1234.5%_X";
  mollie.set_state(state);
  ASSERT_TRUE(run(id));
  // The event type is part of the query because stl_2 has two rows by now, the open one of the
  // first run and the paid one of this run.
  auto stl_2 = [&] {
    return text("SELECT match_status || ' ' || COALESCE(json_extract(suggested_lines_json, "
                "'$.bank_line'), '-') FROM integration_events WHERE external_id = 'stl_2' AND "
                "event_type = 'settlement.paid'");
  };
  EXPECT_EQ(stl_2(), "settlement_pending_bank -");
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2024-05-04', '100.00', 'Credit', "
               "'Mollie uitbetaling 1234.5%_X', 'h3')");
  // The paid event was already stored by the run before, so this run brings no new one. It drafts
  // the settlement because a sync also matches again the payouts that still wait.
  ASSERT_TRUE(run(id));
  EXPECT_EQ(stl_2(), "pending_review 3");
  // An unknown integration is answered with an error and not with a count of 0, which would look
  // like a match that simply found nothing.
  post("/api/v1/integrations/match-payouts?company_id=A&id=missing");
  EXPECT_EQ(last_status_, 400);
}

// A settlement read before its bank line: the statement that brings the line proposes it on the
// provider balance as it is imported, never on revenue, without waiting for the next sync.
TEST_F(PaymentProviders, APayoutLineImportedAfterItsSettlementIsProposedOnTheBalance) {
  // The order is the point here: the settlement is read first, then the statement is imported, and
  // no sync runs after that. Whatever changes below is therefore the work of the import.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  mollie.set_state({{"api_key", "live_k"},
                    {"settlements", {{{"id", "stl_1"}, {"status", "paidout"},
                                      {"reference", "1510.2026.02"},
                                      {"amount", {{"value", "301.63"}, {"currency", "EUR"}}},
                                      {"settledAt", "2026-02-20T08:00:00+00:00"}}}}});
  // Account 8000 is the company's default for money coming in. Setting it gives the import a
  // revenue account to propose, so that finding 1105 below shows the settlement was preferred to
  // the default.
  server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
               "('A', 'default_credit_account', '8000')");
  const std::string id = create("mollie", {{"api_key", "live_k"}},
                                {{"mock_base_url", mollie.url() + "/v2"},
                                 {"bank_account_id", "1100"}, {"bank_mollie_account_id", "1105"}},
                                false);
  ASSERT_TRUE(run(id));
  // A fatal check of the starting point: if the settlement already had a draft, the import would
  // have nothing left to do and the rest would prove nothing.
  ASSERT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'stl_1'"),
            "settlement_pending_bank");
  // An MT940 statement with one entry. Field 61 gives the value date 260220, the C for credit and
  // 301,63 with a decimal comma, and field 86 carries the settlement's reference. The closing
  // balance equals the opening balance of 0,00 plus the entry, so the statement adds up.
  const std::string statement =
      ":20:P260228000000001\n:25:NL38INGB0004444555EUR\n:28C:00002\n:60F:C260131EUR0,00\n"
      ":61:2602200220C301,63NTRFNONREF\n:86:Uitbetaling Mollie 1510.2026.02\n"
      ":62F:C260228EUR301,63\n";
  // The upload is written out by hand. The boundary b has to be the one named in the content type
  // of the request, and the CRLF line ends and the empty line after the header are required by the
  // multipart format.
  const std::string form =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"feb.sta\"\r\n\r\n" +
      statement + "\r\n--b--\r\n";
  auto parsed = server_.request("POST", "/api/v1/bank/parse?company_id=A", boek_, form,
                                "multipart/form-data; boundary=b");
  ASSERT_EQ(parsed.status, 200) << parsed.body;
  EXPECT_EQ(text("SELECT suggested_account_id FROM bank_staging_lines WHERE company_id = 'A' AND "
                 "description LIKE '%1510.2026.02%'"),
            "1105");
  // The settlement moved along with its line: the import proposed the account on the bank side and
  // made the draft on the integration side.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'stl_1'"),
            "pending_review");
}

// A payout is booked once, whichever comes first: the settlement's confirmation books the bank
// line with it, and a bank line booked from the bank inbox first makes the settlement's
// confirmation book nothing. Either way the line is not proposed on revenue.
TEST_F(PaymentProviders, APayoutIsBookedOnceWhicheverComesFirst) {
  // Settlement stl_a and line ha take the path where the confirmation comes first; stl_b and hb
  // take the one where the bank inbox does. Both run through the same sync, so neither can lean on
  // a setting of its own.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // Both settlements have the same amount and date, which leaves the reference as the only way to
  // find the right line for each.
  auto settlement = [](const std::string& id, const std::string& ref) {
    return json{{"id", id}, {"status", "paidout"}, {"reference", ref},
                {"amount", {{"value", "301.63"}, {"currency", "EUR"}}},
                {"settledAt", "2026-02-20T08:00:00+00:00"}};
  };
  mollie.set_state({{"api_key", "live_k"},
                    {"settlements", {settlement("stl_a", "1510.2026.01"),
                                     settlement("stl_b", "1510.2026.02")}}});
  // Both lines start with revenue account 8000 as their suggestion, so that the change to 1105
  // after the run can be seen. They are put in before the run, as lines already imported when the
  // settlements are read.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash, suggested_account_id) VALUES "
               "('A', '2026-02-20', '301.63', 'Credit', 'Uitbetaling Mollie 1510.2026.01', 'ha', '8000'), "
               "('A', '2026-02-21', '301.63', 'Credit', 'Uitbetaling Mollie 1510.2026.02', 'hb', '8000')");
  // The second line is booked from the bank inbox before the settlement is read.
  testing::seed_booking(server_.pool(), {.company = "A", .id = 77, .journal = "BANK",
                                         .date = "2026-02-21", .description = "Uitbetaling",
                                         .period = 2, .fiscal_year = 2026,
                                         .lines = {{.account = "1100", .amount = "301.63"},
                                                   {.account = "1105", .amount = "301.63", .side = "Credit"}}});
  // This is the state a booking from the bank inbox leaves, written directly: the line is booked
  // and points at transaction 77, whose lines already move the money from 1105 to 1100.
  server_.exec("UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = 77 "
               "WHERE dedup_hash = 'hb'");
  const std::string id = create("mollie", {{"api_key", "live_k"}},
                                {{"mock_base_url", mollie.url() + "/v2"},
                                 {"bank_account_id", "1100"}, {"bank_mollie_account_id", "1105"}},
                                false);
  ASSERT_TRUE(run(id));
  // The sync itself corrects the suggestion of an open line once it belongs to a settlement, so
  // that somebody who books it from the inbox does not post it to revenue.
  EXPECT_EQ(text("SELECT suggested_account_id FROM bank_staging_lines WHERE dedup_hash = 'ha'"), "1105");
  // The function returns the id of the booking, or 0 when the answer has none. It checks with
  // EXPECT because the fatal ASSERT macros can only be used in a function that returns void.
  auto confirm = [&](const std::string& external) {
    const std::string draft = text("SELECT id FROM integration_events WHERE external_id = ?1", {external});
    auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
    EXPECT_EQ(last_status_, 200) << r.dump();
    return r.value("transaction_id", std::int64_t{0});
  };
  const auto first = confirm("stl_a");
  // The line points at the very booking the confirmation made, so the inbox has nothing left to
  // book for it.
  EXPECT_EQ(text("SELECT status || ' ' || booked_transaction_id FROM bank_staging_lines WHERE dedup_hash = 'ha'"),
            "booked " + std::to_string(first));
  // The draft of stl_b still exists, but it says that its line was already booked and names
  // booking 77, so the person confirming can see why nothing new is made.
  EXPECT_NE(text("SELECT suggested_lines_json FROM integration_events WHERE external_id = 'stl_b'")
                .find("bankregel al geboekt vanuit de bankinbox, boeking 77"),
            std::string::npos);
  // The confirmation answers with the booking that was already there. A new id here would mean
  // that the payout was booked twice.
  EXPECT_EQ(confirm("stl_b"), 77);
  EXPECT_EQ(text("SELECT match_status || ' ' || transaction_id FROM integration_events WHERE external_id = 'stl_b'"),
            "confirmed 77");
  // Two bookings in all: the inbox's and the first settlement's.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE company_id = 'A'"), "2");
  // Debits less credits on the bank account: 301.63 from booking 77 and 301.63 from stl_a make
  // 603.26. A second booking of either payout would bring it to 904.89.
  EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Debit' THEN CAST(amount AS REAL) "
                 "ELSE -CAST(amount AS REAL) END)) FROM transaction_lines WHERE company_id = 'A' AND "
                 "account_id = '1100'"),
            "603.26");
}

// An integration deleted and made again with the same key does not propose what the first one
// booked; one with another key (another account) does.
TEST_F(PaymentProviders, ABookedPaymentIsNotProposedAgainForTheSameAccount) {
  // Three integrations follow each other: one that books tr_1 and is deleted, one with the same
  // key, and one with another key. They share the company and the payments, so only the key can
  // make the difference in what is proposed.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  mollie.set_state({{"api_key", "test_same"},
                    {"payments", {mollie_payment("tr_1", "paid", "12.10"),
                                  mollie_payment("tr_2", "paid", "24.20")}}});
  // The drafts need a VAT code to split an amount that includes VAT. At 21% the 12.10 of tr_1 is
  // 10.00 of revenue and 2.10 of VAT, which goes to account 1600.
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  const json config = {{"mock_base_url", mollie.url() + "/v2"}, {"bank_mollie_account_id", "1105"},
                       {"default_revenue_account_id", "8000"}};
  const std::string first = create("mollie", {{"api_key", "test_same"}}, config);
  ASSERT_TRUE(run(first));
  // The integration is part of the query, as the same payment is stored again under each
  // integration made later.
  const std::string draft = text("SELECT id FROM integration_events WHERE integration_id = ?1 AND "
                                 "external_id = 'tr_1'", {first});
  post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200);
  // Deleting the integration leaves the event it booked in place: the transaction of this same
  // draft is read again below. That stored event is what lets a new integration recognise the
  // payment.
  post("/api/v1/integrations/delete?company_id=A&id=" + first);
  ASSERT_EQ(last_status_, 200);

  const std::string again = create("mollie", {{"api_key", "test_same"}}, config);
  ASSERT_TRUE(run(again));
  // The payment is stored again under the new integration, but without a match status, so there is
  // no draft to confirm. Payment tr_2 was drafted but not booked by the first integration and is
  // therefore proposed anew.
  EXPECT_EQ(rows(again), "tr_1 payment.paid -\ntr_2 payment.paid pending_review\n");
  // The event says why it has no draft, with the transaction that booked the payment as the
  // detail.
  EXPECT_EQ(text("SELECT match_reasons_json FROM integration_events WHERE integration_id = ?1 AND "
                 "external_id = 'tr_1'", {again}),
            R"([{"i18n_key":"match.reason.already_booked","detail":")" +
                text("SELECT transaction_id FROM integration_events WHERE id = ?1", {draft}) + R"("}])");

  // The booked payment's own debit on the clearing account is no invoice of its amount: its
  // refund, read by the integration made again, takes back the sale's revenue and VAT.
  mollie.set_state({{"refunds", {{{"resource", "refund"}, {"id", "re_1"}, {"paymentId", "tr_1"},
                                  {"amount", {{"value", "6.05"}, {"currency", "EUR"}}},
                                  {"status", "refunded"},
                                  {"createdAt", "2025-03-14T09:00:00+00:00"}}}}});
  ASSERT_TRUE(run(again));
  // The refund of 6.05 is half of the 12.10 paid. The new integration did not book that sale
  // itself, so it has to find it through the earlier one to know how to reverse it.
  const json refund = json::parse(text("SELECT suggested_lines_json FROM integration_events "
                                       "WHERE integration_id = ?1 AND external_id = 're_1'",
                                       {again}));
  std::string refunded;
  for (const auto& l : refund["lines"])
    refunded += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
                l["credit"].get<std::string>() + " ";
  // The sale is reversed in its own proportions: 5.00 from revenue and 1.05 from VAT, together the
  // 6.05 credited to the clearing account.
  EXPECT_EQ(refunded, "8000:5.00/0 1600:1.05/0 1105:0/6.05 ");

  // Setting a state replaces only the entries it names, so the payments stay and just the key and
  // the refunds change. Without the refunds, the rows below are the two payments and nothing else.
  mollie.set_state({{"api_key", "test_other"}, {"refunds", json::array()}});
  const std::string other = create("mollie", {{"api_key", "test_other"}}, config);
  ASSERT_TRUE(run(other));
  // With another key the payments count as those of another account, so tr_1 is proposed although
  // a payment with the same id was booked before.
  EXPECT_EQ(rows(other), "tr_1 payment.paid pending_review\ntr_2 payment.paid pending_review\n");
}

// A read that fails during a sync fails the run before its page is stored, so that nothing is
// kept that could not be drafted again, and the cursor stays; at confirmation it answers 500
// error.storage and leaves the draft pending and its bank line unclaimed.
TEST_F(PaymentProviders, AFailedReadStoresNothingHalfAtSyncOrAtConfirm) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  // The booking carries the invoice on account 1300, a line the draft of tr_1 can only get by
  // reading transaction_lines. That makes it visible whether a draft was made with or without that
  // read.
  testing::seed_booking(server_.pool(), {.company = "A", .id = 42, .journal = "BANK",
                                         .date = "2025-03-01", .description = "Factuur",
                                         .period = 3,
                                         .lines = {{.account = "1300", .amount = "10.00",
                                                    .invoice_ref = "F-42"},
                                                   {.account = "8000", .amount = "10.00",
                                                    .side = "Credit"}}});
  mollie.set_state(
      {{"api_key", "live_k"},
       {"payments", {mollie_payment("tr_1", "paid", "10.00", {{"metadata", {{"invoice_id", "42"}}}})}},
       {"settlements", {{{"id", "stl_1"}, {"status", "paidout"}, {"reference", "1510.2026.01"},
                         {"amount", {{"value", "301.63"}, {"currency", "EUR"}}},
                         {"settledAt", "2026-02-20T08:00:00+00:00"}}}}});
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2026-02-20', '301.63', 'Credit', "
               "'Uitbetaling Mollie 1510.2026.01', 'ha')");
  // The configured debtors account is 1390 on purpose, different from the 1300 of the invoice's
  // booking. A draft that credits 1300 must have taken the account from the booking and not from
  // here.
  const json config = {{"mock_base_url", mollie.url() + "/v2"}, {"bank_account_id", "1100"},
                       {"bank_mollie_account_id", "1105"}, {"debtors_account_id", "1390"}};
  struct Case {
    std::string table;
    std::string stored;  // what the failed run left
  };
  // The payments are read before the settlements. Without transaction_lines the run already fails
  // on the payments; without bank_staging_lines the payments are stored and it fails on the
  // settlements, which need a bank line.
  for (const Case& c : std::vector<Case>{
           {"transaction_lines", ""},  // the payments page: nothing
           {"bank_staging_lines", "tr_1 payment.paid pending_review\n"},  // its page only
       }) {
    const std::string id = create("mollie", {{"api_key", "live_k"}}, config, false);
    // Renaming the table makes any read of it fail, without touching what it holds. It gets its
    // name back before the first check, so a failed check does not leave the database without it.
    server_.exec("ALTER TABLE " + c.table + " RENAME TO gone");
    auto failed = run(id);
    server_.exec("ALTER TABLE gone RENAME TO " + c.table);
    ASSERT_FALSE(failed) << c.table;
    // The kind matters, not just the failure: a storage error is the product's own and must not be
    // shown as one of the provider.
    EXPECT_EQ(failed.error().kind(), IntegrationError::Kind::Storage) << c.table;
    EXPECT_EQ(rows(id), c.stored) << c.table;
    // The cursor is still null, shown as a dash, even in the second case, where the payments page
    // was stored. The next run therefore starts from the beginning again.
    EXPECT_EQ(text("SELECT COALESCE(last_cursor, '-') || ' ' || last_sync_status FROM "
                   "integrations WHERE id = ?1", {id}),
              "- error")
        << c.table;
    // Once the read works, the same run drafts everything, the payment on its invoice's line.
    ASSERT_TRUE(run(id)) << c.table;
    // In the second case tr_1 was already stored by the failed run and is read again here. It
    // still has one row, so repeating a run after a failure does not double what was kept.
    EXPECT_EQ(rows(id), "stl_1 settlement.paid pending_review\ntr_1 payment.paid pending_review\n");
    EXPECT_NE(text("SELECT suggested_lines_json FROM integration_events WHERE integration_id = ?1 "
                   "AND external_id = 'tr_1'", {id})
                  .find(R"("account_id":"1300","debit":"0","credit":"10.00")"),
              std::string::npos)
        << c.table;
  }

  // Confirmation: the payout's bank line cannot be read.
  const std::string draft = text("SELECT id FROM integration_events WHERE external_id = 'stl_1' "
                                 "ORDER BY processed_at DESC LIMIT 1");
  // The draft is chosen while everything can be read, and only then does the table disappear, so
  // that the failure happens inside the confirmation.
  server_.exec("ALTER TABLE bank_staging_lines RENAME TO gone");
  auto refused = server_.request("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft,
                                 boek_, "{}");
  // The table is restored before the checks, since one of them reads the bank line from it.
  server_.exec("ALTER TABLE gone RENAME TO bank_staging_lines");
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_EQ(json::parse(refused.body).value("error_key", ""), "error.storage");
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {draft}), "pending_review");
  EXPECT_EQ(text("SELECT status FROM bank_staging_lines WHERE dedup_hash = 'ha'"), "unbooked");
  // The one transaction is the seeded booking 42, so the failed confirmation left no booking
  // behind.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE company_id = 'A'"), "1");
  // Then it books the payout and claims its line with it.
  auto booked = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200) << booked.dump();
  // The same draft can be confirmed once the read works, and line and booking are tied together in
  // that one call.
  EXPECT_EQ(text("SELECT status || ' ' || booked_transaction_id FROM bank_staging_lines WHERE "
                 "dedup_hash = 'ha'"),
            "booked " + std::to_string(booked.value("transaction_id", std::int64_t{0})));
}

// A settlement drafted once its bank line arrived carries its provider account's mark and the
// accounts it was made with: a re-created integration of the same key does not propose it again
// once it is booked, also when its mark was the plain hash of an earlier release, re-keyed at
// start. No draft answer carries the mark.
TEST_F(PaymentProviders, ABookedSettlementIsNotProposedAgainByARecreatedIntegration) {
  // The steps build on each other: draft, change of configuration, booking, deletion, return to
  // the older form, and a new integration with the same key. The mark read at the start is the
  // value the later steps are held against.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  mollie.set_state({{"api_key", "live_k"},
                    {"settlements", {{{"id", "stl_1"}, {"status", "paidout"},
                                      {"reference", "1510.2026.02"},
                                      {"amount", {{"value", "301.63"}, {"currency", "EUR"}}},
                                      {"settledAt", "2026-02-20T08:00:00+00:00"}}}}});
  const json config = {{"mock_base_url", mollie.url() + "/v2"}, {"bank_account_id", "1100"},
                       {"bank_mollie_account_id", "1105"}};
  const std::string first = create("mollie", {{"api_key", "live_k"}}, config, false);
  ASSERT_TRUE(run(first));
  // The settlement has to wait here, because the test is about a draft made by match-payouts and
  // not by the sync that read it.
  ASSERT_EQ(rows(first), "stl_1 settlement.paid settlement_pending_bank\n");
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2026-02-20', '301.63', 'Credit', "
               "'Uitbetaling Mollie 1510.2026.02', 'hb')");
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + first), (json{{"matched", 1}}));
  // The integration alone is enough to find the draft, as its single event is this settlement;
  // matching changed that row and did not add another.
  const std::string draft = text("SELECT id FROM integration_events WHERE integration_id = ?1", {first});
  const std::string mark = text("SELECT account_mark FROM integration_events WHERE id = ?1", {draft});
  // The hash computed from the credentials alone, without the master key. It stands in for the
  // older form of the mark, and it must not be what is stored now.
  const std::string plain = provider_account("mollie", json{{"api_key", "live_k"}});
  EXPECT_EQ(mark.size(), 64u);
  EXPECT_NE(mark, plain);
  EXPECT_NE(text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {draft})
                .find(R"("made_with":{"bank_account_id":"1100","bank_mollie_account_id":"1105"})"),
            std::string::npos);
  // Both the single draft and the list are searched, for the mark and for the plain hash, so that
  // neither form reaches a client through either answer.
  for (const std::string& target : {"/api/v1/integrations/drafts/get?company_id=A&id=" + draft,
                                    std::string("/api/v1/integrations/drafts?company_id=A")}) {
    auto answer = server_.request("GET", target, boek_);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body.find(mark), std::string::npos) << target;
    EXPECT_EQ(answer.body.find(plain), std::string::npos) << target;
  }
  // The configuration corrected before the confirmation: the draft follows it.
  auto updated = post("/api/v1/integrations/update?company_id=A&id=" + first,
                      {{"config", {{"mock_base_url", mollie.url() + "/v2"}, {"bank_account_id", "1100"},
                                   {"bank_mollie_account_id", "1106"}}}});
  ASSERT_EQ(last_status_, 200) << updated.dump();
  // The booking below needs account 1106 in the ledger. The insert is ignored if the company
  // already has it.
  server_.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
               "VALUES ('A', '1106', 'Mollie 2', 'Balance')");
  auto booked = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200) << booked.dump();
  // The credit is the clearing side of the booking. It is on 1106, although the draft was made
  // with 1105: the accounts are worked out again at confirmation when the configuration differs
  // from made_with.
  EXPECT_EQ(text("SELECT account_id FROM transaction_lines WHERE company_id = 'A' AND "
                 "debit_credit = 'Credit' AND transaction_id = ?1",
                 {std::to_string(booked.value("transaction_id", std::int64_t{0}))}),
            "1106");
  // With the integration gone, the stored event and its mark are all that connect the booking to
  // the provider account.
  post("/api/v1/integrations/delete?company_id=A&id=" + first);

  // An earlier release kept the plain hash in the suggestion: the start re-keys it, once.
  server_.exec("UPDATE integration_events SET account_mark = NULL, suggested_lines_json = "
               "json_set(suggested_lines_json, '$.account', ?1) WHERE id = ?2",
               {plain, draft});
  const auto& key = server_.state().integrations->master_key;
  // The count is the number of events changed. The second call finds none, so a start that repeats
  // the step does not hash a mark that is already keyed.
  EXPECT_EQ(rekey_account_marks(server_.pool(), key), 1u);
  EXPECT_EQ(rekey_account_marks(server_.pool(), key), 0u);
  // The result is the same mark as at the start, which lets old and new events be compared, and
  // the plain hash is gone from the suggestion.
  EXPECT_EQ(text("SELECT account_mark || ' ' || COALESCE(json_extract(suggested_lines_json, "
                 "'$.account'), '-') FROM integration_events WHERE id = ?1", {draft}),
            mark + " -");

  const std::string again = create("mollie", {{"api_key", "live_k"}}, config, false);
  ASSERT_TRUE(run(again));
  // The booked settlement is stored without a draft, and it does not wait for a bank line either.
  EXPECT_EQ(rows(again), "stl_1 settlement.paid -\n");
  EXPECT_EQ(text("SELECT match_reasons_json FROM integration_events WHERE integration_id = ?1", {again}),
            R"([{"i18n_key":"match.reason.already_booked","detail":")" +
                std::to_string(booked.value("transaction_id", std::int64_t{0})) + R"("}])");
  // Under another master key the same account's mark is another.
  master_key::Key other = key;
  // Changing a single bit of a copy is enough to make another key; the server's own key is left as
  // it is.
  other[0] ^= 1;
  EXPECT_NE(account_mark(other, plain), mark);
}

// A refund that, with the refunds of its payment before it, pays back more than the payment paid
// carries the amount over as an issue and is refused at confirmation; the refunds within what
// was paid are drafted as always, in one run or over two.
TEST_F(PaymentProviders, ARefundBeyondItsPaymentCarriesTheAmountOver) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  // All refunds get the same creation time, so in this half of the test their times do not say
  // which came first.
  auto refund = [](const std::string& id, const std::string& payment, const std::string& amount) {
    return json{{"resource", "refund"}, {"id", id}, {"paymentId", payment}, {"status", "refunded"},
                {"amount", {{"value", amount}, {"currency", "EUR"}}},
                {"createdAt", "2025-03-10T10:00:00+00:00"}};
  };
  // Payment tr_1 gets 500.00 back on 100.00, which is 400.00 too much. Payment tr_2 gets 50.00
  // twice on 60.50: the first fits and leaves 10.50, the second exceeds that by 39.50.
  json refunds = {refund("re_1", "tr_1", "500.00"), refund("re_2", "tr_2", "50.00"),
                  refund("re_3", "tr_2", "50.00"), refund("re_4", "tr_3", "50.00")};
  const json payments = {mollie_payment("tr_1", "paid", "100.00"),
                         mollie_payment("tr_2", "paid", "60.50"),
                         mollie_payment("tr_3", "paid", "60.50")};
  mollie.set_state({{"api_key", "test_k"}, {"payments", payments}, {"refunds", refunds}});
  const std::string id = create("mollie", {{"api_key", "test_k"}},
                                {{"mock_base_url", mollie.url() + "/v2"},
                                 {"bank_mollie_account_id", "1105"},
                                 {"default_revenue_account_id", "8000"}});
  ASSERT_TRUE(run(id));
  // The second refund of tr_3 arrives only in the next run. Its excess can be found only if the
  // 50.00 of re_4, stored by the run before, is counted as well.
  refunds.push_back(refund("re_5", "tr_3", "50.00"));
  mollie.set_state({{"refunds", refunds}});
  ASSERT_TRUE(run(id));
  // The issue is this key followed by the amount over, so an expected value is put together from
  // the two.
  const std::string over = "integrations.draft.issue.refund_exceeds_payment:";
  for (const auto& [external, issues] : std::vector<std::pair<std::string, std::string>>{
           {"re_1", R"([")" + over + R"(400.00"])"},
           {"re_2", "[]"},
           {"re_3", R"([")" + over + R"(39.50"])"},
           {"re_4", "[]"},
           {"re_5", R"([")" + over + R"(39.50"])"}})
    EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                   "WHERE external_id = ?1", {external}),
              issues)
        << external;
  // The draft of re_3 exists in spite of its issue: it can be seen, but the confirmation refuses
  // it.
  const std::string draft = text("SELECT id FROM integration_events WHERE external_id = 're_3'");
  post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  EXPECT_EQ(last_status_, 400);
  // No booking was seeded in this test, so 0 also shows that the refused confirmation left nothing
  // behind.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE company_id = 'A'"), "0");

  // Stripe's refunds of one charge, read over two runs, in minor units.
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  const std::int64_t t0 = 1714737600;
  // Amounts are in cents here: 5000 is 50.00 and the charge of 6050 is 60.50, the same figures as
  // tr_3, so the second refund has to exceed the charge by the same 39.50.
  auto stripe_refund = [&](const std::string& refund_id, std::int64_t created, std::int64_t amount) {
    return json{{"id", refund_id}, {"object", "refund"}, {"charge", "ch_1"}, {"status", "succeeded"},
                {"created", created}, {"amount", amount}, {"currency", "eur"}};
  };
  json stripe_refunds = {stripe_refund("re_s1", t0 + 100, 5000)};
  stripe.set_state({{"secret_key", "sk_test_1"}, {"charges", {charge("ch_1", "succeeded", t0, 6050)}},
                    {"refunds", stripe_refunds}});
  const std::string card = create("stripe", {{"secret_key", "sk_test_1"}},
                                  {{"mock_base_url", stripe.url() + "/v1"},
                                   {"bank_stripe_account_id", "1106"},
                                   {"default_revenue_account_id", "8000"}});
  ASSERT_TRUE(run(card));
  // The first refund stays in the list, as it would at the provider, and must not be counted twice
  // when the list is read again.
  stripe_refunds.push_back(stripe_refund("re_s2", t0 + 200, 5000));
  stripe.set_state({{"refunds", stripe_refunds}});
  ASSERT_TRUE(run(card));
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                 "WHERE external_id = 're_s1'"),
            "[]");
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                 "WHERE external_id = 're_s2'"),
            R"([")" + over + R"(39.50"])");

  // Two refunds of one charge read in one run, which Stripe lists newest first: the later one
  // is the one that pays back too much.
  auto other_refund = [&](const std::string& refund_id, std::int64_t created) {
    // The refund is the same 50.00 but on ch_2, a charge without earlier refunds, so the two made
    // here are weighed only against each other.
    json r = stripe_refund(refund_id, created, 5000);
    r["charge"] = "ch_2";
    return r;
  };
  // The creation times decide, not the order of reading. Taken as listed, re_late would use up
  // 50.00 of the 60.50 first and the excess of 39.50 would land on re_early.
  stripe_refunds.push_back(other_refund("re_early", t0 + 300));
  stripe_refunds.push_back(other_refund("re_late", t0 + 400));
  // The new list of charges replaces the old one, so ch_1 is repeated beside ch_2.
  stripe.set_state({{"charges", {charge("ch_1", "succeeded", t0, 6050),
                                 charge("ch_2", "succeeded", t0 + 1, 6050)}},
                    {"refunds", stripe_refunds}});
  ASSERT_TRUE(run(card));
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                 "WHERE external_id = 're_early'"),
            "[]");
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                 "WHERE external_id = 're_late'"),
            R"([")" + over + R"(39.50"])");
}

// An amount past the one bound on amounts stops the sync at the object that carries it, with a
// provider error naming it: nothing of its page is stored, the cursor stays, and the status shows
// the error until the provider answers otherwise.
TEST_F(PaymentProviders, AProviderAmountPastTheBoundStopsTheSyncAndKeepsItsCursor) {
  // Each case first completes a normal run, then adds one bad object, and finally replaces that
  // object with a good one. This shows that the error stops the sync, keeps the cursor and goes
  // away by itself.
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  const std::int64_t t0 = 1714737600;
  struct Case {
    std::string provider, list, object;
    json good, bad;  // the object added after a first run, within the bound and past it
    std::string params = "";  // what the client is told of the object, where it is told
  };
  // The amount is text at Mollie, so it can have more digits than any built-in number holds.
  json mollie_refund = {{"resource", "refund"}, {"id", "re_big"}, {"paymentId", "tr_1"},
                        {"status", "refunded"},
                        {"amount", {{"value", "99999999999999999999999.99"}, {"currency", "EUR"}}},
                        {"createdAt", "2025-03-10T10:00:00+00:00"}};
  // The amount is parsed from text because 10 to the power 20 does not fit in a 64-bit integer and
  // could not be written as a literal. The JSON library keeps it as a floating-point number.
  json stripe_refund = {{"id", "re_big"}, {"object", "refund"}, {"charge", "ch_1"},
                        {"status", "succeeded"}, {"created", t0 + 50},
                        {"amount", json::parse("100000000000000000000")}, {"currency", "eur"}};
  // The large amounts agree between the providers: 100000000000000 cents is the same as
  // 1000000000000.00. A null as the good object means that it is derived from the bad one in the
  // loop. The cases with params have amounts that cannot be read, and one of them is a payout that
  // is still pending, so its status does not excuse it.
  std::vector<Case> cases = {
      {"mollie", "payments", "Mollie payment tr_big",
       mollie_payment("tr_big", "paid", "10.00"), mollie_payment("tr_big", "paid", "1000000000000.00")},
      {"mollie", "refunds", "Mollie refund re_big", json(), mollie_refund},
      {"stripe", "charges", "Stripe charge ch_big", charge("ch_big", "succeeded", t0 + 60, 1000),
       charge("ch_big", "succeeded", t0 + 60, 100000000000000)},
      {"stripe", "refunds", "Stripe refund re_big", json(), stripe_refund},
      {"stripe", "payouts", "Stripe payout po_big", json(),
       {{"id", "po_big"}, {"status", "paid"}, {"amount", 100000000000000}, {"currency", "eur"},
        {"statement_descriptor", "BIG"}}},
      // An amount that does not read stops the sync the same way, never read as 0.
      {"stripe", "payouts", "Stripe payout po_big", json(),
       {{"id", "po_big"}, {"status", "paid"}, {"amount", "1000"}, {"currency", "eur"}},
       "object=po_big&reason=does_not_read"},
      {"stripe", "payouts", "Stripe payout po_big", json(),
       {{"id", "po_big"}, {"status", "pending"}, {"currency", "eur"}},
       "object=po_big&reason=does_not_read"},
      {"stripe", "refunds", "Stripe refund re_big", json(),
       {{"id", "re_big"}, {"object", "refund"}, {"charge", "ch_1"}, {"status", "succeeded"},
        {"created", t0 + 50}, {"amount", 12.5}, {"currency", "eur"}},
       "object=re_big&reason=does_not_read"},
      {"mollie", "settlements", "Mollie settlement stl_big", json(),
       {{"id", "stl_big"}, {"status", "paidout"}, {"reference", "R"},
        {"amount", {{"value", 100}, {"currency", "EUR"}}}},
       "object=stl_big&reason=does_not_read"},
      {"mollie", "payments", "Mollie payment tr_big", mollie_payment("tr_big", "paid", "10.00"),
       mollie_payment("tr_big", "paid", "tien euro"), "object=tr_big&reason=does_not_read"},
      // More decimals than the exact decimal keeps: read rounded it would be another amount.
      {"mollie", "payments", "Mollie payment tr_big", mollie_payment("tr_big", "paid", "10.00"),
       mollie_payment("tr_big", "paid", "0.00000000000000000000000000001"),
       "object=tr_big&reason=does_not_read"},
      {"mollie", "refunds", "Mollie refund re_big", json(),
       [&] {
         // The value is small enough but a number, where Mollie's amounts are text. It is refused
         // for its type and not for its size.
         json r = mollie_refund;
         r["amount"]["value"] = 12;
         return r;
       }(),
       "object=re_big&reason=does_not_read"},
  };
  for (auto& c : cases) {
    // Only the amount is replaced, so the good object differs from the bad one in nothing else.
    // Mollie has it as text inside an object, Stripe as a number of cents: 10.00 and 1000 are the
    // same amount.
    if (c.good.is_null()) {
      c.good = c.bad;
      if (c.good.contains("paymentId") || c.provider == "mollie") c.good["amount"]["value"] = "10.00";
      else c.good["amount"] = 1000;
    }
    const bool is_mollie = c.provider == "mollie";
    testing::ProviderStandIn& stand_in = is_mollie ? mollie : stripe;
    // The first run needs something to read, so that there is a cursor to compare with later. Its
    // payment or charge of 60.50 is also the one the refunds of the cases belong to.
    const json first = is_mollie
        ? json{{"api_key", "test_k"}, {"payments", {mollie_payment("tr_1", "paid", "60.50")}}}
        : json{{"secret_key", "sk_test_1"}, {"charges", {charge("ch_1", "succeeded", t0, 6050)}}};
    stand_in.reset();
    stand_in.set_state(first);
    const std::string id =
        is_mollie ? create("mollie", {{"api_key", "test_k"}}, {{"mock_base_url", mollie.url() + "/v2"}})
                  : create("stripe", {{"secret_key", "sk_test_1"}},
                           {{"mock_base_url", stripe.url() + "/v1"}});
    ASSERT_TRUE(run(id)) << c.object;
    const std::string cursor = text("SELECT last_cursor FROM integrations WHERE id = ?1", {id});

    json state = first;
    // Most lists are not in the first state. The JSON library creates the missing entry as null
    // and turns it into an array at the first push_back.
    state[c.list].push_back(c.bad);
    stand_in.set_state(state);
    auto refused = run(id);
    ASSERT_FALSE(refused) << c.object;
    EXPECT_EQ(refused.error().i18n_key(), "error.integrations.provider") << c.object;
    // The text names the object, so that somebody can look it up at the provider.
    EXPECT_NE(refused.error().text().find(c.object), std::string::npos) << refused.error().text();
    if (!c.params.empty()) {
      EXPECT_EQ(refused.error().params(), c.params) << c.object;
    }
    // The reason is cut from the params: the 7 skipped are the length of "reason=", so
    // "object=po_big&reason=does_not_read" gives does_not_read. Cases without params are those
    // past the bound.
    const std::string reason =
        c.params.empty() ? "past_bound" : c.params.substr(c.params.find("reason=") + 7);
    // The stored error is the key followed by object and reason, separated by bars. The id is the
    // last word of the object's name: "Stripe payout po_big" gives po_big. The cursor at the end
    // is the one of the first run.
    EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_sync_error || ' ' || last_cursor FROM "
                   "integrations WHERE id = ?1", {id}),
              "error error.integrations.provider|object=" + c.object.substr(c.object.rfind(' ') + 1) +
                  "|reason=" + reason + " " + cursor)
        << c.object;
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = "
                   "?1 AND external_id LIKE '%_big'", {id}),
              "0")
        << c.object;

    // The bad object was added last, so the good one takes its place and the rest of the list
    // stays as it was.
    state[c.list].back() = c.good;
    stand_in.set_state(state);
    auto mended = run(id);
    ASSERT_TRUE(mended) << c.object << ": " << mended.error().text();
    // A successful run sets the status back to ok without anybody having to clear the error.
    EXPECT_EQ(text("SELECT last_sync_status FROM integrations WHERE id = ?1", {id}), "ok") << c.object;
  }
}

}  // namespace
}  // namespace korvanta::integrations
