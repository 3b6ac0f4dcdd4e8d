// The WooCommerce and Shopify providers against their loopback stand-ins, through the sync runner
// and the integration routes of the product's router.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

// Merged into each shop configuration by create() below. In the drafts 1100 takes the amount paid,
// 8000 the revenue and 1600 the VAT.
const json kAccounts = {{"bank_webshop_account_id", "1100"},
                        {"default_revenue_account_id", "8000"},
                        {"vat_account_id", "1600"}};

// Adds two shop helpers to the shared fixture: create() fills in the accounts a draft needs, and
// confirm() turns a stored draft into a booking and sums it. Tests call run() between them,
// because drafts come from a sync.
class WebshopProviders : public testing::ProviderRoutesTest {
 protected:
  // A live shop integration booking into VERK, with the webshop accounts.
  std::string create(const std::string& provider, const json& credentials, json config) {
    // config is taken by value, so the caller's object stays as it was. A key that is also in
    // kAccounts is overwritten here, so a test cannot give its own value for those three; other
    // keys, such as revenue_9_account_id, pass through.
    for (auto& [k, v] : kAccounts.items()) config[k] = v;
    return ProviderRoutesTest::create(provider, credentials, config, false, "VERK");
  }
  // Confirms the draft of an order over HTTP; answers the booking's totals "debit|credit|lines".
  std::string confirm(const std::string& id, const std::string& external_id, const std::string& event_type) {
    // The event type is part of the lookup because one order can have several events, for instance
    // 1 order.pending and 1 order.processing.
    const std::string draft = text(
        "SELECT id FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 AND "
        "event_type = ?3", {id, external_id, event_type});
    auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
    EXPECT_EQ(last_status_, 200) << r.dump();
    // An answer without a transaction_id gives 0. The query below then finds no lines and yields
    // "0.00|0.00|0", which fails the caller's comparison.
    const std::int64_t tx = r.value("transaction_id", std::int64_t{0});
    // Amounts are stored as text, hence the casts; two decimals hide floating-point noise. A
    // booked order of 121.00 with separate revenue and VAT reads "121.00|121.00|3".
    return text("SELECT printf('%.2f|%.2f|%d', "
                "SUM(CASE WHEN debit_credit = 'Debit' THEN CAST(amount AS REAL) ELSE 0 END), "
                "SUM(CASE WHEN debit_credit = 'Credit' THEN CAST(amount AS REAL) ELSE 0 END), "
                "COUNT(*)) FROM transaction_lines WHERE company_id = 'A' AND transaction_id = ?1",
                {tx});
  }
};

// An order of 121.00 of which 21.00 is tax, so 100.00 net. The seconds are 10 + id % 50, which
// stays within 10 to 59 and so always has two digits: id 1 gives :11, id 249 gives :59.
json woo_order(int id, const std::string& status, const std::string& modified) {
  return {{"id", id}, {"number", std::to_string(id)}, {"status", status},
          {"date_created_gmt", "2025-03-04T10:00:" + std::to_string(10 + id % 50)},
          {"date_modified_gmt", modified}, {"currency", "EUR"}, {"total", "121.00"},
          {"total_tax", "21.00"}, {"billing", {{"first_name", "Jan"}, {"last_name", "Jansen"}}}};
}

TEST_F(WebshopProviders, WooCommerceOrderPaidSinceTheLastRunBecomesADraft) {
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  const json keys = {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}};
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"},
                 {"orders", {woo_order(1, "pending", "2025-03-04T10:00:00"),
                             woo_order(2, "completed", "2025-03-04T11:00:00")}}});
  const std::string id = create("woocommerce", keys, {{"shop_url", "https://winkel.nl"},
                                                      {"mock_base_url", woo.url() + "/wp-json/wc/v3"}});
  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  // Both orders count as processed, although the pending one is stored without a draft.
  EXPECT_EQ(first->events_processed, 2u);
  // The cursor is the newest modification time less one minute: 11:00:00 becomes 10:59:00. The
  // next run therefore reads the last minute again.
  EXPECT_EQ(first->new_cursor, "modified:2025-03-04T10:59:00Z");
  EXPECT_EQ(rows(id), "1 order.pending -\n2 order.completed pending_review\n");
  auto log = woo.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/wp-json/wc/v3/orders");
  // Without a cursor the first run sends no modified_after and reads from the start.
  EXPECT_EQ(log[0]["query"], "per_page=100&page=1&orderby=date&order=asc");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Basic Y2tfMTpjc18x");

  // Order 1 is paid after the run: it is read again by its change and gets its draft.
  auto orders = woo.state()["orders"];
  orders[0]["status"] = "processing";
  // The change must fall after the cursor of 2025-03-04T10:59:00Z, or the second run would not be
  // given this order.
  orders[0]["date_modified_gmt"] = "2025-03-05T09:00:00";
  // After the reset the request log starts afresh, so requests()[0] below belongs to the second
  // run. The keys are given again together with the orders.
  woo.reset();
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", orders}});
  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->events_processed, 1u);
  EXPECT_EQ(second->events_skipped, 1u);  // order 2, within the minute of overlap
  // The stored cursor comes back as modified_after without its "modified:" prefix and with the
  // colons percent-encoded.
  EXPECT_EQ(woo.requests()[0]["query"],
            "per_page=100&page=1&orderby=date&order=asc&modified_after=2025-03-04T10%3A59%3A00Z"
            "&dates_are_gmt=true");
  // A new status adds an event beside the old one; the pending event stays as it was. Order 2
  // keeps its single row although it was read twice.
  EXPECT_EQ(rows(id), "1 order.pending -\n1 order.processing pending_review\n"
                      "2 order.completed pending_review\n");
  // The whole text is compared, so key order and number format count; the account member is
  // removed first. The draft is dated 2025-03-04, the day the order was created, not the day it
  // was paid. Revenue is the total less tax: 121.00 - 21.00 = 100.00.
  EXPECT_EQ(text("SELECT json_remove(suggested_lines_json, '$.account') FROM integration_events "
                 "WHERE integration_id = ?1 AND event_type = 'order.processing'", {id}),
            R"({"date":"2025-03-04","description":"Webshop order 1 — Jan Jansen","lines":[)"
            R"({"account_id":"1100","debit":"121.00","credit":"0","description":"Order 1"},)"
            R"({"account_id":"8000","debit":"0","credit":"100.00","description":"Omzet order 1"},)"
            R"({"account_id":"1600","debit":"0","credit":"21.00","description":"BTW order 1"}],"issues":[],)"
            R"("made_with":{"bank_webshop_account_id":"1100","default_revenue_account_id":"8000",)"
            R"("vat_account_id":"1600"}})");
  EXPECT_EQ(confirm(id, "1", "order.processing"), "121.00|121.00|3");

  // A full page asks for the next one; the short page ends the run.
  json many = json::array();
  // 150 orders at 100 per page give a full page and then one of 50, which ends the run after two
  // requests. Their ids start at 100, clear of orders 1 and 2.
  for (int i = 0; i < 150; ++i) many.push_back(woo_order(100 + i, "on-hold", "2025-03-06T09:00:00"));
  woo.reset();
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", many}});
  auto third = run(id);
  ASSERT_TRUE(third) << third.error().text();
  EXPECT_EQ(third->events_processed, 150u);
  ASSERT_EQ(woo.requests().size(), 2u);
  // The cursor now comes from the second run: 2025-03-05T09:00:00 less a minute. The filter is
  // repeated on page 2, so both pages cut the same list.
  EXPECT_EQ(woo.requests()[1]["query"],
            "per_page=100&page=2&orderby=date&order=asc&modified_after=2025-03-05T08%3A59%3A00Z"
            "&dates_are_gmt=true");
}

