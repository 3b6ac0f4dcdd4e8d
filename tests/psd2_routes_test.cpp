// The bank-data providers (Tink, Yapily): the consent start and the public callback over HTTP,
// the syncs into the bank inbox against their loopback stand-ins, and the transaction readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "core/date.h"
#include "integrations/context.h"
#include "integrations/psd2/consents.h"
#include "integrations/psd2/tink.h"
#include "integrations/psd2/yapily.h"
#include "integrations/sync.h"
#include "testing/log_capture.h"
#include "testing/provider_stand_in.h"
#include "testing/write_lock.h"

namespace korvanta::integrations {
namespace {


using json = nlohmann::ordered_json;

constexpr const char* kRedirect = "https://boeken.example.nl/api/v1/integrations/psd2/callback";

json tink_item(const std::string& id, const std::string& unscaled, json extra = json::object()) {
  json t = {{"id", id},
            {"amount", {{"value", {{"unscaledValue", unscaled}, {"scale", "2"}}},
                        {"currencyCode", "EUR"}}},
            {"descriptions", {{"display", "Omschrijving " + id}}},
            {"dates", {{"booked", "2026-03-04"}}}};
  for (auto& [k, v] : extra.items()) t[k] = v;
  return t;
}

class Psd2 : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
  }
  json post(const std::string& target, const json& body) {
    auto r = server_.request("POST", target, boek_, body.dump());
    last_status_ = r.status;
    return json::parse(r.body, nullptr, false);
  }
  std::string create(const std::string& provider, const json& credentials, const json& config) {
    auto r = post("/api/v1/integrations?company_id=A",
                  {{"provider", provider}, {"name", provider + std::to_string(++n_)},
                   {"credentials", credentials}, {"config", config}, {"sandbox", true}});
    EXPECT_EQ(last_status_, 200) << r.dump();
    return r.value("id", "");
  }
  json start(const std::string& id, const std::string& bank) {
    return post("/api/v1/integrations/psd2/start-consent?company_id=A",
                {{"company_id", "A"}, {"id", id}, {"bank_id", bank}});
  }
  // The browser's return: no session, only the provider's query.
  std::string callback(const std::string& query) {
    auto r = server_.get("/api/v1/integrations/psd2/callback?" + query);
    EXPECT_EQ(r.status, 303) << r.body;
    return r.get("location");
  }
  std::string state_of(const std::string& consent_id) {
    return text("SELECT state FROM psd2_consents WHERE id = ?1", {consent_id});
  }
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    return row && !row->is_null(0) ? row->text(0).value_or("?") : "<null>";
  }
  std::string lines() {
    auto all = server_.pool().fetch_all(
        "SELECT dedup_hash || ' ' || statement_date || ' ' || amount || ' ' || debit_credit || ' ' "
        "|| description || ' ' || COALESCE(counterparty_name, '-') || ' ' || bank_account_iban "
        "|| ' ' || status FROM bank_staging_lines WHERE company_id = 'A' ORDER BY id");
    std::string out;
    for (const auto& r : *all) out += r.text(0).value() + "\n";
    return out;
  }
  std::expected<SyncResult, IntegrationError> run(const std::string& id) {
    return sync::run_sync(*server_.state().integrations, id, "A", "manual");
  }
  std::string consent_active_for(const std::string& id) {
    auto c = psd2::active_consent(server_.pool(), "A", id);
    if (!c || !*c) return "<none>";
    return (*c)->credential.value_or("<no credential>") + " @" + (*c)->bank_id;
  }

  korvanta::testing::TestServer server_;
  korvanta::testing::Caller boek_;
  int last_status_ = 0;
  int n_ = 0;
};

