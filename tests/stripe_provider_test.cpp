// The Stripe provider against its loopback stand-in, through the sync runner and the
// integration routes of the product's router: charges and their fees, refunds and payouts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "testing/provider_stand_in.h"
#include "payment_objects.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

class StripeProvider : public testing::ProviderRoutesTest {
 protected:
  // An integration of the stand-in's key that books on the clearing and revenue accounts.
  std::string create_booking(const testing::ProviderStandIn& stripe) {
    return create("stripe", {{"secret_key", "sk_test_1"}},
                  {{"mock_base_url", stripe.url() + "/v1"},
                   {"bank_stripe_account_id", "1106"},
                   {"default_revenue_account_id", "8000"}});
  }
};

TEST_F(StripeProvider, StripeRunsFollowCreationTimeAndPendingCharges) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  // 2024-05-03 12:00 UTC and later.
  const std::int64_t t0 = 1714737600;
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"charges", {charge("ch_1", "succeeded", t0, 1234), charge("ch_2", "pending", t0 + 100, 500),
                                 charge("ch_3", "succeeded", t0 + 200, 700)}},
                    {"payouts", {{{"id", "po_1"}, {"status", "pending"}, {"amount", 1234},
                                  {"currency", "eur"}, {"arrival_date", t0}, {"statement_descriptor", "PO1"}}}}});
  const std::string id = create_booking(stripe);
  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->events_processed, 4u);
  EXPECT_EQ(first->new_cursor, "created:" + std::to_string(t0 + 100));
  EXPECT_EQ(rows(id), "ch_1 charge.succeeded pending_review\nch_2 charge.pending -\n"
                      "ch_3 charge.succeeded pending_review\npo_1 payout.pending -\n");
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.date') || ' ' || "
                 "json_extract(suggested_lines_json, '$.lines[0].debit') FROM integration_events "
                 "WHERE external_id = 'ch_1'"),
            "2024-05-03 12.34");
  EXPECT_EQ(stripe.requests()[0]["query"], "limit=100&expand%5B%5D=data.balance_transaction");

  auto state = stripe.state();
  state["charges"][1]["status"] = "succeeded";
  state["charges"].push_back(charge("ch_4", "succeeded", t0 + 300, 900));
  state["payouts"][0]["status"] = "paid";
  stripe.reset();
  stripe.set_state(state);
  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->events_processed, 3u);  // ch_4, ch_2 succeeded, po_1 paid
  EXPECT_EQ(second->events_skipped, 1u);    // ch_3
  EXPECT_EQ(second->new_cursor, "created:" + std::to_string(t0 + 300));
  EXPECT_EQ(stripe.requests()[0]["query"], "limit=100&expand%5B%5D=data.balance_transaction&"
                                           "created%5Bgte%5D=" + std::to_string(t0 + 100));
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'ch_2' AND "
                 "event_type = 'charge.succeeded'"),
            "pending_review");
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'po_1' AND "
                 "event_type = 'payout.paid'"),
            "settlement_pending_bank");

  // A cursor of another form reads everything once; what is known is skipped.
  server_.exec("UPDATE integrations SET last_cursor = 'ch_3' WHERE id = ?1", {id});
  stripe.reset();
  stripe.set_state(state);
  auto third = run(id);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->events_processed, 0u);
  EXPECT_EQ(third->events_skipped, 5u);
  EXPECT_EQ(stripe.requests()[0]["query"], "limit=100&expand%5B%5D=data.balance_transaction");

  // Paging: has_more with starting_after the last id of the page.
  json many = json::array();
  for (int i = 0; i < 150; ++i) many.push_back(charge("ch_m" + std::to_string(100 + i), "failed", t0 + i, 1));
  stripe.reset();
  stripe.set_state({{"secret_key", "sk_test_1"}, {"charges", many}});
  const std::string paged = create("stripe", {{"secret_key", "sk_test_1"}}, {{"mock_base_url", stripe.url() + "/v1"}});
  auto fourth = run(paged);
  ASSERT_TRUE(fourth) << fourth.error().text();
  EXPECT_EQ(fourth->events_processed, 150u);
  EXPECT_EQ(stripe.requests()[1]["query"],
            "limit=100&expand%5B%5D=data.balance_transaction&starting_after=ch_m150");
}

