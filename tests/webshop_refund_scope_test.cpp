// A webshop refund finds its sale wherever the sale check finds it: in any integration of the
// company with the same provider and shop keys (one deleted and made again, or kept beside it),
// and has one reversal across them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

class WebshopRefundScope : public testing::ProviderRoutesTest {
 protected:
  void SetUp() override {
    ProviderRoutesTest::SetUp();
    woo_.set_state({{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}, {"orders", json::array()}});
  }
  // A WooCommerce integration on the one shop's keys, booking into VERK.
  std::string make() {
    return create("woocommerce", {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_1"}},
                  {{"shop_url", "https://winkel.nl"}, {"mock_base_url", woo_.url() + "/wp-json/wc/v3"},
                   {"bank_webshop_account_id", "1100"}, {"default_revenue_account_id", "8000"},
                   {"vat_account_id", "1600"}},
                  false, "VERK");
  }
  // The shop lists these orders (121.00 each) in one status, changed on one day.
  void shop(const std::vector<int>& ids, const std::string& status, const std::string& modified) {
    json orders = json::array();
    for (int id : ids)
      orders.push_back({{"id", id}, {"number", std::to_string(id)}, {"status", status},
                        {"date_created_gmt", "2025-03-04T10:00:00"}, {"date_modified_gmt", modified},
                        {"total", "121.00"}, {"total_tax", "21.00"},
                        {"billing", {{"first_name", "Jan"}, {"last_name", "Jansen"}}}});
    woo_.set_state({{"orders", orders}});
  }
  void sync(const std::string& id) {
    auto r = run(id);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::string draft(const std::string& integration, const std::string& order, const std::string& type) {
    return text("SELECT id FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 "
                "AND event_type = ?3", {integration, order, type});
  }
  json confirm(const std::string& draft_id) {
    return post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft_id);
  }
  json suggestion(const std::string& draft_id) {
    return json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {draft_id}));
  }
  std::string bookings() { return text("SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE company_id = 'A'"); }
  std::string revenue() {
    return text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Credit' THEN CAST(amount AS REAL) "
                "ELSE -CAST(amount AS REAL) END)) FROM transaction_lines WHERE company_id = 'A' AND "
                "account_id = '8000'");
  }

  testing::ProviderStandIn woo_{"woocommerce_stand_in.py"};
};

// The usual mend of a broken integration: deleted and made again with the same keys. The new
// one reads the order refunded and drafts the reversal of the sale booked through the old one.
TEST_F(WebshopRefundScope, AnIntegrationMadeAgainBooksTheRefundOfASaleOfTheOldOne) {
  const std::string a = make();
  shop({601}, "processing", "2025-03-04T10:00:00");
  sync(a);
  confirm(draft(a, "601", "order.processing"));
  ASSERT_EQ(last_status_, 200);
  post("/api/v1/integrations/delete?company_id=A&id=" + a);
  ASSERT_EQ(last_status_, 200);

  const std::string b = make();
  shop({601}, "refunded", "2025-04-02T09:00:00");
  sync(b);
  EXPECT_EQ(rows(b), "601 order.refunded pending_review\n");
  const json reversal = suggestion(draft(b, "601", "order.refunded"));
  EXPECT_EQ(reversal["date"], "2025-04-02");
  EXPECT_EQ(reversal["issues"], json::array());
  ASSERT_EQ(reversal["lines"].size(), 3u);
  EXPECT_EQ(reversal["lines"][1]["account_id"], "8000");
  EXPECT_EQ(reversal["lines"][1]["debit"], "100.00");
  auto booked = confirm(draft(b, "601", "order.refunded"));
  EXPECT_EQ(last_status_, 200) << booked.dump();
  EXPECT_EQ(revenue(), "0.00");

  // Read again: nothing more is drafted or booked.
  shop({601}, "refunded", "2025-04-03T09:00:00");
  sync(b);
  EXPECT_EQ(rows(b), "601 order.refunded confirmed\n");
  EXPECT_EQ(bookings(), "2");
}

// Two integrations of the same shop kept side by side: each refund has one reversal between
// them, drafted by whichever reads it first; the sale in one rules the refunds in the other
// (booked: built from its lines; rejected: rejected with it), and a second reversal beside a
// booked one is refused at confirmation.
TEST_F(WebshopRefundScope, TwoIntegrationsOfOneShopDraftOneReversalPerRefund) {
  const std::string a = make();
  const std::string b = make();
  shop({601, 602, 603}, "processing", "2025-03-04T10:00:00");
  sync(a);
  confirm(draft(a, "601", "order.processing"));
  ASSERT_EQ(last_status_, 200);

  shop({601, 602, 603}, "refunded", "2025-04-02T09:00:00");
  sync(b);
  sync(a);
  EXPECT_EQ(rows(b), "601 order.refunded pending_review\n602 order.refunded pending_review\n"
                     "603 order.refunded pending_review\n");
  EXPECT_EQ(rows(a), "601 order.processing confirmed\n601 order.refunded -\n"
                     "602 order.processing pending_review\n602 order.refunded -\n"
                     "603 order.processing pending_review\n603 order.refunded -\n");
  EXPECT_EQ(suggestion(draft(b, "601", "order.refunded"))["issues"], json::array());
  EXPECT_EQ(suggestion(draft(b, "602", "order.refunded"))["issues"],
            json::array({"integrations.draft.issue.sale_not_booked"}));

  confirm(draft(b, "601", "order.refunded"));
  EXPECT_EQ(last_status_, 200);
  EXPECT_EQ(revenue(), "0.00");

  // The sale rejected in A takes B's refund with it; the sale booked in A makes B's refund
  // confirmable.
  post("/api/v1/integrations/drafts/reject?company_id=A&id=" + draft(a, "602", "order.processing"));
  EXPECT_EQ(last_status_, 200);
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1",
                 {draft(b, "602", "order.refunded")}),
            "rejected");
  confirm(draft(a, "603", "order.processing"));
  ASSERT_EQ(last_status_, 200);
  EXPECT_EQ(suggestion(draft(b, "603", "order.refunded"))["issues"], json::array());
  confirm(draft(b, "603", "order.refunded"));
  EXPECT_EQ(last_status_, 200);
  EXPECT_EQ(bookings(), "4");

  // A reversal that an earlier release drafted in A beside the one booked through B.
  server_.exec("UPDATE integration_events SET suggested_lines_json = (SELECT suggested_lines_json "
               "FROM integration_events WHERE integration_id = '" + b + "' AND external_id = '601' "
               "AND event_type = 'order.refunded'), match_status = 'pending_review' WHERE "
               "integration_id = '" + a + "' AND external_id = '601' AND event_type = 'order.refunded'");
  auto refused = confirm(draft(a, "601", "order.refunded"));
  EXPECT_EQ(last_status_, 400) << refused.dump();
  EXPECT_EQ(refused.value("error_key", ""), "error.integrations.config");
  EXPECT_EQ(refused["error_params"].value("transaction_id", ""),
            text("SELECT transaction_id FROM integration_events WHERE id = ?1",
                 {draft(b, "601", "order.refunded")}));
  EXPECT_EQ(bookings(), "4");
  EXPECT_EQ(revenue(), "0.00");
}

}  // namespace
}  // namespace korvanta::integrations