// Start, the browser's return with the code, the sync of three pages, and a second sync that
// finds every line staged already.
TEST_F(Psd2, TinkConsentThenSyncStagesEachTransactionOnce) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                  {"codes", {{"code-1", "tok-1"}}}, {"page_size", 2},
                  {"transactions",
                   {{"NL01BANK0123456789",
                     {tink_item("t1", "-1250", {{"counterparties", {{"payee", {{"name", "Verhuurder"}}},
                                                                    {"payer", {{"name", "Wij"}}}}}}),
                      tink_item("t2", "10000", {{"counterparties", {{"payer", {{"name", "Klant"}}}}}}),
                      tink_item("t3", "0"),
                      json{{"id", 7}, {"amount", {{"value", {{"unscaledValue", "5"}}}}}},
                      tink_item("t4", "+123456", {{"amount", {{"value", {{"unscaledValue", "123456"}, {"scale", "3"}}}}}})}}}}});
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});

  auto started = start(id, "NL01BANK0123456789");
  ASSERT_EQ(last_status_, 200) << started.dump();
  const std::string consent = started["consent_id"];
  EXPECT_TRUE(std::regex_match(consent, std::regex("psd2_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const std::string state = state_of(consent);
  EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(started["authorize_url"],
            tink.url() + "/authorize/?client_id=cid&redirect_uri=https%3A%2F%2Fboeken.example.nl%2Fapi%2Fv1%2Fintegrations%2Fpsd2%2Fcallback&market=NL&state=" +
                state + "&scope=accounts:read,transactions:read");

  EXPECT_EQ(callback("state=" + state + "&code=code-1"),
            "/integraties.html?psd2=integrations.psd2.consent_active");
  auto exchange = tink.requests()[0];
  EXPECT_EQ(exchange["path"], "/api/v1/oauth/token");
  EXPECT_EQ(exchange["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The token is stored sealed, and reads back as itself; the consent runs 90 days.
  const std::string stored = text("SELECT external_consent_id FROM psd2_consents WHERE id = ?1", {consent});
  EXPECT_EQ(stored.find("tok-1"), std::string::npos);
  EXPECT_EQ(consent_active_for(id), "tok-1 @NL01BANK0123456789");
  auto updated = core::parse_rfc3339(text("SELECT updated_at FROM psd2_consents WHERE id = ?1", {consent}));
  auto expires = core::parse_rfc3339(text("SELECT expires_at FROM psd2_consents WHERE id = ?1", {consent}));
  ASSERT_TRUE(updated && expires);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*expires - *updated).count(), 7'776'000);

  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->events_processed, 4u);
  EXPECT_EQ(first->events_skipped, 0u);
  EXPECT_FALSE(first->new_cursor);
  EXPECT_EQ(lines(),
            "psd2:tink:t1 2026-03-04 12.5 Debit Omschrijving t1 Verhuurder NL01BANK0123456789 unbooked\n"
            "psd2:tink:t2 2026-03-04 100 Credit Omschrijving t2 Klant NL01BANK0123456789 unbooked\n"
            "psd2:tink:t3 2026-03-04 0 Credit Omschrijving t3 - NL01BANK0123456789 unbooked\n"
            "psd2:tink:t4 2026-03-04 123.456 Credit Omschrijving t4 - NL01BANK0123456789 unbooked\n");
  json pages = json::array();
  for (const auto& r : tink.requests())
    if (r["path"] == "/data/v2/transactions") pages.push_back(r["query"]);
  EXPECT_EQ(pages, (json{"accountIdIn=NL01BANK0123456789&pageSize=100",
                         "accountIdIn=NL01BANK0123456789&pageSize=100&pageToken=2",
                         "accountIdIn=NL01BANK0123456789&pageSize=100&pageToken=4"}));
  EXPECT_EQ(tink.requests().back()["headers"]["authorization"], "Bearer tok-1");

  auto second = run(id);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->events_processed, 0u);
  EXPECT_EQ(second->events_skipped, 4u);
}

// A page that holds no readable transaction still names the next one: the sync follows it, so
// the transaction on the page behind is staged.
TEST_F(Psd2, PagingFollowsTheTokenPastAPageWithoutReadableTransactions) {
  const json first_pages[] = {json::array(),
                              json::array({json{{"id", 7}}, json{{"description", "geen bedrag"}}})};
  int n = 0;
  for (const auto& held : first_pages) {
    SCOPED_TRACE(held.dump());
    const std::string account = "NL0" + std::to_string(++n) + "BANK";
    const std::string code = "code-" + std::to_string(n);
    testing::ProviderStandIn tink("tink_stand_in.py");
    tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                    {"codes", {{code, "tok"}}},
                    {"transactions", {{account, {tink_item("skipped" + code, "1"),
                                                 tink_item("p2-" + code, "4235")}}}}});
    tink.script({{{"path", "/data/v2/transactions"}, {"times", 1},
                  {"body", {{"transactions", held}, {"nextPageToken", "1"}}}}});
    const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                  {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
    const std::string consent = start(id, account)["consent_id"];
    callback("state=" + state_of(consent) + "&code=" + code);
    auto r = run(id);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->events_processed, 1u);
    EXPECT_EQ(text("SELECT amount || ' ' || debit_credit FROM bank_staging_lines "
                   "WHERE dedup_hash = ?1", {"psd2:tink:p2-" + code}),
              "42.35 Credit");
  }
}

