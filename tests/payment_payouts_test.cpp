// Payouts and their bank lines through the Stripe stand-in, the sync runner and the integration
// routes: a bank line brings one payout.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "testing/bookings.h"
#include "testing/provider_stand_in.h"
#include "payment_objects.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

class PaymentPayouts : public testing::ProviderRoutesTest {
 protected:
  static constexpr std::int64_t kArrival = 1771581600;  // 2026-02-20 10:00 UTC
  static constexpr std::int64_t kDay = 86400;

  static json payout(const std::string& id, std::int64_t amount, std::int64_t arrival,
                     const std::string& descriptor) {
    json p = {{"id", id}, {"object", "payout"}, {"status", "paid"}, {"amount", amount},
              {"currency", "eur"}, {"arrival_date", arrival}};
    if (!descriptor.empty()) p["statement_descriptor"] = descriptor;
    return p;
  }
  void bank_line(const std::string& date, const std::string& amount, const std::string& text,
                 const std::string& hash) {
    server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, "
                 "debit_credit, description, dedup_hash) VALUES ('A', ?1, ?2, 'Credit', ?3, ?4)",
                 {date, amount, text, hash});
  }
  std::string create_stripe(const testing::ProviderStandIn& stripe) {
    return create("stripe", {{"secret_key", "sk_test_1"}},
                  {{"mock_base_url", stripe.url() + "/v1"}, {"bank_account_id", "1100"},
                   {"bank_stripe_account_id", "1106"}, {"default_revenue_account_id", "8000"}});
  }
  std::string draft(const std::string& external) {
    return text("SELECT id FROM integration_events WHERE external_id = ?1 AND match_status = "
                "'pending_review'", {external});
  }
  // The payout's state and the dedup hash of the bank line its draft books.
  std::string payout_line(const std::string& external) {
    return text("SELECT e.match_status || ' ' || COALESCE(l.dedup_hash, '-') FROM "
                "integration_events e LEFT JOIN bank_staging_lines l ON l.id = "
                "json_extract(e.suggested_lines_json, '$.bank_line') WHERE e.external_id = ?1 AND "
                "e.event_type = 'payout.paid'", {external});
  }
  std::string clearing_balance() {
    return text("SELECT printf('%.2f', COALESCE(SUM(CASE WHEN debit_credit = 'Debit' THEN "
                "CAST(amount AS REAL) ELSE -CAST(amount AS REAL) END), 0)) FROM transaction_lines "
                "WHERE company_id = 'A' AND account_id = '1106'");
  }
  json confirm(const std::string& draft_id) {
    return post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft_id);
  }
};

// Two payouts of one amount and one descriptor, and two bank lines of them: each payout takes a
// line of its own, the nearest in date, and booked they leave the clearing account at 0.
TEST_F(PaymentPayouts, TwoPayoutsOfOneAmountTakeTwoBankLines) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  json charges = json::array();
  for (const char* id : {"ch_1", "ch_2"}) {
    json c = charge(id, "succeeded", kArrival - 5 * kDay, 10000);
    c["balance_transaction"] = {{"id", std::string("txn_") + id}, {"amount", 10000}, {"fee", 0},
                                {"net", 10000}, {"currency", "eur"}};
    charges.push_back(c);
  }
  stripe.set_state({{"secret_key", "sk_test_1"}, {"charges", charges},
                    {"payouts", {payout("po_1", 10000, kArrival, "ACME BV"),
                                 payout("po_2", 10000, kArrival + 2 * kDay, "ACME BV")}}});
  bank_line("2026-02-20", "100.00", "STRIPE ACME BV payout", "l1");
  bank_line("2026-02-22", "100.00", "STRIPE ACME BV payout", "l2");
  const std::string id = create_stripe(stripe);
  ASSERT_TRUE(run(id));
  EXPECT_EQ(payout_line("po_1"), "pending_review l1");
  EXPECT_EQ(payout_line("po_2"), "pending_review l2");

  std::set<std::int64_t> bookings;
  for (const char* external : {"ch_1", "ch_2", "po_1", "po_2"}) {
    auto booked = confirm(draft(external));
    ASSERT_EQ(last_status_, 200) << external << " " << booked.dump();
    bookings.insert(booked.value("transaction_id", std::int64_t{0}));
  }
  EXPECT_EQ(bookings.size(), 4u);
  EXPECT_EQ(text("SELECT group_concat(dedup_hash || ' ' || status, ', ') FROM (SELECT * FROM "
                 "bank_staging_lines ORDER BY dedup_hash)"),
            "l1 booked, l2 booked");
  EXPECT_EQ(text("SELECT CAST(COUNT(DISTINCT booked_transaction_id) AS TEXT) FROM "
                 "bank_staging_lines"),
            "2");
  EXPECT_EQ(clearing_balance(), "0.00");
}