// An order of 60.50 of which 10.50 is tax. It has no line items or tax lines, so the split into
// 50.00 and 10.50 has to come from the two totals.
json shopify_order(std::int64_t id, const std::string& status, const std::string& updated) {
  return {{"id", id}, {"name", "#" + std::to_string(1000 + id)}, {"financial_status", status},
          {"created_at", "2025-03-04T10:00:00+01:00"}, {"updated_at", updated},
          {"total_price", "60.50"}, {"total_tax", "10.50"},
          {"customer", {{"first_name", "Piet"}}}};
}

// The same course as the WooCommerce test, for what differs here: times with a zone offset, a
// token header, and pages linked by a token instead of a number.
TEST_F(WebshopProviders, ShopifyOrderPaidSinceTheLastRunBecomesADraft) {
  testing::ProviderStandIn shop("shopify_stand_in.py");
  shop.set_state({{"access_token", "shpat_1"},
                  {"orders", {shopify_order(1, "pending", "2025-03-04T10:00:00+01:00"),
                              shopify_order(2, "paid", "2025-03-04T10:30:00+01:00")}}});
  const std::string base = shop.url() + "/admin/api/2024-07";
  const std::string id = create("shopify", {{"access_token", "shpat_1"}},
                                {{"shop_domain", "winkel.myshopify.com"}, {"mock_base_url", base}});
  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  // The newest update, 10:30:00+01:00, is 09:30:00 in UTC; less the minute of overlap that is
  // 09:29:00Z. Keeping the local time would move the cursor an hour ahead and miss changes.
  EXPECT_EQ(first->new_cursor, "modified:2025-03-04T09:29:00Z");
  EXPECT_EQ(rows(id), "1 order.pending -\n2 order.paid pending_review\n");
  // status=any is sent explicitly, and without a cursor there is no updated_at_min.
  EXPECT_EQ(shop.requests()[0]["query"], "limit=100&status=any");
  EXPECT_EQ(shop.requests()[0]["headers"]["x-shopify-access-token"], "shpat_1");

  auto orders = shop.state()["orders"];
  orders[0]["financial_status"] = "paid";
  // This time is already in UTC, so both notations pass through the provider in one test.
  orders[0]["updated_at"] = "2025-03-05T08:00:00Z";
  shop.reset();
  shop.set_state({{"access_token", "shpat_1"}, {"orders", orders}});
  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  // Order 2 was updated at 09:30 UTC, inside the overlap, but its paid event is already stored and
  // is not counted as processed again.
  EXPECT_EQ(second->events_processed, 1u);
  EXPECT_EQ(shop.requests()[0]["query"],
            "limit=100&status=any&updated_at_min=2025-03-04T09%3A29%3A00Z");
  EXPECT_EQ(rows(id), "1 order.paid pending_review\n1 order.pending -\n2 order.paid pending_review\n");
  // 60.50 debit on the payment account against 50.00 revenue and 10.50 VAT.
  EXPECT_EQ(confirm(id, "1", "order.paid"), "60.50|60.50|3");

  // 250 orders are three pages linked by tokens on the shop's own host; every request still goes
  // to the configured base, and only the token travels.
  json many = json::array();
  // With a limit of 100 these make pages of 100, 100 and 50, hence the three requests expected
  // below.
  for (int i = 0; i < 250; ++i) many.push_back(shopify_order(100 + i, "pending", "2025-03-06T09:00:00Z"));
  shop.reset();
  shop.set_state({{"access_token", "shpat_1"}, {"orders", many}});
  auto third = run(id);
  ASSERT_TRUE(third) << third.error().text();
  EXPECT_EQ(third->events_processed, 250u);
  auto log = shop.requests();
  ASSERT_EQ(log.size(), 3u);
  // Starts at 1 because the first request carries the filters and no token. The requests after it
  // carry the limit and page_info.
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["path"], "/admin/api/2024-07/orders.json");
    EXPECT_TRUE(log[i]["query"].get<std::string>().starts_with("limit=100&page_info=")) << log[i]["query"];
  }
}