// A line whose date does not read is not staged: the run stages the lines that read and names
// each one it left out in its answer, its run history and the log. An amount past the one bound
// on amounts stops the run with a provider error naming the transaction.
TEST_F(Psd2, ALineWhoseDateDoesNotReadIsLeftOutAndNamed) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  json transactions = {tink_item("t1", "100"),
                       tink_item("t2", "200", {{"dates", {{"booked", "datum?"}}}}),
                       tink_item("t3", "300", {{"dates", json::object()}}),
                       tink_item("t4", "400", {{"dates", {{"booked", "2026-02-30"}}}})};
  tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                  {"codes", {{"code-1", "tok-1"}}},
                  {"transactions", {{"NL01BANK", transactions}}}});
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
  callback("state=" + state_of(start(id, "NL01BANK")["consent_id"]) + "&code=code-1");

  korvanta::testing::LogCapture log("integrations", spdlog::level::warn);
  const json skipped = json::parse(R"([
      {"provider_id": "t2", "reason": "date does not read: \"datum?\""},
      {"provider_id": "t3", "reason": "date does not read: \"\""},
      {"provider_id": "t4", "reason": "date does not read: \"2026-02-30\""}])");
  auto answer = post("/api/v1/integrations/sync?company_id=A&id=" + id, json::object());
  ASSERT_EQ(last_status_, 200) << answer.dump();
  EXPECT_EQ(answer["events_processed"], 1);
  EXPECT_EQ(answer["lines_skipped"], skipped);
  EXPECT_EQ(lines(), "psd2:tink:t1 2026-03-04 1 Credit Omschrijving t1 - NL01BANK unbooked\n");
  auto history = json::parse(
      server_.request("GET", "/api/v1/integrations/runs?company_id=A&id=" + id, boek_).body);
  ASSERT_EQ(history["items"].size(), 1u) << history.dump();
  EXPECT_EQ(history["items"][0]["lines_skipped"], skipped);
  std::string logged;
  for (const auto& e : log.events()) logged += e.text + "\n";
  for (const char* line : {"line t2 left out", "line t3 left out", "line t4 left out"})
    EXPECT_NE(logged.find(line), std::string::npos) << logged;

  transactions.push_back(tink_item("t5", "100000000000000000"));
  tink.set_state({{"transactions", {{"NL01BANK", transactions}}}});
  auto refused = run(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().i18n_key(), "error.integrations.provider");
  EXPECT_NE(refused.error().text().find("tink transaction t5"), std::string::npos)
      << refused.error().text();
  EXPECT_EQ(lines(), "psd2:tink:t1 2026-03-04 1 Credit Omschrijving t1 - NL01BANK unbooked\n");
}

// Yapily: the account authorisation request at start (its id stored sealed), the consent token
// from the callback stored sealed, amounts with more digits than a double holds read exactly.
TEST_F(Psd2, YapilyConsentThenSyncReadsAmountsExactly) {
  testing::ProviderStandIn yapily("yapily_stand_in.py");
  yapily.set_state({{"application_id", "app"}, {"application_secret", "s3cret"},
                    {"consents", {"consent-token-1"}}, {"page_size", 2},
                    {"transactions",
                     {{"acc-9",
                       {{{"id", "y1"}, {"rawAmount", "-12.345678901234567891"}, {"description", "Huur"},
                         {"date", "2026-03-01"}, {"payeeDetails", {{"name", "Verhuurder"}}}},
                        {{"id", "y2"}, {"transactionAmount", {{"amount", "1.00"}}}, {"rawAmount", "250.10"},
                         {"description", nullptr}, {"reference", "REF"}, {"bookingDateTime", "2026-03-02T10:00:00Z"},
                         {"payerDetails", {{"name", "Klant"}}}},
                        {{"id", "y3"}, {"reference", "geen bedrag"}, {"date", "2026-03-03"}},
                        {{"id", "y4"}, {"amount", "7.50"}, {"reference", "tekst"}, {"date", "2026-03-04"}}}}}}});
  const std::string id = create("yapily", {{"application_id", "app"}, {"application_secret", "s3cret"}},
                                {{"mock_base_url", yapily.url()}, {"redirect_uri", kRedirect}});
  auto started = start(id, "acc-9");
  ASSERT_EQ(last_status_, 200) << started.dump();
  auto ask = yapily.requests()[0];
  EXPECT_EQ(ask["path"], "/account-auth-requests");
  auto asked = json::parse(ask["body"].get<std::string>());
  EXPECT_EQ(asked["institutionId"], "acc-9");
  EXPECT_EQ(asked["callback"], kRedirect);
  EXPECT_TRUE(asked["applicationUserId"].get<std::string>().starts_with("korvanta-"));
  const std::string url = started["authorize_url"];
  const std::string request_id = url.substr(url.find("request=") + 8);
  const std::string consent = started["consent_id"];
  const std::string pending = text("SELECT external_consent_id FROM psd2_consents WHERE id = ?1", {consent});
  EXPECT_NE(pending, "<null>");
  EXPECT_EQ(pending.find(request_id), std::string::npos);

  EXPECT_EQ(callback("state=" + state_of(consent) + "&code=consent-token-1"),
            "/integraties.html?psd2=integrations.psd2.consent_active");
  EXPECT_EQ(text("SELECT CAST(instr(external_consent_id, 'consent-token-1') AS TEXT) FROM psd2_consents WHERE id = ?1", {consent}), "0");
  EXPECT_EQ(consent_active_for(id), "consent-token-1 @acc-9");

  auto first = run(id);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->events_processed, 3u);
  EXPECT_EQ(first->lines_skipped,
            (std::vector<SkippedLine>{{"y3", "no amount: line dated \"2026-03-03\""}}));
  EXPECT_EQ(lines(),
            "psd2:yapily:y1 2026-03-01 12.345678901234567891 Debit Huur Verhuurder acc-9 unbooked\n"
            "psd2:yapily:y2 2026-03-02 250.1 Credit  Klant acc-9 unbooked\n"
            "psd2:yapily:y4 2026-03-04 7.5 Credit tekst - acc-9 unbooked\n");
  auto log = yapily.requests();
  EXPECT_EQ(log.back()["query"], "limit=100&cursor=2");
  EXPECT_EQ(log.back()["headers"]["consent"], "consent-token-1");
  EXPECT_EQ(log.back()["headers"]["authorization"], "Basic YXBwOnMzY3JldA==");
  auto again = run(id);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->events_skipped, 3u);
}

