// What a provider sends that stops a sync, through the sync route and the runner against the
// loopback stand-ins: the user is told the object and the reason, the run history keeps them,
// and no shape of a provider's document makes a reader throw.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "app/testing/provider_routes_fixture.h"
#include "testing/outside_json.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;
using ProviderErrors = testing::ProviderRoutesTest;

json mollie_payment(const std::string& id, const json& amount) {
  return {{"resource", "payment"}, {"id", id}, {"status", "paid"}, {"amount", amount},
          {"description", "Bestelling " + id}, {"createdAt", "2025-03-04T10:00:00+00:00"},
          {"paidAt", "2025-03-05T09:00:00+00:00"}};
}

// An amount past the bound is answered as the object that carries it, and nothing else of the
// provider's answer goes out; an id cannot end its member or add another.
TEST_F(ProviderErrors, TheSyncAnswerAndTheRunNameTheObjectAndTheReason) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  const std::string id =
      create("mollie", {{"api_key", "test_k"}}, {{"mock_base_url", mollie.url() + "/v2"}});
  struct Case {
    std::string object, answered;
  };
  for (const Case& c : std::vector<Case>{{"tr_big", "tr_big"},
                                         {"tr_a&reason=x|y=z", "tr_a%26reason%3Dx%7Cy%3Dz"},
                                         {"tr_100%\n", "tr_100%25%0A"}}) {
    mollie.set_state(
        {{"api_key", "test_k"},
         {"payments",
          {mollie_payment(c.object, {{"value", "1000000000000.00"}, {"currency", "EUR"}})}}});
    const json answer = post("/api/v1/integrations/sync?company_id=A&id=" + id);
    EXPECT_EQ(last_status_, 400) << answer.dump();
    EXPECT_EQ(answer.value("error_key", ""), "error.integrations.provider") << answer.dump();
    EXPECT_EQ(answer["error_params"], (json{{"object", c.answered}, {"reason", "past_bound"}}))
        << answer.dump();
    EXPECT_EQ(answer.dump().find("1000000000000"), std::string::npos) << answer.dump();
    const std::string stored =
        "error.integrations.provider|object=" + c.answered + "|reason=past_bound";
    EXPECT_EQ(text("SELECT last_sync_error FROM integrations WHERE id = ?1", {id}), stored);
    EXPECT_EQ(text("SELECT error FROM integration_runs WHERE integration_id = ?1 ORDER BY "
                   "rowid DESC LIMIT 1",
                   {id}),
              stored);
  }
}

// Whatever shape a provider's document has, reading it throws nothing: a Mollie payment whose
// amounts are lists and a Stripe payout whose arrival lies past the years end their sync with
// an answer, recorded like any other.
TEST_F(ProviderErrors, ADocumentOfAnyShapeEndsTheSyncWithAnAnswer) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  json odd = mollie_payment("tr_odd", json::array({1}));
  odd["settlementAmount"] = json::array({1});
  mollie.set_state({{"api_key", "test_k"}, {"payments", {odd}}});
  const std::string mollie_id =
      create("mollie", {{"api_key", "test_k"}}, {{"mock_base_url", mollie.url() + "/v2"}});
  std::optional<std::expected<SyncResult, IntegrationError>> read;
  EXPECT_NO_THROW(read = run(mollie_id));

  testing::ProviderStandIn stripe("stripe_stand_in.py");
  stripe.set_state({{"secret_key", "sk_test_1"},
                    {"payouts", {{{"id", "po_far"}, {"status", "paid"}, {"amount", 1000},
                                  {"currency", "eur"}, {"statement_descriptor", "FAR"},
                                  {"arrival_date", json::parse("18446744073709551615")}}}}});
  const std::string stripe_id = create("stripe", {{"secret_key", "sk_test_1"}},
                                       {{"mock_base_url", stripe.url() + "/v1"}});
  std::optional<std::expected<SyncResult, IntegrationError>> far;
  ASSERT_NO_THROW(far = run(stripe_id));
  ASSERT_FALSE(*far);
  EXPECT_EQ(far->error().params(), "object=po_far&reason=date_out_of_range");
  EXPECT_EQ(text("SELECT last_sync_error FROM integrations WHERE id = ?1", {stripe_id}),
            "error.integrations.provider|object=po_far|reason=date_out_of_range");
}