// Refunds come from their own list with their own cursor, each drafted on its own day for its
// share of the charge's sale; one whose charge is not stored yet, or that is not done, waits.
TEST_F(StripeProvider, StripeRefundsAreReadOnTheirOwn) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  const std::int64_t t0 = 1714737600;         // 2024-05-03 12:00 UTC
  const std::int64_t later = t0 + 40 * 86400;  // 2024-06-12
  const auto& refund = stripe_refund;
  json refunds = {refund("re_1", "ch_1", "succeeded", later, 605),
                  refund("re_2", "ch_9", "succeeded", later + 60, 100),
                  refund("re_3", "ch_1", "pending", later + 120, 121)};
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"charges", {charge("ch_1", "succeeded", t0, 1210)}},
                    {"refunds", refunds}});
  const std::string id = create_booking(stripe);
  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(rows(id), "ch_1 charge.succeeded pending_review\nre_1 refund.succeeded pending_review\n"
                      "re_3 refund.pending -\n");
  EXPECT_EQ(first->new_cursor, "created:" + std::to_string(t0) + "|refunds:created:" +
                                   std::to_string(later + 60));
  auto draft = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                                "external_id = 're_1'"));
  EXPECT_EQ(draft["date"], "2024-06-12");
  std::string lines;
  for (const auto& l : draft["lines"])
    lines += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
             l["credit"].get<std::string>() + " ";
  EXPECT_EQ(lines, "8000:5.00/0 1600:1.05/0 1106:0/6.05 ");
  EXPECT_EQ(text("SELECT COALESCE(match_confidence, '-') FROM integration_events WHERE external_id = 're_1'"), "-");

  // The next run asks the refunds from their own cursor; ch_9 is read meanwhile and re_3 done.
  auto state = stripe.state();
  state["charges"].push_back(charge("ch_9", "succeeded", t0 + 10, 100));
  state["refunds"][2]["status"] = "succeeded";
  stripe.reset();
  stripe.set_state(state);
  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  std::string refund_query;
  for (const auto& r : stripe.requests())
    if (r["path"] == "/v1/refunds" && refund_query.empty()) refund_query = r["query"];
  EXPECT_EQ(refund_query, "limit=100&created%5Bgte%5D=" + std::to_string(later + 60));
  EXPECT_EQ(rows(id), "ch_1 charge.succeeded pending_review\nch_9 charge.succeeded pending_review\n"
                      "re_1 refund.succeeded pending_review\nre_2 refund.succeeded pending_review\n"
                      "re_3 refund.pending -\nre_3 refund.succeeded pending_review\n");
  EXPECT_EQ(second->new_cursor, "created:" + std::to_string(t0 + 10) + "|refunds:created:" +
                                    std::to_string(later + 120));
}

TEST_F(StripeProvider, StripeTestAnswers) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  stripe.set_state({{"secret_key", "sk_live_ok"}});
  stripe.script(json::array({{{"path", "/forbidden/v1/balance"}, {"status", 403}, {"body", "nope"}}}));
  struct Case {
    std::string base, key, error_key;
  };
  for (const Case& c : std::vector<Case>{
           {stripe.url() + "/v1", "sk_live_ok", ""},
           {stripe.url() + "/v1", "sk_live_bad", "error.integrations.invalid_credentials"},
           {stripe.url() + "/forbidden/v1", "sk_live_ok", "error.integrations.provider"},
           {"https://api.example.com/v1", "sk_live_ok", "error.integrations.config"},
       }) {
    const std::string id = create("stripe", {{"secret_key", c.key}}, json::object(), false);
    // Stored before the loopback rule existed: the provider checks again at use.
    server_.exec("UPDATE integrations SET config_json = ?2 WHERE id = ?1",
                 {id, json{{"mock_base_url", c.base}}.dump()});
    auto r = post("/api/v1/integrations/test?company_id=A&id=" + id);
    EXPECT_EQ(r.value("error_key", ""), c.error_key) << c.base << " " << r.dump();
  }
  EXPECT_EQ(stripe.requests().size(), 3u);
}