// A consent stored in the clear before tokens were sealed is still used as it stands.
TEST_F(Psd2, YapilyClearTextConsentOfBeforeIsStillUsed) {
  testing::ProviderStandIn yapily("yapily_stand_in.py");
  yapily.set_state({{"application_id", "app"}, {"application_secret", "s3cret"},
                    {"consents", {"legacy-token"}},
                    {"transactions", {{"acc-1", {{{"id", "z1"}, {"amount", 4}, {"date", "2026-01-05"}}}}}}});
  const std::string id = create("yapily", {{"application_id", "app"}, {"application_secret", "s3cret"}},
                                {{"mock_base_url", yapily.url()}, {"redirect_uri", kRedirect}});
  server_.exec("INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, "
               "external_consent_id, state, status, expires_at, created_at, updated_at) VALUES "
               "('psd2_old', 'A', ?1, 'yapily', 'acc-1', 'legacy-token', 'x', 'active', "
               "'2999-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')",
               {id});
  auto r = run(id);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->events_processed, 1u);
  EXPECT_EQ(lines(), "psd2:yapily:z1 2026-01-05 4 Credit  - acc-1 unbooked\n");
}

// A second consent for the same bank replaces the first; a state works once; a consent past its
// expiry is closed and not sent.
TEST_F(Psd2, RenewalOneUseStateAndExpiry) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                  {"codes", {{"c1", "tok-1"}, {"c2", "tok-2"}}}});
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
  const std::string first = start(id, "bank-1")["consent_id"];
  const std::string second = start(id, "bank-1")["consent_id"];
  EXPECT_NE(state_of(first), state_of(second));
  EXPECT_EQ(callback("state=" + state_of(first) + "&code=c1"),
            "/integraties.html?psd2=integrations.psd2.consent_active");
  EXPECT_EQ(callback("state=" + state_of(second) + "&code=c2"),
            "/integraties.html?psd2=integrations.psd2.consent_active");
  EXPECT_EQ(text("SELECT group_concat(status, ',') FROM (SELECT status FROM psd2_consents "
                 "WHERE integration_id = ?1 ORDER BY created_at, id = ?2)", {id, second}),
            "revoked,active");
  EXPECT_EQ(consent_active_for(id), "tok-2 @bank-1");

  // The same state again: nothing changes.
  EXPECT_EQ(callback("state=" + state_of(second) + "&code=c2"),
            "/integraties.html?psd2=error.psd2.unknown_state");
  EXPECT_EQ(text("SELECT status || COALESCE(error, '') FROM psd2_consents WHERE id = ?1", {second}), "active");

  server_.exec("UPDATE psd2_consents SET expires_at = '2020-01-01T00:00:00+00:00' WHERE id = ?1",
               {second});
  tink.reset();
  auto r = run(id);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->note, "integrations.psd2.no_active_consent");
  EXPECT_EQ(text("SELECT status FROM psd2_consents WHERE id = ?1", {second}), "expired");
  EXPECT_TRUE(tink.requests().empty());
}