// A Shopify order with prices including VAT at two rates: each rate's revenue and VAT apart;
// refunded after its sale was booked, it gets one draft that reverses the sale.
TEST_F(WebshopProviders, ShopifyOrderAtTwoRatesAndItsRefund) {
  // Accounts for the low rate, next to 1600 and 8000 for the high one.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1601', 'BTW laag', 'Balance'), ('A', '8001', 'Omzet laag', 'ProfitLoss')");
  // to_pay_account_id is what sends the VAT of a rate to its own account: 21 to 1600 and 9 to
  // 1601. The revenue account for 9 % comes from the integration's configuration instead.
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
               "('A', '21uit', 'hoog', '21', '1600'), ('A', '9uit', 'laag', '9', '1601')");
  // Prices include VAT. Two items of 24.20 make 48.40 with 8.40 VAT, so 40.00 net; one of 10.90
  // has 0.90 VAT, so 10.00 net. Together that is 59.30 with 9.30 VAT, matching the order's totals.
  json order = {{"id", 7}, {"name", "#1007"}, {"financial_status", "paid"},
                {"created_at", "2026-02-04T10:00:00+01:00"}, {"updated_at", "2026-02-04T10:00:00+01:00"},
                {"total_price", "59.30"}, {"total_tax", "9.30"}, {"taxes_included", true},
                {"line_items", {{{"price", "24.20"}, {"quantity", 2}, {"total_discount", "0.00"},
                                 {"tax_lines", {{{"price", "8.40"}, {"rate", 0.21}}}}},
                                {{"price", "10.90"}, {"quantity", 1},
                                 {"tax_lines", {{{"price", "0.90"}, {"rate", 0.09}}}}}}},
                {"tax_lines", {{{"price", "8.40"}, {"rate", 0.21}}, {{"price", "0.90"}, {"rate", 0.09}}}}};
  testing::ProviderStandIn shop("shopify_stand_in.py");
  shop.set_state({{"access_token", "shpat_1"}, {"orders", {order}}});
  const std::string id = create("shopify", {{"access_token", "shpat_1"}},
                                {{"shop_domain", "winkel.myshopify.com"},
                                 {"mock_base_url", shop.url() + "/admin/api/2024-07"},
                                 {"revenue_9_account_id", "8001"}});
  ASSERT_TRUE(run(id));
  // Flattens a stored draft to "account:debit/credit " per line, in stored order, so one
  // comparison covers accounts, sides, amounts and sequence.
  auto lines = [&](const std::string& event_type) {
    auto s = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                              "integration_id = ?1 AND event_type = ?2", {id, event_type}));
    std::string out;
    for (const auto& l : s["lines"])
      out += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
             l["credit"].get<std::string>() + " ";
    return out;
  };
  // The payment comes first, then revenue and VAT per rate. The credits 40.00 + 8.40 + 10.00 +
  // 0.90 add up to the 59.30 debit.
  EXPECT_EQ(lines("order.paid"), "1100:59.30/0 8000:0/40.00 1600:0/8.40 8001:0/10.00 1601:0/0.90 ");
  // The sale is booked before the refund is read, so the refund's draft can be built without
  // waiting for it.
  EXPECT_EQ(confirm(id, "7", "order.paid"), "59.30|59.30|5");

  order["financial_status"] = "refunded";
  order["updated_at"] = "2026-02-09T12:00:00Z";
  // Gives new orders without the access token; the next run still has to get in with the token set
  // earlier.
  shop.set_state({{"orders", {order}}});
  ASSERT_TRUE(run(id));
  // The sale's lines in the same order with debit and credit exchanged.
  EXPECT_EQ(lines("order.refunded"), "1100:0/59.30 8000:40.00/0 1600:8.40/0 8001:10.00/0 1601:0.90/0 ");
  // This order lists no refunds of its own, so the reversal takes the day of updated_at, not the
  // sale's 2026-02-04.
  EXPECT_EQ(text("SELECT json_extract(suggested_lines_json, '$.date') FROM integration_events "
                 "WHERE integration_id = ?1 AND event_type = 'order.refunded'", {id}),
            "2026-02-09");
  EXPECT_EQ(confirm(id, "7", "order.refunded"), "59.30|59.30|5");
}

// A refund's draft follows its sale: while the sale waits it carries sale_not_booked (an edit
// that drops the issue does not make it confirmable), once the sale is booked it reverses the
// booked lines, and a rejected sale takes its refund's draft with it.
TEST_F(WebshopProviders, ARefundsDraftFollowsItsSale) {
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  const json keys = {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}};
  // Each order goes its own way below: the sale of 1 is booked, that of 2 is rejected, and that of
  // 3 stays waiting while its refund is edited.
  json orders = {woo_order(1, "completed", "2025-03-04T10:00:00"),
                 woo_order(2, "completed", "2025-03-04T10:00:00"),
                 woo_order(3, "completed", "2025-03-04T10:00:00")};
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", orders}});
  const std::string id = create("woocommerce", keys, {{"shop_url", "https://winkel.nl"},
                                                      {"mock_base_url", woo.url() + "/wp-json/wc/v3"}});
  ASSERT_TRUE(run(id));
  // The modification time has to move along with the status; otherwise the orders would fall
  // before the cursor and not be read again.
  for (auto& o : orders) {
    o["status"] = "refunded";
    o["date_modified_gmt"] = "2025-04-02T09:00:00";
  }
  woo.set_state({{"orders", orders}});
  // The refunds are read while all three sales still wait, which is the state the first checks
  // need.
  ASSERT_TRUE(run(id));
  auto draft = [&](const std::string& order, const std::string& type) {
    return text("SELECT id FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 "
                "AND event_type = ?3", {id, order, type});
  };
  // Reads the row anew at each call, so a change made to the refund by confirming or rejecting its
  // sale shows up without another sync.
  auto suggestion = [&](const std::string& order) {
    return json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                            "integration_id = ?1 AND external_id = ?2 AND event_type = "
                            "'order.refunded'", {id, order}));
  };
  // For drafts that must be refused: expects the 400 and answers the issue named in error_params,
  // or "-" if there is none.
  auto confirm_issue = [&](const std::string& draft_id) {
    auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft_id);
    EXPECT_EQ(last_status_, 400) << r.dump();
    return r["error_params"].value("issue", std::string("-"));
  };
  EXPECT_EQ(suggestion("1")["issues"], json::array({"integrations.draft.issue.sale_not_booked"}));
  // The refund is dated the day of the change, although the sale is from 2025-03-04.
  EXPECT_EQ(suggestion("1")["date"], "2025-04-02");
  EXPECT_EQ(confirm_issue(draft("1", "order.refunded")), "integrations.draft.issue.sale_not_booked");

  // Booked: the refund's draft reverses the booked lines and can be confirmed.
  EXPECT_EQ(confirm(id, "1", "order.completed"), "121.00|121.00|3");
  // Confirming the sale has rebuilt the waiting refund, with no sync in between: the issue is gone
  // and the three booked lines are there to reverse.
  EXPECT_EQ(suggestion("1")["issues"], json::array());
  EXPECT_EQ(suggestion("1")["lines"].size(), 3u);
  EXPECT_EQ(confirm(id, "1", "order.refunded"), "121.00|121.00|3");
  EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Debit' THEN CAST(amount AS REAL) "
                 "ELSE -CAST(amount AS REAL) END)) FROM transaction_lines WHERE company_id = 'A' AND "
                 "account_id IN ('1100', '8000', '1600')"),
            "0.00");

  // Rejected: its refund's draft goes with it.
  post("/api/v1/integrations/drafts/reject?company_id=A&id=" + draft("2", "order.completed"));
  EXPECT_EQ(last_status_, 200);
  // Nothing was posted for the refund itself; its status follows from the rejection of the sale.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {draft("2", "order.refunded")}),
            "rejected");
  post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft("2", "order.refunded"));
  // A rejected draft can no longer be confirmed.
  EXPECT_EQ(last_status_, 400);

  // An edit that drops the issue while the sale waits: the draft is stored with the edit and the
  // issue again, as the drafts' answers show it, and is still refused for it.
  json edited = suggestion("3");
  // Emptying the list imitates a user who removes the issue by hand. The changed description shows
  // afterwards whether the rest of the edit was kept.
  edited["issues"] = json::array();
  edited["description"] = "Terugbetaling order 3, met de hand";
  post("/api/v1/integrations/drafts/update?company_id=A&id=" + draft("3", "order.refunded"),
       {{"suggestion", edited}});
  ASSERT_EQ(last_status_, 200);
  // Read through the route a user sees, so the check covers the answer as well as the stored row.
  auto got = server_.get("/api/v1/integrations/drafts/get?company_id=A&id=" +
                             draft("3", "order.refunded"), boek_);
  ASSERT_EQ(got.status, 200) << got.body;
  const json shown = json::parse(got.body)["suggestion"];
  EXPECT_EQ(shown["issues"], json::array({"integrations.draft.issue.sale_not_booked"}));
  EXPECT_EQ(shown["description"], "Terugbetaling order 3, met de hand");
  // The refusal comes from the state of the sale, not from the list of issues the caller sent.
  EXPECT_EQ(confirm_issue(draft("3", "order.refunded")), "integrations.draft.issue.sale_not_booked");
  // The two are the sale and the refund of order 1; orders 2 and 3 have booked nothing.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE company_id = 'A'"), "2");
}