// A charge's fee is its balance transaction's, read expanded; a succeeded charge whose balance
// transaction does not read is an issue, never a draft that leaves the clearing account off.
TEST_F(StripeProvider, AStripeFeeIsItsBalanceTransactionsOrAnIssue) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  const std::int64_t t0 = 1714737600;
  auto balance = [](std::int64_t amount, std::int64_t fee, std::int64_t net, const char* currency) {
    return json{{"object", "balance_transaction"}, {"amount", amount}, {"fee", fee}, {"net", net},
                {"currency", currency}};
  };
  const std::string unknown_fee = R"(["integrations.draft.issue.fee_unknown"])";
  struct Case {
    std::string charge;
    json balance;  // null: none
    std::string lines;
    std::string issues;
    json amounts = json::object();  // the charge's own amounts where not 72.60 authorised
  } cases[] = {
      {"ch_fee", balance(7260, 127, 7133, "eur"),
       "1106:71.33/0 4310:1.27/0 8000:0/60.00 1600:0/12.60 ", "[]"},
      {"ch_nofee", balance(7260, 0, 7260, "eur"), "1106:72.60/0 8000:0/60.00 1600:0/12.60 ", "[]"},
      {"ch_uncaptured", nullptr, "1106:72.60/0 8000:0/60.00 1600:0/12.60 ",
       R"(["integrations.draft.issue.fee_unknown"])"},
      {"ch_usd", balance(7900, 140, 7760, "usd"), "1106:72.60/0 8000:0/60.00 1600:0/12.60 ",
       R"(["integrations.draft.issue.fee_unknown"])"},
      {"ch_nonet", json{{"amount", 7260}, {"fee", 127}, {"currency", "eur"}},
       "1106:72.60/0 8000:0/60.00 1600:0/12.60 ", R"(["integrations.draft.issue.fee_unknown"])"},
      {"ch_odd", balance(7260, 127, 7000, "eur"), "1106:72.60/0 8000:0/60.00 1600:0/12.60 ",
       R"(["integrations.draft.issue.fee_unknown"])"},
      // A balance transaction is the charge's only at the charge's amount, its fee within it.
      {"ch_other_amount", balance(100000, 100000, 0, "eur"),
       "1106:10.00/0 8000:0/8.26 1600:0/1.74 ", unknown_fee, {{"amount", 1000}}},
      {"ch_fee_over", balance(7260, 8000, -740, "eur"), "1106:72.60/0 8000:0/60.00 1600:0/12.60 ",
       unknown_fee},
      // Captured in part: the draft books what was captured, with the fee of that.
      {"ch_partial", balance(5000, 100, 4900, "eur"), "1106:49.00/0 4310:1.00/0 8000:0/41.32 1600:0/8.68 ",
       "[]", {{"amount_captured", 5000}}},
      {"ch_partial_authorised", balance(7260, 127, 7133, "eur"),
       "1106:50.00/0 8000:0/41.32 1600:0/8.68 ", unknown_fee, {{"amount_captured", 5000}}},
  };
  json charges = json::array(), balances = json::object();
  for (const auto& c : cases) {
    json ch = charge(c.charge, "succeeded", t0, 7260);
    ch.update(c.amounts);
    if (c.balance.is_null()) {
      ch["balance_transaction"] = nullptr;
    } else {
      ch["balance_transaction"] = "txn_" + c.charge;
      balances["txn_" + c.charge] = c.balance;
      balances["txn_" + c.charge]["id"] = "txn_" + c.charge;
    }
    charges.push_back(ch);
  }
  stripe.set_state({{"secret_key", "sk_test_1"}, {"charges", charges},
                    {"balance_transactions", balances}});
  const std::string id = create("stripe", {{"secret_key", "sk_test_1"}},
                                {{"mock_base_url", stripe.url() + "/v1"},
                                 {"bank_stripe_account_id", "1106"},
                                 {"fee_account_id", "4310"},
                                 {"default_revenue_account_id", "8000"}});
  auto synced = run(id);
  ASSERT_TRUE(synced) << synced.error().text();
  for (const auto& c : cases) {
    auto draft = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                                  "external_id = ?1", {c.charge}));
    std::string lines;
    for (const auto& l : draft["lines"])
      lines += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
               l["credit"].get<std::string>() + " ";
    EXPECT_EQ(lines, c.lines) << c.charge;
    EXPECT_EQ(draft["issues"].dump(), c.issues) << c.charge;
  }
  const std::string unknown = text("SELECT id FROM integration_events WHERE external_id = 'ch_usd'");
  post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + unknown);
  EXPECT_EQ(last_status_, 400);
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {unknown}),
            "pending_review");
}