// Every way the browser can come back, as the Location it is sent to and what the consent
// became.
TEST_F(Psd2, CallbackOutcomes) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                  {"codes", {{"c1", "tok-1"}}}});
  tink.script({{{"path", "/api/v1/oauth/token"}, {"status", 500}, {"body", "down"}, {"times", 1}}});
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
  server_.exec("INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, "
               "state, status, created_at, updated_at) VALUES ('psd2_other', 'A', ?1, 'mollie', "
               "'b', 'otherstate', 'pending', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')",
               {id});
  const std::string long_error(300, 'e');
  struct Case {
    std::string query;  // "{state}" is the new consent's state
    std::string location;
    std::string consent;  // status and error afterwards; "" for a consent not found
  };
  const std::vector<Case> cases = {
      {"state={state}&code=c1&error=access_denied", "error.psd2.consent_failed", "failed access_denied"},
      {"state={state}&error=" + long_error, "error.psd2.consent_failed", "failed " + long_error.substr(0, 200)},
      {"state={state}&code=", "error.psd2.no_code", "failed no_code_in_callback"},
      {"state={state}", "error.psd2.no_code", "failed no_code_in_callback"},
      {"state=nosuchstate&code=c1", "error.psd2.unknown_state", ""},
      {"state=otherstate&code=c1", "error.psd2.unknown_provider", ""},
      {"state={state}&code=c1&extra=ignored", "error.psd2.token_exchange_failed", "failed token_exchange_failed"},
  };
  for (const auto& c : cases) {
    const std::string consent = start(id, "bank-1")["consent_id"];
    std::string query = c.query;
    if (auto at = query.find("{state}"); at != std::string::npos)
      query.replace(at, 7, state_of(consent));
    EXPECT_EQ(callback(query), "/integraties.html?psd2=" + c.location) << c.query;
    if (!c.consent.empty()) {
      EXPECT_EQ(text("SELECT status || ' ' || COALESCE(error, '') FROM psd2_consents WHERE id = ?1",
                     {consent}), c.consent) << c.query;
    }
  }
  EXPECT_EQ(text("SELECT status || ' ' || error FROM psd2_consents WHERE id = 'psd2_other'"),
            "failed unknown_psd2_provider");
  // Without a state the query itself is refused.
  auto r = server_.get("/api/v1/integrations/psd2/callback?code=c1");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("Failed to deserialize query string: "), std::string::npos) << r.body;
}

// A consent that the callback cannot mark failed (another writer holds the database) stays
// pending, and the log names it; the browser goes back with the failure's key all the same.
TEST_F(Psd2, AConsentThatCannotBeMarkedFailedIsLoggedWithItsId) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
  const std::string consent = start(id, "bank-1")["consent_id"];
  ASSERT_FALSE(consent.empty());
  korvanta::testing::LogCapture log("integrations", spdlog::level::err);
  server_.set_request_wait(std::chrono::seconds(30));
  {
    testing::WriteLockHolder lock(server_.pool().path(), std::chrono::seconds(40));
    EXPECT_EQ(callback("state=" + state_of(consent) + "&error=access_denied"),
              "/integraties.html?psd2=error.psd2.consent_failed");
  }
  EXPECT_EQ(text("SELECT status FROM psd2_consents WHERE id = ?1", {consent}), "pending");
  std::vector<std::string> lines;
  for (const auto& e : log.events()) lines.push_back(e.text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("PSD2 consent " + consent + " not marked failed: "))
      << lines[0];
}

// A start is refused before any row for a provider that is no aggregator or a configuration
// without its return address; a Tink start without its secret leaves its pending row.
TEST_F(Psd2, StartRefusals) {
  const std::string mollie = create("mollie", {{"api_key", "test_x"}}, json::object());
  const std::string bare = create("tink", {{"client_id", "cid"}, {"client_secret", "s"}}, json::object());
  const std::string no_secret = create("tink", {{"client_id", "cid"}}, {{"redirect_uri", kRedirect}});
  struct Case {
    std::string id;
    std::string key;
    std::string rows;
  };
  for (const auto& c : std::vector<Case>{{mollie, "error.integrations.config", "0"},
                                         {bare, "error.integrations.config", "0"},
                                         {no_secret, "error.integrations.invalid_credentials", "1"}}) {
    auto r = start(c.id, "bank-1");
    EXPECT_NE(last_status_, 200);
    EXPECT_NE(r.dump().find(c.key), std::string::npos) << r.dump();
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM psd2_consents WHERE integration_id = ?1", {c.id}), c.rows);
  }
  auto anonymous = server_.request("POST", "/api/v1/integrations/psd2/start-consent", {},
                                   json{{"id", bare}, {"bank_id", "b"}}.dump());
  EXPECT_EQ(anonymous.status, 401);
}