// A partial refund reverses what it paid back: each refund the order lists is a draft of its own
// under the refund's id; one whose lines the answer does not give carries an issue.
TEST_F(WebshopProviders, AShopifyPartialRefundReversesWhatWasRefunded) {
  // The same low-rate accounts and VAT codes as in the previous two-rate test, because the refunds
  // below touch both rates.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1601', 'BTW laag', 'Balance'), ('A', '8001', 'Omzet laag', 'ProfitLoss')");
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
               "('A', '21uit', 'hoog', '21', '1600'), ('A', '9uit', 'laag', '9', '1601')");
  // The same amounts as the two-rate order above: 40.00 net with 8.40 VAT, and 10.00 net with 0.90
  // VAT.
  json order = json::parse(R"({"id": 7, "name": "#1007", "financial_status": "paid",
    "created_at": "2026-02-04T10:00:00+01:00", "updated_at": "2026-02-04T10:00:00+01:00",
    "total_price": "59.30", "total_tax": "9.30", "taxes_included": true,
    "line_items": [{"price": "24.20", "quantity": 2, "tax_lines": [{"price": "8.40", "rate": 0.21}]},
                   {"price": "10.90", "quantity": 1, "tax_lines": [{"price": "0.90", "rate": 0.09}]}],
    "tax_lines": [{"price": "8.40", "rate": 0.21}, {"price": "0.90", "rate": 0.09}]})");
  testing::ProviderStandIn shop("shopify_stand_in.py");
  shop.set_state({{"access_token", "shpat_1"}, {"orders", {order}}});
  const std::string id = create("shopify", {{"access_token", "shpat_1"}},
                                {{"shop_domain", "winkel.myshopify.com"},
                                 {"mock_base_url", shop.url() + "/admin/api/2024-07"},
                                 {"revenue_9_account_id", "8001"}});
  ASSERT_TRUE(run(id));
  // With the sale booked first, the refunds below carry no sale_not_booked, so the issues seen
  // there come from the refunds themselves.
  EXPECT_EQ(confirm(id, "7", "order.paid"), "59.30|59.30|5");

  order["financial_status"] = "partially_refunded";
  order["updated_at"] = "2026-04-09T12:00:00Z";
  // Three cases: 801 pays back exactly its one line, 802 pays 5.00 without lines, and 803 has a
  // line of 24.20 but pays 29.20. Together they pay back 10.90 + 5.00 + 29.20 = 45.10, under the
  // 59.30 paid, so none exceeds the payment.
  order["refunds"] = json::parse(R"([
    {"id": 801, "created_at": "2026-04-08T12:00:00Z",
     "refund_line_items": [{"quantity": 1, "subtotal": 10.90, "total_tax": 0.90,
                            "line_item": {"tax_lines": [{"price": "0.90", "rate": 0.09}]}}],
     "transactions": [{"kind": "refund", "status": "success", "amount": "10.90"}]},
    {"id": 802, "created_at": "2026-04-09T12:00:00Z", "refund_line_items": [],
     "transactions": [{"kind": "refund", "status": "success", "amount": "5.00"}]},
    {"id": 803, "created_at": "2026-04-10T12:00:00Z",
     "refund_line_items": [{"quantity": 1, "subtotal": 24.20, "total_tax": 4.20,
                            "line_item": {"tax_lines": [{"price": "8.40", "rate": 0.21}]}}],
     "transactions": [{"kind": "refund", "status": "success", "amount": "29.20"}]}])");
  shop.set_state({{"orders", {order}}});
  ASSERT_TRUE(run(id));
  // The order's own event for the new status has no draft. The drafts sit under the refunds' ids
  // as order.refund, which keeps two refunds of one order apart.
  EXPECT_EQ(rows(id), "7 order.paid confirmed\n7 order.partially_refunded -\n"
                      "801 order.refund pending_review\n802 order.refund pending_review\n"
                      "803 order.refund pending_review\n");
  // As in the two-rate test, with the date in front and each issue behind the lines after a "!".
  auto lines = [&](const std::string& refund) {
    auto s = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                              "integration_id = ?1 AND external_id = ?2", {id, refund}));
    std::string out = s["date"].get<std::string>() + " ";
    for (const auto& l : s["lines"])
      out += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
             l["credit"].get<std::string>() + " ";
    for (const auto& i : s["issues"]) out += "!" + i.get<std::string>() + " ";
    return out;
  };
  // The subtotal includes VAT here, so 10.90 - 0.90 = 10.00 goes back from revenue. The date is
  // the refund's own, not the order's update on the 9th.
  EXPECT_EQ(lines("801"), "2026-04-08 8001:10.00/0 1601:0.90/0 1100:0/10.90 ");
  // Without lines there is nothing to divide over revenue and VAT, so the draft has just the
  // payment's side and the issue that keeps it from being confirmed.
  EXPECT_EQ(lines("802"), "2026-04-09 1100:0/5.00 !integrations.draft.issue.refund_not_itemised ");
  // Paid back 5.00 more than its lines: the lines it gives, and the issue for the rest.
  EXPECT_EQ(lines("803"), "2026-04-10 8000:20.00/0 1600:4.20/0 1100:0/24.20 "
                          "!integrations.draft.issue.refund_not_itemised ");
  // The issues of 802 and 803 do not hold up 801; each refund is confirmed by itself.
  EXPECT_EQ(confirm(id, "801", "order.refund"), "10.90|10.90|3");
  auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" +
                text("SELECT id FROM integration_events WHERE external_id = '802'"));
  EXPECT_EQ(last_status_, 400);
  // The refusal names the issue, so the caller can tell what still has to be completed.
  EXPECT_EQ(r["error_params"].value("issue", ""), "integrations.draft.issue.refund_not_itemised");
}