// An answer nested past the request bodies' bound is the provider's: the sync stops on the list
// that does not read, named as its object, before anything copies or writes the answer out; a
// copy stored before the bound held reads as unreadable. The server answers the next request.
TEST_F(ProviderErrors, AnAnswerNestedPastTheBoundDoesNotRead) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  mollie.set_state({{"api_key", "test_k"}});
  const std::string id =
      create("mollie", {{"api_key", "test_k"}}, {{"mock_base_url", mollie.url() + "/v2"}});
  // A refund whose metadata is nested 129, 100 000 and 1 000 000 levels in all.
  const std::string refund =
      R"({"resource":"refund","id":"re_deep","status":"refunded","paymentId":"tr_1",)"
      R"("amount":{"value":"1.00","currency":"EUR"},"metadata":)";
  for (std::size_t levels : {129u, 100'000u, 1'000'000u}) {
    SCOPED_TRACE(levels);
    mollie.reset();
    mollie.set_state({{"api_key", "test_k"}});
    const std::string body = R"({"_embedded":{"refunds":[)" + refund +
                             outside_json::nested(levels - 4) + "}]},\"count\":1}";
    mollie.script(json::array({{{"path", "/v2/refunds"}, {"status", 200}, {"body", body}}}));
    const json answer = post("/api/v1/integrations/sync?company_id=A&id=" + id);
    EXPECT_EQ(last_status_, 400) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer.value("error_key", ""), "error.integrations.provider") << answer.dump();
    EXPECT_EQ(answer["error_params"], (json{{"object", "/refunds"}, {"reason", "does_not_read"}}))
        << answer.dump();
    EXPECT_EQ(text("SELECT last_sync_error FROM integrations WHERE id = ?1", {id}),
              "error.integrations.provider|object=/refunds|reason=does_not_read");
    EXPECT_EQ(server_.get("/api/v1/integrations?company_id=A", boek_).status, 200);
  }

  // A payload stored deeper before: the draft reads with no payload, its other members as
  // they are.
  server_.exec(
      "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
      "event_type, payload_json, processed_at, match_status) VALUES ('ev-deep', ?1, 'A', "
      "'mollie', 'tr_deep', 'payment.paid', ?2, '2026-01-01T00:00:00Z', 'pending_review')",
      {id, outside_json::nested(30'000, true)});
  auto draft = server_.get("/api/v1/integrations/drafts/get?company_id=A&id=ev-deep", boek_);
  ASSERT_EQ(draft.status, 200) << draft.body.substr(0, 300);
  const json read = json::parse(draft.body);
  EXPECT_TRUE(read["payload"].is_null()) << draft.body.substr(0, 300);
  EXPECT_EQ(read["external_id"], "tr_deep");
  EXPECT_EQ(server_.get("/api/v1/integrations/drafts?company_id=A", boek_).status, 200);
}

// A run that cannot start, its credentials no longer opening, is recorded as a failed run: the
// integration's status names the error and it waits its interval like any other.
TEST_F(ProviderErrors, ARunThatCannotStartIsRecordedLikeAnyFailedRun) {
  testing::ProviderStandIn mollie("mollie_stand_in.py");
  const std::string id =
      create("mollie", {{"api_key", "test_k"}}, {{"mock_base_url", mollie.url() + "/v2"}});
  server_.exec("UPDATE integrations SET credentials_encrypted = x'00' WHERE id = ?1", {id});
  const json answer = post("/api/v1/integrations/sync?company_id=A&id=" + id);
  EXPECT_NE(last_status_, 200) << answer.dump();
  EXPECT_EQ(text("SELECT last_sync_status || '|' || (last_sync_at IS NOT NULL) FROM integrations "
                 "WHERE id = ?1",
                 {id}),
            "error|1");
  EXPECT_EQ(text("SELECT status || '|' || error FROM integration_runs WHERE integration_id = ?1",
                 {id}),
            "error|" + answer.value("error_key", std::string("?")));
}

}  // namespace
}  // namespace korvanta::integrations