// The connection test: Yapily asks the service with its application credentials, Tink only
// checks that both of its own are there.
TEST_F(Psd2, ConnectionTests) {
  testing::ProviderStandIn yapily("yapily_stand_in.py");
  yapily.set_state({{"application_id", "app"}, {"application_secret", "s3cret"}});
  yapily.script({{{"path", "/me"}, {"status", 503}, {"body", std::string(300, 'x')}, {"times", 1}}});
  const json mock = {{"mock_base_url", yapily.url()}, {"redirect_uri", kRedirect}};
  struct Case {
    std::string id;
    std::string answer;  // "ok", or the error key
  };
  const std::vector<Case> cases = {
      {create("yapily", {{"application_id", "app"}, {"application_secret", "s3cret"}}, mock), "error.integrations.provider"},
      {create("yapily", {{"application_id", "app"}, {"application_secret", "s3cret"}}, mock), "ok"},
      {create("yapily", {{"application_id", "app"}, {"application_secret", "fout"}}, mock), "error.integrations.invalid_credentials"},
      {create("yapily", {{"application_id", "app"}}, mock), "error.integrations.invalid_credentials"},
      {create("tink", {{"client_id", "cid"}, {"client_secret", "s"}}, json::object()), "ok"},
      {create("tink", {{"client_secret", "s"}}, json::object()), "error.integrations.invalid_credentials"},
  };
  for (const auto& c : cases) {
    auto r = post("/api/v1/integrations/test?company_id=A&id=" + c.id, json::object());
    if (c.answer == "ok")
      EXPECT_EQ(r, (json{{"status", "ok"}}));
    else
      EXPECT_NE(r.dump().find(c.answer), std::string::npos) << r.dump();
  }
  // The first two asked the service, the third was refused there, the fourth never asked.
  EXPECT_EQ(yapily.requests().size(), 3u);
}

// An amount sent that does not read stops the run with a provider error naming the line (by
// its id, else its place in the run) as one that does not read, and nothing of its page is
// staged: never read as 0 or dropped.
TEST_F(Psd2, AnAmountThatDoesNotReadStopsTheRunNamingItsLine) {
  struct Case {
    std::string provider;
    json lines;  // the account's transactions, as the stand-in holds them
    std::string object;
  };
  json no_id = tink_item("", "18446744073709551616");
  no_id.erase("id");
  const std::vector<Case> cases = {
      {"tink", {tink_item("t1", "100"), tink_item("t2", "18446744073709551616")}, "t2"},
      {"tink", {tink_item("t1", "100"), no_id}, "#2"},
      {"tink", {tink_item("t1", "100", {{"amount", {{"value", {{"unscaledValue", "1"}, {"scale", "x"}}}}}})}, "t1"},
      {"yapily", {{{"id", "y1"}, {"rawAmount", "1e300"}, {"date", "2026-03-01"}}}, "y1"},
      {"yapily", {{{"id", "y1"}, {"transactionAmount", {{"amount", "3.00"}}}, {"date", "2026-03-01"}}}, "y1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.dump());
    const std::string account = "NL0" + std::to_string(++n) + "BANK";
    testing::ProviderStandIn stand_in(c.provider + "_stand_in.py");
    const bool tink = c.provider == "tink";
    const json keys = tink ? json{{"client_id", "cid"}, {"client_secret", "geheim"}}
                           : json{{"application_id", "app"}, {"application_secret", "s3cret"}};
    json state = keys;
    state["redirect_uri"] = kRedirect;
    state[tink ? "codes" : "consents"] = tink ? json{{"code", "tok"}} : json{"code"};
    state["transactions"] = {{account, c.lines}};
    stand_in.set_state(state);
    const std::string id = create(c.provider, keys, {{"mock_base_url", stand_in.url()}, {"redirect_uri", kRedirect}});
    callback("state=" + state_of(start(id, account)["consent_id"]) + "&code=code");
    auto r = run(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().i18n_key(), "error.integrations.provider");
    EXPECT_EQ(r.error().params(), "object=" + c.object + "&reason=does_not_read");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM bank_staging_lines WHERE bank_account_iban = ?1",
                   {account}),
              "0");
  }
}

// Bank-data dates are staged as "YYYY-MM-DD" only: a date written so, or a date-time's written
// date (a leap second included); every other text is left out and named.
TEST(BankDataDate, OnlyADateOrAnRfc3339DateTimeReads) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-03-04", "2026-03-04"},
      {"2016-12-31T23:59:60Z", "2016-12-31"},
      {"2026-03-04T23:30:00-02:00", "2026-03-04"},  // its written date, not its UTC date
      {"2026-03-04t10:00:00.125z", "2026-03-04"},
      {"2026-03-04 10:00:00+01:00", "2026-03-04"},
      {" 2026-3-4", ""},
      {"+2026-03-05", ""},
      {"2026-\u00a03-06", ""},
      {"2026-3-04", ""},
      {"2026-02-30", ""},
      {"2026-03-04T10:00:00", ""},  // a time without its offset
      {"2026-03-04T24:00:00Z", ""},
      {"2026-03-04T10:00:61Z", ""},
      {"2026-03-04T10:00:00.Z", ""},
      {"2026-03-04Z", ""},
      {"", ""},
  };
  for (const auto& [text, staged] : cases)
    EXPECT_EQ(psd2::booking_date(text).value_or(""), staged) << text;
}