// A Shopify order of two items of 50.00 at 21 %, paid on `created`, with the refunds given.
json refunded_order(std::int64_t id, const std::string& status, const std::string& created,
                    int items, json refunds) {
  // Prices exclude VAT here: two items are 100.00 + 21.00 = 121.00 and one is 50.00 + 10.50 =
  // 60.50. Any count other than 2 gets the amounts for one item, so pass 1 or 2.
  const std::string tax = items == 2 ? "21.00" : "10.50";
  return {{"id", id}, {"name", "#" + std::to_string(1100 + id)}, {"financial_status", status},
          {"created_at", created}, {"updated_at", "2026-04-20T09:00:00Z"},
          {"total_price", items == 2 ? "121.00" : "60.50"}, {"total_tax", tax},
          {"line_items", {{{"price", "50.00"}, {"quantity", items},
                           {"tax_lines", {{{"price", tax}, {"rate", 0.21}}}}}}},
          {"tax_lines", {{{"price", tax}, {"rate", 0.21}}}}, {"refunds", refunds},
          {"customer", {{"first_name", "Kees"}}}};
}

// One refund of one item (50.00 and 10.50 VAT) on `day`.
json item_refund(std::int64_t id, const std::string& day) {
  // Subtotal and tax add up to the 60.50 in the transaction, so the refund counts as fully
  // itemised. Changing one of these amounts alone would bring in the refund_not_itemised issue.
  return {{"id", id}, {"created_at", day},
          {"refund_line_items", {{{"quantity", 1}, {"subtotal", 50.00}, {"total_tax", 10.50},
                                  {"line_item", {{"tax_lines", {{{"price", "10.50"}, {"rate", 0.21}}}}}}}}},
          {"transactions", {{{"kind", "refund"}, {"status", "success"}, {"amount", "60.50"}}}}};
}

// A shop's first sync over older orders, one paid, one refunded in part and one refunded in
// whole, all sold in the first quarter and refunded in the second: each sale is drafted dated
// its sale, each refund dated its own day, and each quarter carries its part.
TEST_F(WebshopProviders, AFirstSyncBooksEachSaleAndEachRefundInItsOwnQuarter) {
  server_.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
               "('A', '21uit', 'hoog', '21', '1600')");
  testing::ProviderStandIn shop("shopify_stand_in.py");
  // All three orders are already in their final status when first read. Orders 2 and 3 were never
  // seen as paid, so their sales must be derived from the refunded orders.
  shop.set_state({{"access_token", "shpat_1"},
                  {"orders", {refunded_order(1, "paid", "2026-02-10T10:00:00+01:00", 2, json::array()),
                              refunded_order(2, "partially_refunded", "2026-03-05T10:00:00+01:00", 2,
                                             {item_refund(901, "2026-04-08T12:00:00Z")}),
                              refunded_order(3, "refunded", "2026-03-20T10:00:00+01:00", 1,
                                             {item_refund(902, "2026-04-15T12:00:00Z")})}}});
  const std::string id = create("shopify", {{"access_token", "shpat_1"}},
                                {{"shop_domain", "winkel.myshopify.com"},
                                 {"mock_base_url", shop.url() + "/admin/api/2024-07"}});
  ASSERT_TRUE(run(id));
  // Order 1 is drafted under its own status. For 2 and 3 the status event stays without a draft,
  // and the sale gets an event of its own, order.sale, next to the order.refund of each refund.
  EXPECT_EQ(rows(id), "1 order.paid pending_review\n2 order.partially_refunded -\n"
                      "2 order.sale pending_review\n3 order.refunded -\n3 order.sale pending_review\n"
                      "901 order.refund pending_review\n902 order.refund pending_review\n");
  // The condition on suggested_lines_json picks the drafted one of an order's two events; without
  // it the query would match both order.sale and the status event.
  auto drafted = [&](const std::string& external_id) {
    auto s = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                              "integration_id = ?1 AND external_id = ?2 AND suggested_lines_json "
                              "IS NOT NULL", {id, external_id}));
    std::string out = s["date"].get<std::string>();
    for (const auto& i : s["issues"]) out += " !" + i.get<std::string>();
    return out;
  };
  // The sales keep the day the order was created, in March, though the orders were last updated in
  // April.
  EXPECT_EQ(drafted("2"), "2026-03-05");
  EXPECT_EQ(drafted("3"), "2026-03-20");
  // The sales are drafted in the same run but not yet booked, so both refunds wait for them.
  EXPECT_EQ(drafted("901"), "2026-04-08 !integrations.draft.issue.sale_not_booked");
  EXPECT_EQ(drafted("902"), "2026-04-15 !integrations.draft.issue.sale_not_booked");

  // The sales have to be confirmed before the refunds; in the other order the refunds would be
  // refused.
  EXPECT_EQ(confirm(id, "1", "order.paid"), "121.00|121.00|3");
  EXPECT_EQ(confirm(id, "2", "order.sale"), "121.00|121.00|3");
  EXPECT_EQ(confirm(id, "3", "order.sale"), "60.50|60.50|3");
  // Built again from the booked sales in their confirmations.
  EXPECT_EQ(drafted("901"), "2026-04-08");
  EXPECT_EQ(confirm(id, "901", "order.refund"), "60.50|60.50|3");
  EXPECT_EQ(confirm(id, "902", "order.refund"), "60.50|60.50|3");
  // Revenue and VAT per quarter, credit less debit, as the return's boxes 1a count them.
  auto quarter = [&](const std::string& account, const std::string& from, const std::string& to) {
    // The join is there for the booking's date. Dates are ISO text, so BETWEEN compares them in
    // calendar order with both ends included.
    return text("SELECT printf('%.2f', SUM(CASE l.debit_credit WHEN 'Credit' THEN "
                "CAST(l.amount AS REAL) ELSE -CAST(l.amount AS REAL) END)) FROM transaction_lines l "
                "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
                "WHERE l.company_id = 'A' AND l.account_id = ?1 AND t.date BETWEEN ?2 AND ?3",
                {account, from, to});
  };
  // Sales of 100.00 + 100.00 + 50.00, with nothing taken off for the refunds that came later.
  EXPECT_EQ(quarter("8000", "2026-01-01", "2026-03-31"), "250.00");
  // VAT of 21.00 + 21.00 + 10.50.
  EXPECT_EQ(quarter("1600", "2026-01-01", "2026-03-31"), "52.50");
  // Two refunds of 50.00 net, negative because they stand on the debit side.
  EXPECT_EQ(quarter("8000", "2026-04-01", "2026-06-30"), "-100.00");
  EXPECT_EQ(quarter("1600", "2026-04-01", "2026-06-30"), "-21.00");
}