// A Stripe payout paid before its bank line waits as a Mollie settlement does, and is proposed
// whichever comes first: the statement import that brings its line, the next sync, or
// match-payouts.
TEST_F(StripeProvider, AStripePayoutWaitingForItsBankLineIsProposedWhicheverComesFirst) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  const std::int64_t arrival = 1771581600;  // 2026-02-20 10:00 UTC
  auto payout = [&](const std::string& id, const std::string& descriptor, std::int64_t amount) {
    return json{{"id", id}, {"object", "payout"}, {"status", "paid"}, {"amount", amount},
                {"currency", "eur"}, {"arrival_date", arrival}, {"statement_descriptor", descriptor}};
  };
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"payouts", {payout("po_i", "KV 77", 15930), payout("po_s", "KV 78", 2000),
                                 payout("po_m", "KV 79", 3000)}}});
  const std::string id = create("stripe", {{"secret_key", "sk_test_1"}},
                                {{"mock_base_url", stripe.url() + "/v1"},
                                 {"bank_account_id", "1100"}, {"bank_stripe_account_id", "1106"}});
  ASSERT_TRUE(run(id));
  EXPECT_EQ(rows(id), "po_i payout.paid settlement_pending_bank\npo_m payout.paid settlement_pending_bank\n"
                      "po_s payout.paid settlement_pending_bank\n");
  auto status = [&](const std::string& payout_id) {
    return text("SELECT match_status FROM integration_events WHERE external_id = ?1", {payout_id});
  };

  // The statement import.
  const std::string statement =
      ":20:P260228000000001\n:25:NL38INGB0004444555EUR\n:28C:00002\n:60F:C260131EUR0,00\n"
      ":61:2602200220C159,30NTRFNONREF\n:86:Stripe payout KV 77\n:62F:C260228EUR159,30\n";
  auto parsed = server_.request("POST", "/api/v1/bank/parse?company_id=A", boek_,
                                "--b\r\nContent-Disposition: form-data; name=\"file\"; "
                                "filename=\"feb.sta\"\r\n\r\n" + statement + "\r\n--b--\r\n",
                                "multipart/form-data; boundary=b");
  ASSERT_EQ(parsed.status, 200) << parsed.body;
  EXPECT_EQ(status("po_i"), "pending_review");
  EXPECT_EQ(text("SELECT suggested_account_id FROM bank_staging_lines WHERE description LIKE '%KV 77%'"),
            "1106");
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.description') || ' | ' || "
                 "json_extract(suggested_lines_json, '$.lines[0].description') || ' | ' || "
                 "json_extract(suggested_lines_json, '$.lines[1].description') || ' | ' || "
                 "json_extract(suggested_lines_json, '$.date') FROM integration_events WHERE "
                 "external_id = 'po_i'"),
            "Stripe payout po_i \u2014 Stripe payout KV 77 | Stripe payout po_i | "
            "Saldo Stripe naar bank (po_i) | 2026-02-20");

  // The next sync; a line one cent off is not the payout's.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2026-02-20', '20.00', 'Credit', "
               "'STRIPE PAYOUT kv 78', 'hs'), ('A', '2026-02-20', '30.01', 'Credit', "
               "'Stripe payout KV 79', 'hm1')");
  ASSERT_TRUE(run(id));
  EXPECT_EQ(status("po_s"), "pending_review");
  EXPECT_EQ(status("po_m"), "settlement_pending_bank");

  // match-payouts.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
               "description, dedup_hash) VALUES ('A', '2026-02-20', '30.004', 'Credit', "
               "'Stripe payout KV 79', 'hm2')");
  EXPECT_EQ(post("/api/v1/integrations/match-payouts?company_id=A&id=" + id), (json{{"matched", 1}}));
  EXPECT_EQ(status("po_m"), "pending_review");
  // Confirmed, the payout books its own bank line, not the one a cent off.
  const std::string draft = text("SELECT id FROM integration_events WHERE external_id = 'po_m'");
  auto booked = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200) << booked.dump();
  EXPECT_EQ(text("SELECT group_concat(dedup_hash || ' ' || status, ', ') FROM (SELECT * FROM "
                 "bank_staging_lines WHERE dedup_hash IN ('hm1', 'hm2') ORDER BY dedup_hash)"),
            "hm1 unbooked, hm2 booked");
}