// Lines left out are all named or counted: one without an id by its place in the run, its
// reason naming its date; past the first 100 named, the rest counted in the answer and history.
TEST_F(Psd2, LinesLeftOutAreNamedUpToAHundredAndTheRestCounted) {
  testing::ProviderStandIn tink("tink_stand_in.py");
  json no_id = tink_item("", "500", {{"dates", {{"booked", "2026-03-05"}}}});
  no_id.erase("id");
  json transactions = {tink_item("t1", "100", {{"dates", {{"booked", "2026-03-04T10:00:00+01:00"}}}}),
                       no_id};
  for (int i = 0; i < 103; ++i)
    transactions.push_back(tink_item("bad" + std::to_string(i), "100", {{"dates", {{"booked", "+2026-03-05"}}}}));
  tink.set_state({{"client_id", "cid"}, {"client_secret", "geheim"}, {"redirect_uri", kRedirect},
                  {"codes", {{"code-1", "tok-1"}}}, {"page_size", 50},
                  {"transactions", {{"NL01BANK", transactions}}}});
  const std::string id = create("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
                                {{"mock_base_url", tink.url()}, {"redirect_uri", kRedirect}});
  callback("state=" + state_of(start(id, "NL01BANK")["consent_id"]) + "&code=code-1");

  auto answer = post("/api/v1/integrations/sync?company_id=A&id=" + id, json::object());
  ASSERT_EQ(last_status_, 200) << answer.dump();
  EXPECT_EQ(answer["events_processed"], 1);
  ASSERT_EQ(answer["lines_skipped"].size(), 100u);
  EXPECT_EQ(answer["lines_skipped"][0].dump(),
            R"({"provider_id":"#2","reason":"no id: line dated \"2026-03-05\""})");
  EXPECT_EQ(answer["lines_skipped"][1].dump(),
            R"({"provider_id":"bad0","reason":"date does not read: \"+2026-03-05\""})");
  EXPECT_EQ(answer["lines_skipped"][99]["provider_id"], "bad98");
  EXPECT_EQ(answer["lines_skipped_more"], 4);
  EXPECT_EQ(lines(), "psd2:tink:t1 2026-03-04 1 Credit Omschrijving t1 - NL01BANK unbooked\n");
  auto history = json::parse(
      server_.request("GET", "/api/v1/integrations/runs?company_id=A&id=" + id, boek_).body);
  EXPECT_EQ(history["items"][0]["lines_skipped"], answer["lines_skipped"]);
  EXPECT_EQ(history["items"][0]["lines_skipped_more"], 4);

  // A run within the hundred answers 0 beside its names.
  tink.set_state({{"transactions", {{"NL01BANK", {transactions[0], transactions[1]}}}}});
  answer = post("/api/v1/integrations/sync?company_id=A&id=" + id, json::object());
  EXPECT_EQ(answer["lines_skipped"].size(), 1u);
  EXPECT_EQ(answer["lines_skipped_more"], 0);
}