// An order in its ordinary life, read processing, completed and refunded over three syncs, is
// sold once and paid back once; one whose sale was rejected is not drafted again; a second sale
// draft that an earlier release left beside a booked one is refused and books nothing.
TEST_F(WebshopProviders, AnOrderReadInThreeStatusesBooksOneSaleAndOneReversal) {
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  const json keys = {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}};
  // 601 will be booked and 602 rejected, both while processing; the later statuses then show what
  // each decision leads to.
  json orders = {woo_order(601, "processing", "2025-03-04T10:00:00"),
                 woo_order(602, "processing", "2025-03-04T10:00:00")};
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", orders}});
  const std::string id = create("woocommerce", keys, {{"shop_url", "https://winkel.nl"},
                                                      {"mock_base_url", woo.url() + "/wp-json/wc/v3"}});
  // Moves both orders to a status and syncs. The ASSERT_TRUE inside returns from the lambda alone,
  // so the test goes on after a failed run; it also requires the lambda to return nothing.
  auto again = [&](const std::string& status, const std::string& modified) {
    for (auto& o : orders) {
      o["status"] = status;
      o["date_modified_gmt"] = modified;
    }
    woo.set_state({{"orders", orders}});
    auto r = run(id);
    ASSERT_TRUE(r) << r.error().text();
  };
  // Takes the query from its FROM on, and answers the count as text.
  auto count = [&](const std::string& sql) { return text("SELECT CAST(COUNT(*) AS TEXT) " + sql); };
  ASSERT_TRUE(run(id));
  EXPECT_EQ(confirm(id, "601", "order.processing"), "121.00|121.00|3");
  post("/api/v1/integrations/drafts/reject?company_id=A&id=" +
       text("SELECT id FROM integration_events WHERE external_id = '602'"));
  EXPECT_EQ(last_status_, 200);

  again("completed", "2025-03-10T10:00:00");
  again("refunded", "2025-04-02T09:00:00");
  // Completed adds an event but no draft, since processing already produced the sale. Refunded
  // gives a draft for 601 and none for 602, whose rejected sale left nothing to reverse.
  EXPECT_EQ(rows(id), "601 order.completed -\n601 order.processing confirmed\n"
                      "601 order.refunded pending_review\n602 order.completed -\n"
                      "602 order.processing rejected\n602 order.refunded -\n");
  EXPECT_EQ(confirm(id, "601", "order.refunded"), "121.00|121.00|3");
  // One sale and one reversal; a sale booked again for completed would make it three.
  EXPECT_EQ(count("FROM transactions WHERE company_id = 'A'"), "2");
  // Credit less debit on the revenue account: the 100.00 of the sale is taken back by the
  // reversal.
  EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Credit' THEN CAST(amount AS "
                 "REAL) ELSE -CAST(amount AS REAL) END)) FROM transaction_lines WHERE company_id = "
                 "'A' AND account_id = '8000'"),
            "0.00");

  // The second sale an earlier release drafted for the completed order.
  server_.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, "
               "external_id, event_type, payload_json, processed_at, suggested_lines_json, "
               "match_status) SELECT 'old-second-sale', integration_id, company_id, provider, "
               "external_id, 'order.fulfilled', payload_json, processed_at, suggested_lines_json, "
               "'pending_review' FROM integration_events WHERE external_id = '601' AND event_type "
               "= 'order.processing'");
  // The inserted draft copies the lines of the booked sale under another event type and waits for
  // review, so its content is in order; it is refused because the order has a booked sale.
  auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=old-second-sale");
  EXPECT_EQ(last_status_, 400) << r.dump();
  EXPECT_EQ(r.value("error_key", ""), "error.integrations.config") << r.dump();
  // The parameters must consist of the booked sale's transaction id and nothing else, since the
  // whole object is compared. text() answers a string, so the id is expected as JSON text.
  const json booked_sale = {{"transaction_id", text("SELECT transaction_id FROM integration_events "
                                                    "WHERE external_id = '601' AND event_type = "
                                                    "'order.processing'")}};
  EXPECT_EQ(r["error_params"].dump(), booked_sale.dump());
  EXPECT_EQ(count("FROM transactions WHERE company_id = 'A'"), "2");
  // A refused draft keeps its status, so it can still be rejected.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = 'old-second-sale'"),
            "pending_review");
}