// A line the inbox booked first goes to one payout only: the second of one amount waits for a line
// of its own rather than share it.
TEST_F(PaymentPayouts, ALineTheInboxBookedIsTakenByOnePayout) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"payouts", {payout("po_1", 10000, kArrival, "ACME BV"),
                                 payout("po_2", 10000, kArrival, "ACME BV")}}});
  testing::seed_booking(server_.pool(),
                        {.company = "A", .id = 77, .date = "2026-02-20", .description = "inbox",
                         .period = 2, .fiscal_year = 2026,
                         .lines = {{.account = "1100", .amount = "100.00", .side = "Debit"},
                                   {.account = "1106", .amount = "100.00", .side = "Credit"}}});
  bank_line("2026-02-20", "100.00", "STRIPE ACME BV payout", "l1");
  server_.exec("UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = 77 "
               "WHERE dedup_hash = 'l1'");
  ASSERT_TRUE(run(create_stripe(stripe)));
  const std::set<std::string> drafts{payout_line("po_1"), payout_line("po_2")};
  EXPECT_EQ(drafts, (std::set<std::string>{"pending_review l1", "settlement_pending_bank -"}));
}

// Drafts made before a line was held to one payout may share one: a sync matches them again in
// place, a draft whose line another payout's booking took is refused at confirmation and
// match-payouts gives it its own. A payout without a descriptor takes the one open line of its
// amount within three days; with two such lines it waits.
TEST_F(PaymentPayouts, PendingPayoutDraftsAreMatchedAgain) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"payouts", {payout("po_1", 10000, kArrival, "ACME BV"),
                                 payout("po_2", 10000, kArrival, "ACME BV"),
                                 payout("po_3", 5000, kArrival, ""),
                                 payout("po_4", 3000, kArrival, "")}}});
  bank_line("2026-02-20", "100.00", "STRIPE ACME BV payout", "l1");
  bank_line("2026-02-20", "100.00", "STRIPE ACME BV payout", "l2");
  bank_line("2026-02-22", "50.00", "Overboeking", "n1");
  bank_line("2026-02-24", "50.00", "Overboeking", "n2");  // four days off
  bank_line("2026-02-19", "30.00", "Overboeking", "m1");
  bank_line("2026-02-21", "30.00", "Overboeking", "m2");
  const std::string id = create_stripe(stripe);
  ASSERT_TRUE(run(id));
  // Listed newest first: po_2 is read first and takes the oldest of two lines as near.
  EXPECT_EQ(payout_line("po_2"), "pending_review l1");
  EXPECT_EQ(payout_line("po_1"), "pending_review l2");
  EXPECT_EQ(payout_line("po_3"), "pending_review n1");
  EXPECT_EQ(payout_line("po_4"), "settlement_pending_bank -");

  auto share_line = [&] {
    server_.exec("UPDATE integration_events SET suggested_lines_json = json_set("
                 "suggested_lines_json, '$.bank_line', (SELECT id FROM bank_staging_lines WHERE "
                 "dedup_hash = 'l2')) WHERE external_id = 'po_2'");
  };
  share_line();
  ASSERT_TRUE(run(id));
  EXPECT_EQ(payout_line("po_1") + ", " + payout_line("po_2"), "pending_review l2, pending_review l1");

  share_line();
  ASSERT_EQ(confirm(draft("po_1")).value("error_key", ""), "");
  auto refused = confirm(draft("po_2"));
  EXPECT_EQ(last_status_, 400);
  EXPECT_EQ(refused.value("error_key", ""), "error.integrations.config");
  EXPECT_EQ(payout_line("po_2"), "pending_review l2");
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + id), (json{{"matched", 0}}));
  EXPECT_EQ(payout_line("po_2"), "pending_review l1");
  auto booked = confirm(draft("po_2"));
  ASSERT_EQ(last_status_, 200) << booked.dump();
  EXPECT_EQ(text("SELECT group_concat(dedup_hash || ' ' || status, ', ') FROM (SELECT * FROM "
                 "bank_staging_lines WHERE dedup_hash LIKE 'l%' ORDER BY dedup_hash)"),
            "l1 booked, l2 booked");
  EXPECT_EQ(clearing_balance(), "-200.00");
}

}  // namespace
}  // namespace korvanta::integrations