TEST(TinkReader, AmountsAndTheirRefusals) {
  struct Case {
    json value;  // /amount/value
    std::string amount;  // "" when the element does not read
  };
  const std::vector<Case> cases = {
      {{{"unscaledValue", "-1250"}, {"scale", "2"}}, "-12.50"},
      {{{"unscaledValue", "+1250"}, {"scale", "2"}}, "12.50"},
      {{{"unscaledValue", "1250"}}, "12.50"},                       // no scale: two decimals
      {{{"unscaledValue", "1250"}, {"scale", 1}}, "125.0"},         // a number of a scale too
      {{{"unscaledValue", "1250"}, {"scale", "0"}}, "1250"},
      {{{"unscaledValue", "1250"}, {"scale", "-1"}}, ""},           // no scale: never two decimals
      {{{"unscaledValue", "1250"}, {"scale", "2.0"}}, ""},
      {{{"unscaledValue", "1250"}, {"scale", nullptr}}, ""},
      {{{"unscaledValue", "-9223372036854775808"}, {"scale", "0"}}, "-9223372036854775808"},
      {{{"unscaledValue", "9223372036854775808"}, {"scale", "0"}}, ""},  // past the 64-bit range
      {{{"unscaledValue", "18446744073709551616"}}, ""},
      {{{"unscaledValue", 1250}, {"scale", "2"}}, ""},              // a number, not a text
      {{{"unscaledValue", "-"}}, ""},
      {{{"unscaledValue", "12.5"}}, ""},
      {{{"unscaledValue", " 12"}}, ""},
      {{{"unscaledValue", "1"}, {"scale", "29"}}, ""},              // beyond the amount's decimals
      {json::object(), ""},
  };
  for (const auto& c : cases) {
    json item = {{"id", "x"}, {"amount", {{"value", c.value}}}};
    auto t = tink::parse_transaction(item);
    EXPECT_EQ(t.amount_error ? "" : t.transaction.amount.to_string(), c.amount) << c.value.dump();
  }
  // Read all the same, without its id: the stage names it by its place.
  auto no_id = tink::parse_transaction(json{{"id", 5}, {"amount", {{"value", {{"unscaledValue", "1"}}}}}});
  EXPECT_EQ(no_id.transaction.id, "");
  EXPECT_FALSE(no_id.amount_error);
  EXPECT_EQ(tink::parse_transaction(json::array()).unread, "no object");
}

TEST(TinkReader, CounterpartyIsThePayerForMoneyInAndThePayeeForMoneyOut) {
  const json both = {{"payer", {{"name", "Betaler"}}}, {"payee", {{"name", "Ontvanger"}}}};
  struct Case {
    std::string unscaled;
    json counterparties;
    std::string name;  // "-" for none
  };
  const std::vector<Case> cases = {
      {"500", both, "Betaler"},
      {"-500", both, "Ontvanger"},
      {"0", both, "Betaler"},
      {"500", {{"payee", {{"name", "Ontvanger"}}}}, "-"},
      {"-500", {{"payer", {{"name", "Betaler"}}}}, "-"},
      {"500", {{"payer", {{"name", 3}}}}, "-"},
  };
  for (const auto& c : cases) {
    json item = {{"id", "x"},
                 {"amount", {{"value", {{"unscaledValue", c.unscaled}}}}},
                 {"identifiers", {{"providerTransactionId", "ptx-1"}}},
                 {"counterparties", c.counterparties}};
    auto t = tink::parse_transaction(item);
    ASSERT_FALSE(t.amount_error);
    EXPECT_EQ(t.transaction.counterparty_name.value_or("-"), c.name) << item.dump();
  }
}

TEST(YapilyReader, AmountSources) {
  struct Case {
    std::string body;  // one element, as the service writes it
    std::string amount;  // "" when the element does not read
  };
  const std::vector<Case> cases = {
      {R"({"id":"a","amount":-12.345678901234567891})", "-12.345678901234567891"},
      {R"({"id":"a","transactionAmount":{"amount":0.1}})", "0.1"},
      {R"({"id":"a","transactionAmount":{"amount":"5.00"},"amount":2.5})", "2.5"},
      {R"({"id":"a","transactionAmount":{"amount":"5.00"}})", ""},
      {R"({"id":"a","amount":"7.25"})", "7.25"},
      {R"({"id":"a","amount":"zeven"})", ""},
      {R"({"id":"a","amount":12})", "12"},
      {R"({"id":"a","amount":1.5e2})", "150"},
      {R"({"id":"a","amount":1e300})", ""},
      // Read rounded they would not be what was sent: past 28 decimals or digits, or a text the
      // decimal reader would take with its separators.
      {R"({"id":"a","amount":1e-40})", ""},
      {R"({"id":"a","amount":12.3456789012345678901234567890123})", ""},
      {R"({"id":"a","amount":"1_000.00"})", ""},
      {R"({"id":"a","amount":12.50000000000000000000000000000000})", "12.500000000000000000000000000"},
      {R"({"id":"a","amount":true})", ""},
      {R"({"id":"a"})", ""},  // no amount: left out, named
  };
  for (const auto& c : cases) {
    auto parsed = yapily::parse_page_body(c.body);
    ASSERT_TRUE(parsed) << c.body;
    auto t = yapily::parse_transaction(*parsed);
    EXPECT_EQ(t.amount_error || t.unread ? "" : t.transaction.amount.to_string(), c.amount) << c.body;
  }
  auto no_id = yapily::parse_transaction(*yapily::parse_page_body(R"({"id":7,"amount":1})"));
  EXPECT_EQ(no_id.transaction.id, "");
  EXPECT_EQ(no_id.transaction.amount.to_string(), "1");
  EXPECT_FALSE(yapily::parse_page_body("{\"data\": [1,"));
}

}  // namespace
}  // namespace korvanta::integrations