// Refunds that together pay back more than the order paid carry the issue with the amount over;
// an amount past the one bound stops the sync, naming the order or refund, and keeps the cursor.
TEST_F(WebshopProviders, RefundsBeyondTheirOrderAndAmountsPastTheBound) {
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  const json keys = {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}};
  json order = woo_order(7, "processing", "2025-03-04T10:00:00");
  order["total"] = "60.50";
  order["total_tax"] = "10.50";
  // Two refunds of 50.00 on an order of 60.50: the first fits, the second brings the total to
  // 100.00, which is 39.50 too much. The totals are negative, and the refunds come without lines.
  order["refunds"] = {{{"id", 71}, {"total", "-50.00"}}, {{"id", 72}, {"total", "-50.00"}}};
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", {order}}});
  const std::string id = create("woocommerce", keys, {{"shop_url", "https://winkel.nl"},
                                                      {"mock_base_url", woo.url() + "/wp-json/wc/v3"}});
  ASSERT_TRUE(run(id));
  // Looks up by the refund's id alone, which is enough because each refund has one event here.
  auto issues = [&](const std::string& refund) {
    return json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE "
                            "external_id = ?1", {refund}))["issues"];
  };
  // The first refund stays within the payment, so it lacks the issue that its successor gets.
  EXPECT_EQ(issues("71"), json::array({"integrations.draft.issue.refund_not_itemised",
                                       "integrations.draft.issue.sale_not_booked"}));
  // The amount over follows the issue's key after a colon. The arrays are compared whole, so the
  // order of the issues matters too.
  EXPECT_EQ(issues("72"), json::array({"integrations.draft.issue.refund_not_itemised",
                                       "integrations.draft.issue.refund_exceeds_payment:39.50",
                                       "integrations.draft.issue.sale_not_booked"}));
  // The sale booked and the refund's lines completed by hand, it is still refused for what it
  // pays back too much.
  EXPECT_EQ(confirm(id, "7", "order.processing"), "60.50|60.50|3");
  const std::string second = text("SELECT id FROM integration_events WHERE external_id = '72'");
  json completed = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1",
                                    {second}));
  // Booking the sale removed sale_not_booked; the other two do not depend on it and remain.
  EXPECT_EQ(completed["issues"], json::array({"integrations.draft.issue.refund_not_itemised",
                                              "integrations.draft.issue.refund_exceeds_payment:39.50"}));
  // Drops the issue that the completed lines resolve and keeps the one about the amount.
  completed["issues"] = {"integrations.draft.issue.refund_exceeds_payment:39.50"};
  // The lines balance: 41.32 + 8.68 = 50.00, with 8.68 being 21 % of 41.32 rounded to cents. A
  // refusal after this cannot be blamed on missing or unequal lines.
  completed["lines"] = json::parse(R"([
    {"account_id": "8000", "debit": "41.32", "credit": "0", "description": "Terugbetaling"},
    {"account_id": "1600", "debit": "8.68", "credit": "0", "description": "Terugbetaling"},
    {"account_id": "1100", "debit": "0", "credit": "50.00", "description": "Terugbetaling"}])");
  post("/api/v1/integrations/drafts/update?company_id=A&id=" + second, {{"suggestion", completed}});
  ASSERT_EQ(last_status_, 200);
  auto r = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + second);
  EXPECT_EQ(last_status_, 400);
  EXPECT_EQ(r["error_params"].value("issue", ""),
            "integrations.draft.issue.refund_exceeds_payment:39.50") << r.dump();
  // The modification time of 10:00:00 less a minute. This is the position the failing runs below
  // must leave alone.
  const std::string cursor = text("SELECT last_cursor FROM integrations WHERE id = ?1", {id});
  ASSERT_EQ(cursor, "modified:2025-03-04T09:59:00Z");

  testing::ProviderStandIn shop("shopify_stand_in.py");
  const std::string shop_id = create("shopify", {{"access_token", "shpat_1"}},
                                     {{"shop_domain", "winkel.myshopify.com"},
                                      {"mock_base_url", shop.url() + "/admin/api/2024-07"}});
  json past_refund = item_refund(903, "2026-04-08T12:00:00Z");
  // Only the amount paid back is out of range; the refund's lines keep their ordinary 50.00 and
  // 10.50.
  past_refund["transactions"][0]["amount"] = "99999999999999999999.99";
  // One failing sync. stand_in is a reference, so woo and shop must outlive the table; object is
  // the id of the order or refund at fault, and reason keeps its default unless the case gives
  // another.
  struct Case {
    std::string integration;
    testing::ProviderStandIn& stand_in;
    json state;
    std::string error, object, reason = "past_bound";
  };
  json woo_past = woo_order(8, "processing", "2025-03-06T10:00:00");
  // The first cent past the bound: 999999999999.99 plus 0.01.
  woo_past["total"] = "1000000000000.00";
  // A total that is no text amount stops the sync the same way, never booked at 0.
  json woo_unread = woo_order(8, "processing", "2025-03-06T10:00:00");
  // A JSON number where the provider expects text.
  woo_unread["total"] = 121;
  for (Case& c : std::vector<Case>{
           {id, woo, {{"orders", {woo_past}}},
            "WooCommerce order 8: amount 1000000000000.00 is past the bound of 999999999999.99", "8"},
           {id, woo, {{"orders", {woo_unread}}},
            "WooCommerce order 8: total does not read as an amount", "8", "does_not_read"},
           {shop_id, shop,
            {{"access_token", "shpat_1"},
             {"orders", {refunded_order(3, "refunded", "2026-03-20T10:00:00+01:00", 1, {past_refund})}}},
            "Shopify refund 903 of order #1103: amount 99999999999999999999.99 is past the bound of "
            "999999999999.99", "903"}}) {
    // The shop integration has not synced yet, so its cursor is NULL; COALESCE turns that into "-"
    // and makes the comparison after the run possible.
    const std::string before = text("SELECT COALESCE(last_cursor, '-') FROM integrations WHERE id = ?1",
                                    {c.integration});
    c.stand_in.set_state(c.state);
    auto failed = run(c.integration);
    ASSERT_FALSE(failed) << c.error;
    // The detail names the order or refund and the amount in words, while the stored error below
    // holds a key with parameters.
    EXPECT_EQ(failed.error().detail(), c.error);
    // Because the cursor stays where it was, a later run reads the same orders again once the
    // amount is put right.
    EXPECT_EQ(text("SELECT COALESCE(last_cursor, '-') FROM integrations WHERE id = ?1", {c.integration}),
              before);
    // last_sync_error packs the key and its parameters into one text, separated by "|".
    EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_sync_error FROM integrations WHERE id = ?1",
                   {c.integration}),
              "error error.integrations.provider|object=" + c.object + "|reason=" + c.reason);
    // The run stops before storing anything of the failing order or refund: order 3 has no event
    // either, though it was its refund 903 that failed.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE "
                   "integration_id = ?1 AND external_id IN ('8', '3', '903')", {c.integration}),
              "0");
  }
}