// A run's refunds are judged together, oldest first, wherever the page boundary falls between
// two refunds of one charge that together pay back more than it: the later one carries the
// amount over. A refund listed twice counts once; listed with two amounts it stops the sync,
// naming it, and nothing of the run's refunds is stored.
TEST_F(StripeProvider, RefundsAreJudgedOldestFirstOverEveryPage) {
  testing::ProviderStandIn stripe("stripe_stand_in.py");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
               "VALUES ('A', '21uit', 'hoog', '21', '1600')");
  const std::int64_t t0 = 1714737600;
  const auto& refund = stripe_refund;
  auto issues = [&](const std::string& integration, const std::string& external) {
    return text("SELECT json_extract(suggested_lines_json, '$.issues') FROM integration_events "
                "WHERE integration_id = ?1 AND external_id = ?2", {integration, external});
  };
  const std::string over = R"(["integrations.draft.issue.refund_exceeds_payment:)";
  auto sync = [&](const json& refunds) {
    stripe.reset();
    stripe.set_state({{"secret_key", "sk_test_1"},
                      {"charges", {charge("ch_x", "succeeded", t0, 6050)}},
                      {"refunds", refunds}});
    const std::string id = create_booking(stripe);
    return std::pair{id, run(id)};
  };
  // Listed newest first, 100 a page: re_x2, the refunds between, re_x1. With 98 between re_x1
  // closes the first page, with 99 it opens the second.
  for (int between : {0, 98, 99, 150}) {
    json refunds = {refund("re_x1", "ch_x", "succeeded", t0 + 100, 5000)};
    for (int i = 0; i < between; ++i)
      refunds.push_back(refund("re_f" + std::to_string(i), "ch_y", "failed", t0 + 200 + i, 100));
    refunds.push_back(refund("re_x2", "ch_x", "succeeded", t0 + 1000, 5000));
    auto [id, synced] = sync(refunds);
    ASSERT_TRUE(synced) << between << ": " << synced.error().text();
    EXPECT_EQ(issues(id, "re_x1"), "[]") << between;
    EXPECT_EQ(issues(id, "re_x2"), over + R"(39.50"])") << between;
    // Each refund is stored with its own text, whichever page it came on.
    for (const auto& r : refunds)
      EXPECT_EQ(json::parse(text("SELECT payload_json FROM integration_events WHERE "
                                 "integration_id = ?1 AND external_id = ?2",
                                 {id, r["id"].get<std::string>()})),
                r)
          << between << " " << r["id"];
  }

  // Listed twice with one amount: once. re_dup and re_a pay back 70.00 of 60.50.
  auto [once, counted] =
      sync({refund("re_dup", "ch_x", "succeeded", t0 + 10, 4000),
            refund("re_a", "ch_x", "succeeded", t0 + 20, 3000),
            refund("re_dup", "ch_x", "succeeded", t0 + 30, 4000)});
  ASSERT_TRUE(counted) << counted.error().text();
  EXPECT_EQ(issues(once, "re_dup"), "[]");
  EXPECT_EQ(issues(once, "re_a"), over + R"(9.50"])");

  // With two amounts the provider contradicts itself: the sync stops and keeps its cursor.
  auto [twice, refused] =
      sync({refund("re_dup", "ch_x", "succeeded", t0 + 10, 4000),
            refund("re_a", "ch_x", "succeeded", t0 + 20, 3000),
            refund("re_dup", "ch_x", "succeeded", t0 + 30, 100)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().i18n_key(), "error.integrations.provider");
  EXPECT_EQ(refused.error().params(), "object=re_dup&reason=repeated_id");
  EXPECT_EQ(text("SELECT COALESCE(last_cursor, '-') FROM integrations WHERE id = ?1", {twice}), "-");
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = ?1 "
                 "AND event_type LIKE 'refund.%'", {twice}),
            "0");
}

}  // namespace
}  // namespace korvanta::integrations