// Goes through a table of provider failures, comparing both the key the HTTP route answers and the
// fuller text of the error inside the program.
TEST_F(WebshopProviders, RefusalsAnswerTheirKeys) {
  testing::ProviderStandIn woo("woocommerce_stand_in.py");
  testing::ProviderStandIn shop("shopify_stand_in.py");
  woo.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}});
  shop.set_state({{"access_token", "shpat_1"}});
  // Scripted answers for the base path /broken: a sync asks for /orders and a connection test for
  // /system_status, so each needs its own entry and gets a different status.
  woo.script(json::array({{{"path", "/broken/orders"}, {"status", 500}, {"body", "oops"}},
                          {{"path", "/broken/system_status"}, {"status", 503}, {"body", "down"}}}));
  // The same for the shop, whose paths end in .json and whose connection test asks for /shop.json.
  shop.script(json::array({{{"path", "/broken/orders.json"}, {"status", 500}, {"body", "oops"}},
                           {{"path", "/broken/shop.json"}, {"status", 404}, {"body", "gone"}}}));
  // route is "test" or "sync" and goes into the URL. An empty key means the call must succeed;
  // otherwise text is the exact detail expected.
  struct Case {
    std::string provider;
    json credentials;
    std::string base, route, key, text;
  };
  const json woo_wrong = {{"consumer_key", "ck_1"}, {"consumer_secret", "wrong"}};
  const json woo_right = {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}};
  const std::string w = woo.url(), s = shop.url();
  // A wrong secret gets different keys by route: invalid_credentials for a connection test, and
  // the general provider error with the path and status for a sync.
  for (const Case& c : std::vector<Case>{
           {"woocommerce", woo_right, w + "/wp-json/wc/v3", "test", "", ""},
           {"woocommerce", woo_wrong, w + "/wp-json/wc/v3", "test", "error.integrations.invalid_credentials",
            "WooCommerce wees de consumer key/secret af (401)"},
           {"woocommerce", woo_wrong, w + "/wp-json/wc/v3", "sync", "error.integrations.provider",
            "WooCommerce /orders returned 401 Unauthorized"},
           {"woocommerce", woo_right, w + "/broken", "sync", "error.integrations.provider",
            "WooCommerce /orders returned 500 Internal Server Error"},
           {"woocommerce", woo_right, w + "/broken", "test", "error.integrations.provider",
            "WooCommerce /system_status returned 503 Service Unavailable"},
           {"shopify", {{"access_token", "shpat_1"}}, s + "/a", "test", "", ""},
           {"shopify", {{"access_token", "nope"}}, s + "/a", "test", "error.integrations.invalid_credentials",
            "Shopify wees het access-token af (401)"},
           {"shopify", {{"access_token", "nope"}}, s + "/a", "sync", "error.integrations.provider",
            "Shopify /orders.json returned 401 Unauthorized"},
           {"shopify", {{"access_token", "shpat_1"}}, s + "/broken", "sync", "error.integrations.provider",
            "Shopify /orders.json returned 500 Internal Server Error"},
           {"shopify", {{"access_token", "shpat_1"}}, s + "/broken", "test", "error.integrations.provider",
            "Shopify /shop.json returned 404 Not Found"},
       }) {
    const std::string name = c.provider + " " + c.route + " " + c.base;
    // A new integration for each row, so a cursor or error left by one case does not reach the
    // next.
    const std::string id = create(c.provider, c.credentials, {{"mock_base_url", c.base}});
    auto r = post("/api/v1/integrations/" + c.route + "?company_id=A&id=" + id);
    if (c.key.empty()) {
      EXPECT_EQ(last_status_, 200) << name << r.dump();
      continue;
    }
    // The route answers 400 whatever the provider returned, be it 401, 404, 500 or 503; the key
    // tells the cases apart.
    EXPECT_EQ(last_status_, 400) << name;
    EXPECT_EQ(r.value("error_key", ""), c.key) << name << " " << r.dump();
    if (c.route == "sync") {
      auto again = run(id);
      ASSERT_FALSE(again) << name;
      EXPECT_EQ(again.error().detail(), c.text) << name;
    } else {
      // For a connection test the provider is fetched from the server's own registry and called
      // with a hand-built context, again to reach the detail text.
      const auto provider = server_.state().integrations->providers->get(c.provider);
      json config = {{"mock_base_url", c.base}};
      SyncContext ctx{server_.pool(), id, "A", config, c.credentials, std::nullopt};
      auto t = provider->test_connection(ctx);
      ASSERT_FALSE(t) << name;
      EXPECT_EQ(t.error().detail(), c.text) << name;
    }
  }
  // A shop host that is not the shop's own kind is refused when stored, before anything is sent.
  for (const json& config : {json{{"shop_url", "https://user:pw@winkel.nl"}},
                             json{{"shop_url", "http://winkel.nl"}},
                             json{{"shop_domain", "winkel.nl"}}}) {
    // Posted directly to the creation route with the configuration under test. The counter gives
    // each attempt its own name.
    post("/api/v1/integrations?company_id=A",
         {{"provider", "shopify"}, {"name", "bad" + std::to_string(++n_)},
          {"credentials", json::object()}, {"config", config}});
    EXPECT_EQ(last_status_, 400) << config.dump();
  }
}

}  // namespace
}  // namespace korvanta::integrations
