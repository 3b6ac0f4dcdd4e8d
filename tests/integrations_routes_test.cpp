// The integration and draft routes over real HTTP on a real database, with a provider compiled
// into this test that stores scripted drafts and answers scripted results and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "core/log.h"
#include "core/uuid.h"
#include "integrations/context.h"
#include "master_key/master_key.h"
#include "integrations/confirm.h"
#include "testing/log_capture.h"
#include "integrations/sync.h"
#include "integrations/store.h"

namespace korvanta::integrations {
namespace {

using json = nlohmann::ordered_json;

// What the scripted provider does on its next calls.
struct Script {
  // Held by both provider calls below while they read or change the script. The test bodies fill
  // it without the lock, so do that while no request or sync is running.
  std::mutex m;
  // Each sync takes one from the front, success or error alike. Once the queue is empty, a sync
  // answers with the number of drafts it has just stored.
  std::vector<std::expected<SyncResult, IntegrationError>> results;  // used in order; then {}
  // Unlike results this is not used up: every connection test fails with it until the test resets
  // it.
  std::optional<IntegrationError> test_error;
  // Drafts the next sync stores: external id, suggestion text, confidence.
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> drafts;
  // One entry per sync call, added before the result is chosen, so failed runs leave one too. An
  // empty optional means that the run started without a cursor.
  std::vector<std::optional<std::string>> cursors_seen;
  int tests = 0;
};

// The provider methods are const, yet they count and consume. They do so through the reference to
// the Script, which the provider does not own and which must outlive it.
class ScriptedProvider final : public IntegrationProvider {
 public:
  // One Script may be handed to several providers. They then draw on the same queue of results,
  // whichever kind is called.
  ScriptedProvider(std::string kind, Script& script) : kind_(std::move(kind)), script_(script) {}
  std::string_view kind() const override { return kind_; }
  std::string_view api_version() const override { return "v0"; }
  std::string_view docs_url() const override { return "https://example.test/docs"; }
  std::vector<FieldSpec> credential_fields() const override { return {}; }
  std::vector<FieldSpec> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return false; }
  // Counts the call before it looks at the error, so refused tests are counted as well.
  std::expected<void, IntegrationError> test_connection(const SyncContext&) const override {
    std::lock_guard lock(script_.m);
    ++script_.tests;
    if (script_.test_error) return std::unexpected(*script_.test_error);
    return {};
  }
  // Records the cursor, stores the waiting drafts, then answers. The drafts are stored even when
  // the scripted answer is an error, because the result is looked at last.
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override {
    std::lock_guard lock(script_.m);
    script_.cursors_seen.push_back(ctx.last_cursor ? std::optional<std::string>(*ctx.last_cursor)
                                                   : std::nullopt);
    std::uint64_t stored = 0;
    for (const auto& [external, suggestion, confidence] : script_.drafts) {
      // OR IGNORE makes a row that breaks a uniqueness constraint disappear quietly instead of
      // failing the statement. The confidence goes in as ?7 and the suggestion as ?8, so keep the
      // argument order in step with the column list.
      auto r = ctx.pool.execute(
          "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
          "external_id, event_type, payload_json, processed_at, match_confidence, "
          "suggested_lines_json, match_status) VALUES (?1, ?2, ?3, ?4, ?5, 'settlement.paid', '{}', "
          "?6, ?7, ?8, 'pending_review')",
          {core::new_uuid_v4(), ctx.integration_id, ctx.company_id, kind_, external,
           integration_timestamp(), confidence, suggestion});
      // An ignored row reports 0 changed rows and a failed insert has no value. Neither is counted
      // as processed.
      if (r && *r == 1) ++stored;
    }
    // Emptied whether or not the inserts worked, so a second sync adds nothing unless the test
    // scripts new drafts.
    script_.drafts.clear();
    // A scripted result is returned as it stands and the stored count is dropped. A test that
    // scripts both drafts and a result has to set events_processed itself.
    if (!script_.results.empty()) {
      auto next = script_.results.front();
      script_.results.erase(script_.results.begin());
      return next;
    }
    SyncResult result;
    result.events_processed = stored;
    return result;
  }

 private:
  std::string kind_;
  Script& script_;
};

// Gives the text of a suggestion that can be booked: one debit and one credit of the same amount,
// on the two accounts that SetUp creates, with no open issues. The tests parse it and spoil one
// member at a time to reach a particular refusal.
std::string balanced(const std::string& date = "2025-03-04", const std::string& amount = "100.00") {
  // Amounts are decimal strings, not numbers. The ordered json type keeps the members as written
  // here, so a dump can later be compared with the stored text character for character.
  return json{{"date", date},
              {"description", "Mollie tr_1"},
              {"lines", json::array({{{"account_id", "1100"}, {"debit", amount}, {"credit", "0"},
                                      {"description", "in"}},
                                     {{"account_id", "8000"}, {"debit", "0"}, {"credit", amount},
                                      {"description", "uit"}, {"matched_transaction_id", "7"}}})},
              {"issues", json::array()}}
      .dump();
}

// Each test gets its own server, script, companies and users. Requests go over HTTP through
// send(), while context_ and server_.pool() let a test call the sync and confirm functions
// directly on the same data.
class IntegrationRoutes : public ::testing::Test {
 protected:
  // The router is built by a callback that receives the server's own state. It swaps in an
  // integrations context with scripted providers and leaves the rest of the state as it was.
  IntegrationRoutes()
      : server_(korvanta::testing::TestServer::Options{[this](const state::AppState& st) {
          // Pool and master key come from the server, so direct calls in the tests see the rows
          // the routes write and can decrypt the credentials they store.
          auto ctx = std::make_shared<IntegrationsContext>();
          ctx->pool = st.pool;
          ctx->master_key = st.integrations->master_key;
          auto registry = std::make_shared<Registry>();
          // Every kind shares script_. A result queued for one integration would be taken by
          // whichever provider syncs next.
          registry->register_provider(std::make_shared<ScriptedProvider>("mollie", script_));
          registry->register_provider(std::make_shared<ScriptedProvider>("stripe", script_));
          // Kinds whose configuration members the catalogue checks.
          for (const char* kind : {"woocommerce", "shopify", "pipedrive"})
            registry->register_provider(std::make_shared<ScriptedProvider>(kind, script_));
          ctx->providers = registry;
          // Kept for the tests that call run_sync, run_due or load_credentials without a route. It
          // is null until this callback has run.
          context_ = ctx;
          // The state arrives const, so a copy is changed and given to the router.
          state::AppState copy = st;
          copy.integrations = ctx;
          return app::build_api_router(copy);
        }}) {}

  // Order matters: users belong to a company and a login needs the user's id, so companies come
  // first and sessions last.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Other BV");
    // The map keys are the short names that send() takes. They need not be the login names: "api"
    // is the user "apiuser".
    users_["boek"] = server_.add_user("boek", "A", "Boekhouder");
    users_["api"] = server_.add_user("apiuser", "A", "Api");
    users_["klant"] = server_.add_user("klant", "A", "Klant");
    // The only user of company B, used to show that an integration or draft of A cannot be reached
    // from another company.
    users_["boek_b"] = server_.add_user("boek_b", "B", "Boekhouder");
    for (const auto& [name, id] : users_) sessions_[name] = server_.login(id);
    // Company A alone gets journals. MEMO is the default that create() configures and BANK is
    // there for the test that overrides it.
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', 'MEMO', "
        "'Memoriaal', 'Memorial'), ('A', 'BANK', 'Bank', 'Bank')");
    // These are the two accounts that balanced() books on. A suggestion that names another
    // account, such as 8999, is refused.
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('A', "
        "'1100', 'Bank', 'Balance'), ('A', '8000', 'Omzet', 'ProfitLoss')");
  }

  // An unknown name makes at() throw, so a typing error ends the test instead of sending a request
  // without a session.
  korvanta::testing::RawResponse send(const std::string& method, const std::string& target,
                            const std::string& who, const std::string& body = "") {
    return server_.request(method, target, sessions_.at(who), body);
  }
  // A status other than 200 marks the test as failed but does not stop it. Parsing runs without
  // exceptions, so a body that is not JSON gives a discarded value.
  json ok(const korvanta::testing::RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Creates an integration through the route and returns its id, or an empty string when the
  // answer carries none. A second one with the same provider and name is refused, so tests that
  // need several pass their own name.
  std::string create(json body = {}, const std::string& who = "boek") {
    json full = {{"provider", "mollie"}, {"name", "Webshop"}, {"credentials", {{"api_key", "live_secret_1"}}},
                 {"sync_journal_id", "MEMO"}};
    // Members are replaced whole at the top level, not merged. An explicit null is sent as null:
    // {"sync_journal_id": null} gives an integration without a journal instead of the default
    // MEMO.
    for (auto& [k, v] : body.items()) full[k] = v;
    auto r = send("POST", "/api/v1/integrations?company_id=A", who, full.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false).value("id", "");
  }
  // Writes the event row directly, so a test can choose states that a sync would not store, such
  // as a rejected draft or a suggestion that is not JSON.
  std::string draft(const std::string& integration, const std::string& suggestion,
                    std::optional<std::string> confidence = "high",
                    const std::string& status = "pending_review", const std::string& company = "A") {
    std::string id = core::new_uuid_v4();
    // ?1 serves as both id and external id, which keeps rows for the same integration distinct.
    // The provider column says mollie whatever the integration is, and the match reasons stay
    // NULL.
    server_.exec(
        "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
        "event_type, payload_json, processed_at, match_confidence, match_reasons_json, "
        "suggested_lines_json, match_status) VALUES (?1, ?2, ?3, 'mollie', ?1, 'settlement.paid', "
        "'{\"id\":\"tr_1\"}', ?4, ?5, NULL, ?6, ?7)",
        {id, integration, company, integration_timestamp(), confidence, suggestion, status});
    return id;
  }
  // Reads the first column as text whatever its type: an integer 42 comes back as "42". A failed
  // fetch and a NULL get their own marks, so neither can be mistaken for an empty string.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    if (!row) return "<error>";
    if (row->is_null(0)) return "<null>";
    auto t = row->text(0);
    return t ? *t : std::to_string(row->i64(0).value_or(-1));
  }
  // Gives -1 when the query fails, so a check for 0 rows cannot pass on a broken statement.
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    return row ? row->i64(0).value_or(-1) : -1;
  }
  // A body that is not a JSON object is returned in angle brackets, which puts it in the failure
  // message. An object without the key gives an empty string.
  std::string error_key(const korvanta::testing::RawResponse& r) {
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() ? j.value("error_key", "") : "<" + r.body + ">";
  }

  // Must stay above server_. Members are built in this order and destroyed in reverse, so the
  // script and the context exist for as long as the server whose router callback uses them.
  Script script_;
  std::shared_ptr<const IntegrationsContext> context_;
  korvanta::testing::TestServer server_;
  std::map<std::string, std::string> users_;
  std::map<std::string, korvanta::testing::Caller> sessions_;
};

// Tries 3 callers with 3 routes on 2 companies, once by session and once by API key: 36 requests.
// A key must give its user the same rights as a session does.
TEST_F(IntegrationRoutes, GuardsByKeyCompanyAndCallerKind) {
  const std::string id = create();
  const std::string d = draft(id, balanced());
  struct Route {
    std::string method, path, body;
    int key;  // 0 none, 1 integration.manage, 2 integration.confirm
  };
  const std::vector<Route> routes{
      {"GET", "/api/v1/integrations", "", 0},
      {"POST", "/api/v1/integrations/sync", "", 1},
      {"POST", "/api/v1/integrations/drafts/reject", "", 2},
  };
  // Boekhouder holds both keys, the Api group only integration.confirm, Klant neither.
  struct Who {
    std::string user;
    bool manage, confirm;
  };
  const std::vector<Who> callers{{"boek", true, true}, {"api", false, true}, {"klant", false, false}};
  for (bool by_key : {false, true}) {
    for (const auto& who : callers) {
      korvanta::testing::Caller caller = by_key ? server_.api_key(users_.at(who.user), "A")
                                      : sessions_.at(who.user);
      for (const auto& route : routes) {
        // The callers all belong to A. The ids sent along are A's in both rounds, so the round for
        // B differs in nothing but the company.
        for (const std::string company : {"A", "B"}) {
          std::string target = route.path + "?company_id=" + company;
          if (route.key == 1) target += "&id=" + id;
          if (route.key == 2) target += "&id=" + d;
          auto r = server_.request(route.method, target, caller, route.body);
          // For example, "api" on the sync route needs key 1 and has manage false, so it is
          // refused. On the reject route it needs key 2 and has confirm true, so it is let
          // through.
          const bool allowed = route.key == 0 || (route.key == 1 && who.manage) ||
                               (route.key == 2 && who.confirm);
          SCOPED_TRACE(who.user + (by_key ? " key " : " session ") + route.path + " " + company);
          // Checked before the rights, because a foreign company answers 403 even to a caller who
          // holds the key and on the route that needs none.
          if (company == "B") {
            EXPECT_EQ(r.status, 403) << r.body;
          } else if (!allowed) {
            EXPECT_EQ(error_key(r), "error.permission_denied") << r.body;
          } else {
            EXPECT_EQ(r.status, 200) << r.body;
          }
        }
      }
      // The draft is rejected by the first caller allowed to; put it back for the next.
      server_.exec("UPDATE integration_events SET match_status = 'pending_review' WHERE id = ?1",
                   {d});
    }
  }
}

// Follows one integration from creation to deletion. Later steps use what earlier ones left
// behind, such as the changed name, the cursor and the one stored draft, so the order cannot be
// changed freely.
TEST_F(IntegrationRoutes, CreateGetUpdateTestSyncRunsDelete) {
  auto created = ok(send("POST", "/api/v1/integrations?company_id=A", "boek",
                         R"({"provider":"mollie","name":"Shop","credentials":{"api_key":"live_abc"},
                             "sandbox":true,"sync_interval_minutes":5})"));
  const std::string id = created["id"];
  std::vector<std::string> members;
  // The ordered json type keeps the members as the server wrote them, so the comparison below
  // checks their order as well as their names.
  for (auto& [k, _] : created.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{
                         "id", "company_id", "provider", "name", "enabled", "sandbox", "config",
                         "sync_journal_id", "sync_interval_minutes", "last_sync_at",
                         "last_sync_status", "last_sync_error", "last_cursor", "created_at",
                         "updated_at"}));
  EXPECT_EQ(created["enabled"], true);
  EXPECT_EQ(created["sandbox"], true);
  EXPECT_EQ(created["config"], json::object());
  EXPECT_TRUE(created["sync_journal_id"].is_null());
  // Nothing has been updated yet, so both times must come from the same moment.
  EXPECT_EQ(created["created_at"], created["updated_at"]);
  // Searches the whole answer, not one member, so the secret cannot slip out under another name.
  EXPECT_EQ(created.dump().find("live_abc"), std::string::npos);
  // Stored encrypted: the blob holds no plaintext and decrypts to the credentials text.
  auto blob = server_.pool().fetch_one("SELECT credentials_encrypted FROM integrations WHERE id = ?1", {id});
  // Stops here on failure, since the next line reads the row.
  ASSERT_TRUE(blob);
  auto bytes = blob->blob(0)->bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("live_abc"), std::string::npos);
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'integration.create' AND entity_id = ?1", {id}),
            "provider=mollie, name=Shop");

  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/get?company_id=A&id=" + id, "klant"))["name"], "Shop");
  // The integration is looked up within the company, so another company's id reads as not found
  // and does not reveal that it exists.
  EXPECT_EQ(error_key(send("GET", "/api/v1/integrations/get?company_id=B&id=" + id, "boek_b")),
            "error.integrations.not_found");

  auto updated = ok(send("POST", "/api/v1/integrations/update?company_id=A&id=" + id, "boek",
                         R"({"name":"Shop 2","config":{"auto_confirm_mode":"green_only"},
                             "sync_journal_id":"MEMO","credentials":{"api_key":"live_new"}})"));
  EXPECT_EQ(updated["name"], "Shop 2");
  EXPECT_EQ(updated["sync_journal_id"], "MEMO");
  EXPECT_EQ(updated["config"]["auto_confirm_mode"], "green_only");
  // Reads back through the store with the server's master key, which shows that the new
  // credentials replaced the old ones and are still encrypted under the right key.
  auto creds = store::load_credentials(*context_, id);
  ASSERT_TRUE(creds);
  EXPECT_EQ(*creds, (json{{"api_key", "live_new"}}));
  // null clears the journal; an absent member keeps it; enabled null keeps the flag.
  auto cleared = ok(send("POST", "/api/v1/integrations/update?company_id=A&id=" + id, "boek",
                         R"({"sync_journal_id":null,"enabled":null})"));
  EXPECT_TRUE(cleared["sync_journal_id"].is_null());
  EXPECT_EQ(cleared["enabled"], true);
  // The interval of 5 was accepted at creation, so 4 pins the lower limit from the other side.
  EXPECT_EQ(error_key(send("POST", "/api/v1/integrations/update?company_id=A&id=" + id, "boek",
                           R"({"sync_interval_minutes":4})")),
            "error.integrations.config");

  EXPECT_EQ(ok(send("POST", "/api/v1/integrations/test?company_id=A&id=" + id, "boek")),
            (json{{"status", "ok"}}));
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'integration.test'"), "ok");

  // The provider stores this draft during the sync below. It is the one event that must survive
  // the deletion at the end.
  script_.drafts.push_back({"tr_1", balanced(), "high"});
  {
    SyncResult r;
    // Set by hand, because a scripted result hides the provider's own count of stored drafts.
    r.events_processed = 1;
    r.new_cursor = "tr_1";
    script_.results.push_back(r);
  }
  EXPECT_EQ(ok(send("POST", "/api/v1/integrations/sync?company_id=A&id=" + id, "boek")),
            (json{{"events_processed", 1}, {"events_skipped", 0}, {"new_cursor", "tr_1"}, {"note", nullptr},
                  {"lines_skipped", json::array()}}));
  auto runs = ok(send("GET", "/api/v1/integrations/runs?company_id=A&id=" + id, "klant"))["items"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "ok");
  EXPECT_EQ(runs[0]["trigger"], "manual");
  EXPECT_TRUE(runs[0]["error"].is_null());
  // A sync started by hand is recorded as a run but not in the audit log. Scheduled runs are
  // audited, as the runner test shows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.sync'"), 0);

  EXPECT_EQ(ok(send("POST", "/api/v1/integrations/delete?company_id=A&id=" + id, "boek")),
            (json{{"deleted", true}}));
  // The second delete finds nothing, so deleting is not silently repeatable.
  EXPECT_EQ(error_key(send("POST", "/api/v1/integrations/delete?company_id=A&id=" + id, "boek")),
            "error.integrations.not_found");
  // Events and runs stay; the drafts drop out of the list and the count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE integration_id = ?1", {id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE integration_id = ?1", {id}), 1);
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts?company_id=A", "klant"))["items"].size(), 0u);
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts/count?company_id=A", "klant"))["pending_total"], 0);
}

// Every error kind has to reach the caller as status 400 with its own key. The cases run in table
// order and share one integration.
TEST_F(IntegrationRoutes, EveryErrorKindAnswersItsKey) {
  const std::string id = create();
  const std::string broken = create({{"name", "Broken"}});
  // Four bytes cannot hold validly encrypted credentials, so any use of them fails at decryption,
  // before the provider is asked.
  server_.exec("UPDATE integrations SET credentials_encrypted = X'00112233' WHERE id = ?1", {broken});
  struct Case {
    std::string key;
    // A callable, not a stored response, because the error must be scripted just before the
    // request that uses it up.
    std::function<korvanta::testing::RawResponse()> request;
  };
  // Queues the error and syncs at once, so the queue is empty again for the next case.
  auto sync_failing = [&](IntegrationError e) {
    script_.results.push_back(std::unexpected(e));
    return send("POST", "/api/v1/integrations/sync?company_id=A&id=" + id, "boek");
  };
  // "nope" is in no list and is reported as such even though its interval of 1 is also too low.
  // "twinfield" is in the catalogue but has no provider, which is a config error instead. The
  // storage case repeats the name that create() has already used.
  const std::vector<Case> cases{
      {"error.integrations.unknown_provider",
       [&] { return send("POST", "/api/v1/integrations?company_id=A", "boek",
                         R"({"provider":"nope","name":"x","credentials":{},"sync_interval_minutes":1})"); }},
      {"error.integrations.not_found",
       [&] { return send("GET", "/api/v1/integrations/get?company_id=A&id=missing", "boek"); }},
      {"error.integrations.invalid_credentials",
       [&] {
         script_.test_error = IntegrationError::invalid_credentials("refused");
         auto r = send("POST", "/api/v1/integrations/test?company_id=A&id=" + id, "boek");
         // Without the reset, any later connection test that reaches the provider would also be
         // refused.
         script_.test_error.reset();
         return r;
       }},
      {"error.integrations.crypto",
       [&] { return send("POST", "/api/v1/integrations/test?company_id=A&id=" + broken, "boek"); }},
      {"error.integrations.network", [&] { return sync_failing(IntegrationError::network("down")); }},
      {"error.integrations.provider", [&] { return sync_failing(IntegrationError::provider("500")); }},
      {"error.integrations.config",
       [&] { return send("POST", "/api/v1/integrations?company_id=A", "boek",
                         R"({"provider":"twinfield","name":"x","credentials":{}})"); }},
      {"error.integrations.storage",
       [&] { return send("POST", "/api/v1/integrations?company_id=A", "boek",
                         R"({"provider":"mollie","name":"Webshop","credentials":{}})"); }},
  };
  for (const auto& c : cases) {
    auto r = c.request();
    EXPECT_EQ(r.status, 400) << c.key << " " << r.body;
    EXPECT_EQ(error_key(r), c.key) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("error", ""), c.key);
  }
  // Two cases sync this integration, first with a network error and then with a provider error.
  // The last one stays, stored as its key and not as the provider's text.
  EXPECT_EQ(text("SELECT last_sync_error FROM integrations WHERE id = ?1", {id}),
            "error.integrations.provider");
}

// Sends good and bad configurations for several providers through the create route, then shows how
// stored ones that break the rules are read.
TEST_F(IntegrationRoutes, ConfigurationsNameOnlyWhatTheyMay) {
  struct Case {
    std::string provider;
    json config;
    bool accepted;
    std::string member;  // the member a refusal names, where it names one
  };
  // Numbers the names, so a case cannot be refused merely because its name is taken.
  int n = 0;
  // mock_base_url may be empty or point to the local machine, but not to an outside host. A shop
  // needs https, and shop or company names that smuggle in another host are refused. A
  // configuration that is not an object, such as [1, 2], is accepted.
  for (const Case& c : std::vector<Case>{
           {"stripe", {{"mock_base_url", "http://127.0.0.1:9"}}, true, ""},
           {"stripe", {{"mock_base_url", ""}}, true, ""},
           {"stripe", {{"mock_base_url", "https://api.example.com"}}, false, ""},
           {"woocommerce", {{"shop_url", "https://winkel.example.nl"}}, true, ""},
           {"woocommerce", {{"shop_url", "http://winkel.example.nl"}}, false, ""},
           {"shopify", {{"shop_domain", "winkel.myshopify.com"}}, true, ""},
           {"shopify", {{"shop_domain", "evil.com/x.myshopify.com"}}, false, ""},
           {"pipedrive", {{"company_domain", "acme"}}, true, ""},
           {"pipedrive", {{"company_domain", "acme.evil.com"}}, false, ""},
           {"stripe", json::array({1, 2}), true, ""},
           // Members the provider does not offer: an auto-confirm mode for webshop drafts, which
           // carry no confidence, and a shop address for a payment provider.
           {"woocommerce", {{"shop_url", "https://winkel.example.nl"}, {"auto_confirm_mode", "always"}},
            false, "auto_confirm_mode"},
           {"stripe", {{"shop_url", "https://winkel.example.nl"}}, false, "shop_url"},
           {"mollie", {{"vat_code_id", "21uit"}, {"debtors_account_id", "13000"}}, true, ""},
       }) {
    auto r = send("POST", "/api/v1/integrations?company_id=A", "boek",
                  json{{"provider", c.provider}, {"name", "n" + std::to_string(++n)},
                       {"credentials", json::object()}, {"config", c.config}}
                      .dump());
    EXPECT_EQ(r.status == 200, c.accepted) << c.config.dump() << r.body;
    if (!c.accepted) {
      EXPECT_EQ(error_key(r), "error.integrations.config");
      // An empty member means that the case does not look at the parameters, not that there are
      // none.
      if (!c.member.empty()) {
        EXPECT_EQ(json::parse(r.body)["error_params"], (json{{"member", c.member}})) << r.body;
      }
    }
  }
  // One stored before such members were refused: read without them, and accepted sent back.
  const std::string shop = ok(send("POST", "/api/v1/integrations?company_id=A", "boek",
                                   json{{"provider", "woocommerce"}, {"name", "winkel"},
                                        {"credentials", json::object()},
                                        {"config", {{"shop_url", "https://winkel.example.nl"}}}}
                                       .dump()))["id"];
  // Written straight to the table, because the route above would refuse auto_confirm_mode for a
  // webshop.
  server_.exec("UPDATE integrations SET config_json = '{\"shop_url\":\"https://winkel.example.nl\","
               "\"auto_confirm_mode\":\"always\"}' WHERE id = ?1", {shop});
  auto read = ok(send("GET", "/api/v1/integrations/get?company_id=A&id=" + shop, "boek"));
  EXPECT_EQ(read["config"], (json{{"shop_url", "https://winkel.example.nl"}}));
  // ok() does the checking here: a client that sends back exactly what it read must not be
  // refused.
  ok(send("POST", "/api/v1/integrations/update?company_id=A&id=" + shop, "boek",
          json{{"config", read["config"]}}.dump()));
  const std::string id = create();
  // An update is checked like a create: a private network address is not the local machine and is
  // refused too.
  EXPECT_EQ(error_key(send("POST", "/api/v1/integrations/update?company_id=A&id=" + id, "boek",
                           R"({"config":{"mock_base_url":"http://10.1.2.3"}})")),
            "error.integrations.config");
  // A stored configuration that is not JSON fails the whole list, not just its row.
  server_.exec("UPDATE integrations SET config_json = 'not json', enabled = 2 WHERE id = ?1", {id});
  EXPECT_EQ(error_key(send("GET", "/api/v1/integrations?company_id=A", "boek")),
            "error.integrations.config");
  // Mends the configuration but leaves enabled at 2, so the next check shows that a stored value
  // other than 0 or 1 is read as true.
  server_.exec("UPDATE integrations SET config_json = '{}' WHERE id = ?1", {id});
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/get?company_id=A&id=" + id, "boek"))["enabled"], true);
}

// The catalogue lists every kind the application knows, registered or not, while the provider list
// holds just the registered ones. Both are open to the Klant caller.
TEST_F(IntegrationRoutes, CatalogueAndProviderList) {
  auto items = ok(send("GET", "/api/v1/integrations/catalog?company_id=A", "klant"))["items"];
  // Stops the test if the number differs, because the checks below pick entries by position.
  ASSERT_EQ(items.size(), 12u);
  std::vector<std::string> kinds;
  for (const auto& i : items) {
    kinds.push_back(i["kind"]);
    // The five kinds given to the registry by the fixture. Registering another one there means
    // adding it here and to the provider list below.
    const bool registered = i["kind"] == "mollie" || i["kind"] == "stripe" ||
                            i["kind"] == "woocommerce" || i["kind"] == "shopify" ||
                            i["kind"] == "pipedrive";
    EXPECT_EQ(i["in_registry"], registered) << i["kind"];
  }
  // The order is part of what is promised. The positions used below depend on it: 3 is yapily, 4
  // woocommerce, 6 loket, 7 nmbrs and 11 twinfield.
  EXPECT_EQ(kinds, (std::vector<std::string>{"mollie", "stripe", "tink", "yapily", "woocommerce",
                                             "shopify", "loket", "nmbrs", "employes", "pipedrive",
                                             "hubspot", "twinfield"}));
  EXPECT_EQ(items[11]["status"], "coming_soon");
  EXPECT_EQ(items[1]["description_key"], "integrations.description.stripe");
  const json& mollie = items[0];
  EXPECT_EQ(mollie["credential_fields"][0],
            (json{{"id", "api_key"}, {"label_key", "integrations.field.api_key"},
                  {"help_key", "integrations.help.mollie_api_key"}, {"kind", "password"},
                  {"required", true}, {"placeholder", "test_... / live_..."}}));
  EXPECT_EQ(mollie["config_fields"][1]["required"], false);  // bank_account_id
  EXPECT_EQ(mollie["config_fields"][0]["required"], true);   // bank_mollie_account_id
  EXPECT_EQ(mollie["config_fields"][4],
            (json{{"id", "fee_pattern"}, {"label_key", "integrations.field.fee_pattern"},
                  {"help_key", "integrations.help.fee_pattern"}, {"kind", "select"},
                  {"options", {{{"value", "in_booking"}, {"label_key", "integrations.option.fee_pattern.in_booking"}},
                               {{"value", "separate"}, {"label_key", "integrations.option.fee_pattern.separate"}}}},
                  {"required", true}}));
  EXPECT_EQ(items[3]["config_fields"][0]["id"], "redirect_uri");  // yapily
  // A webshop's single VAT account serves only an order without its rates: not required.
  json vat_account;
  // Looked up by id, so the check does not depend on the field's position. If the field were
  // missing, vat_account would stay null and the comparison with false would fail.
  for (const json& f : items[4]["config_fields"]) {
    if (f["id"] == "vat_account_id") vat_account = f;
  }
  EXPECT_EQ(vat_account["required"], false) << items[4].dump();
  const json& loket = items[6];
  ASSERT_EQ(loket["config_fields"].size(), 10u);
  EXPECT_EQ(loket["config_fields"][0]["id"], "salary_administration_id");
  // This field has no help text, and then help_key is left out altogether instead of being sent as
  // null.
  EXPECT_EQ(loket["config_fields"][9],
            (json{{"id", "sociale_lasten_te_betalen_account_id"},
                  {"label_key", "integrations.payroll.field.sociale_lasten_te_betalen"},
                  {"kind", "account"}, {"required", false}}));
  EXPECT_EQ(items[7]["credential_fields"][0]["kind"], "email");  // nmbrs username

  // Sorted by kind, not by registration: the fixture registers stripe second, yet it is listed
  // fourth.
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/providers?company_id=A", "klant")),
            (json{{"providers", {{{"kind", "mollie"}, {"label_key", "integrations.provider.mollie"}},
                                 {{"kind", "pipedrive"}, {"label_key", "integrations.provider.pipedrive"}},
                                 {{"kind", "shopify"}, {"label_key", "integrations.provider.shopify"}},
                                 {{"kind", "stripe"}, {"label_key", "integrations.provider.stripe"}},
                                 {{"kind", "woocommerce"}, {"label_key", "integrations.provider.woocommerce"}}}}}));
  // Sent without a session, so even this route that needs no key asks for a login.
  EXPECT_EQ(server_.get("/api/v1/integrations/catalog").status, 401);
}

// Calls the runner directly, since the routes cannot choose the trigger. It makes four runs with
// different outcomes, then checks what each left in the integration, the runs and the audit log.
TEST_F(IntegrationRoutes, RunnerOutcomesCursorAndAudit) {
  const std::string id = create({{"config", {{"auto_confirm_mode", "green_only"}}}});
  // Queues one answer and runs once, so answer and run stay paired. A run that stops before the
  // provider would leave its answer for the next one.
  auto run = [&](std::expected<SyncResult, IntegrationError> scripted, const char* trigger) {
    script_.results.push_back(std::move(scripted));
    return sync::run_sync(*context_, id, "A", trigger);
  };
  // Packs three columns into one string, such as "ok|-|c1". COALESCE is needed because in SQLite
  // joining a NULL with || makes the whole result NULL.
  auto state = [&] {
    return text("SELECT last_sync_status || '|' || COALESCE(last_sync_error, '-') || '|' || "
                "COALESCE(last_cursor, '-') FROM integrations WHERE id = ?1", {id});
  };
  SyncResult two;
  two.events_processed = 2;
  two.events_skipped = 1;
  two.new_cursor = "c1";
  ASSERT_TRUE(run(two, "scheduled"));
  EXPECT_EQ(state(), "ok|-|c1");
  SyncResult none;  // no events, no cursor: the cursor stays
  ASSERT_TRUE(run(none, "manual"));
  EXPECT_EQ(state(), "no_changes|-|c1");
  // The error comes back to the caller unchanged and is stored as its key. The cursor stays at c1,
  // so the next run starts from the last point that succeeded.
  auto failed = run(std::unexpected(IntegrationError::network("down")), "scheduled");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), IntegrationError::network("down"));
  EXPECT_EQ(state(), "error|error.integrations.network|c1");
  // The status follows the number of events, not the cursor: with 0 events it is no_changes,
  // although the cursor moves from c1 to c2.
  SyncResult moved;
  moved.new_cursor = "c2";
  ASSERT_TRUE(run(moved, "manual"));
  EXPECT_EQ(state(), "no_changes|-|c2");
  // The last run started from c1, which shows that the failed run before it did not spoil the
  // cursor handed to the provider.
  EXPECT_EQ(script_.cursors_seen.back(), "c1");

  db::Pool pool = server_.pool();
  auto runs = store::list_runs(pool, id, 50);
  ASSERT_TRUE(runs);
  // The failed run counts as well: ok, no_changes, error and no_changes.
  ASSERT_EQ(runs->size(), 4u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE status = 'error' AND error = "
                  "'error.integrations.network' AND events_processed = 0"),
            1);
  auto audits = server_.pool().fetch_all(
      "SELECT details FROM audit_log WHERE action = 'integration.sync' ORDER BY id");
  ASSERT_TRUE(audits);
  // Two of the four runs were scheduled. The two manual ones are absent.
  ASSERT_EQ(audits->size(), 2u);
  EXPECT_EQ(audits->rows[0].text(0).value(), "outcome=ok, events=2");
  EXPECT_EQ(audits->rows[1].text(0).value(), "outcome=error, events=0, error=error.integrations.network");

  // Runs that end before the provider is called leave no trace.
  server_.exec("UPDATE integrations SET enabled = 0 WHERE id = ?1", {id});
  EXPECT_EQ(sync::run_sync(*context_, id, "A", "manual").error(),
            IntegrationError::config("integration disabled"));
  // The integration exists but belongs to A, and the refusal is the same as for an unknown id.
  EXPECT_EQ(sync::run_sync(*context_, id, "B", "manual").error(), IntegrationError::not_found(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs"), 4);

  // The loop's turn: due integrations only, scheduled.
  server_.exec("UPDATE integrations SET enabled = 1, last_sync_at = ?2 WHERE id = ?1",
               {id, integration_timestamp()});
  // The other integration has just been given a sync time of now and is not due yet. This one has
  // never run, so it is due at once.
  const std::string never = create({{"name", "Never ran"}});
  // Returns 1: the integration that never ran is the one that is synced.
  EXPECT_EQ(sync::run_due(*context_, *core::logger("korvanta::app::loops")), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE integration_id = ?1 AND trigger = 'scheduled'", {never}), 1);
}

// Each case makes an integration with five pending drafts that differ in confidence alone, syncs
// once and looks at which were booked.
TEST_F(IntegrationRoutes, AutoConfirmFollowsTheModeAndConfidence) {
  struct Case {
    // Kept as json because one case stores a boolean instead of a text.
    json mode;
    std::string journal;
    std::set<std::string> booked;  // confidences booked
  };
  // The mode must match exactly. "Always", " always" and true book nothing, so a misspelt mode
  // means that a person still decides.
  for (const Case& c : std::vector<Case>{
           {"green_only", "MEMO", {"high"}},
           {"always", "MEMO", {"high", "medium", "low"}},
           {"Always", "MEMO", {}},
           {" always", "MEMO", {}},
           {true, "MEMO", {}},
           {"always", "", {}},  // no journal: nothing is booked
       }) {
    json config = {{"auto_confirm_mode", c.mode}};
    // Integrations with the same provider and name are refused, so each case gets a random name.
    json body = {{"name", core::new_uuid_v4()}, {"config", config}};
    // Null overrides the MEMO that create() would otherwise send.
    if (c.journal.empty()) body["sync_journal_id"] = nullptr;
    const std::string id = create(body);
    std::map<std::string, std::string> drafts;
    // "none" is in no booked set, and neither is the missing confidence added below. Even the mode
    // "always" leaves both waiting.
    for (const char* conf : {"high", "medium", "low", "none"}) drafts[conf] = draft(id, balanced(), conf);
    drafts["null"] = draft(id, balanced(), std::nullopt);
    // No drafts or results are scripted, so the provider itself does nothing. Booking covers every
    // pending draft of the integration, not merely those stored in this run.
    ASSERT_TRUE(sync::run_sync(*context_, id, "A", "manual"));
    for (const auto& [conf, d] : drafts)
      EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {d}),
                c.booked.count(conf) ? "auto_booked" : "pending_review")
          << c.mode.dump() << " " << conf;
  }
}

// First books two drafts, then goes through the reasons for refusal. Refusals must leave the
// draft's status alone and add no transaction.
TEST_F(IntegrationRoutes, ConfirmBooksOnceAndRefusesWhatCannotBeBooked) {
  const std::string id = create();
  // The empty object names no journal, so the one configured on the integration is used.
  const auto confirm = [&](const std::string& d, const std::string& body = "{}") {
    return send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + d, "boek", body);
  };
  const std::string d = draft(id, balanced());
  auto r = ok(confirm(d));
  ASSERT_EQ(r["status"], "confirmed");
  const std::int64_t tx = r["transaction_id"];
  EXPECT_EQ(text("SELECT match_status || '|' || transaction_id FROM integration_events WHERE id = ?1", {d}),
            "confirmed|" + std::to_string(tx));
  // The year and period are derived from the suggestion's date: 2025-03-04 falls in fiscal year
  // 2025, period 3.
  EXPECT_EQ(text("SELECT journal_id || '|' || fiscal_year || '|' || period_number || '|' || date "
                 "FROM transactions WHERE company_id = 'A' AND id = ?1", {tx}),
            "MEMO|2025|3|2025-03-04");
  // The second line carries matched_transaction_id "7", which ends up as both document and invoice
  // reference. Its amount stands on the credit side, hence Credit.
  EXPECT_EQ(text("SELECT doc_ref || '|' || invoice_ref || '|' || debit_credit FROM transaction_lines "
                 "WHERE company_id = 'A' AND transaction_id = ?1 AND line_nr = 2", {tx}),
            "7|7|Credit");
  EXPECT_EQ(error_key(confirm(d)), "error.integrations.config");  // no longer pending

  const std::string other = draft(id, balanced());
  // A journal in the request goes before the integration's own MEMO.
  EXPECT_EQ(ok(confirm(other, R"({"journal_id":"BANK"})"))["status"], "confirmed");
  // The event stores the transaction id as text, so the number is cast before the two are
  // compared.
  EXPECT_EQ(text("SELECT journal_id FROM transactions t JOIN integration_events e ON "
                 "e.transaction_id = CAST(t.id AS TEXT) AND t.company_id = 'A' WHERE e.id = ?1", {other}),
            "BANK");

  json issues = json::parse(balanced());
  issues["issues"] = {"integrations.draft.issue.bank_account_missing", "integrations.draft.issue.revenue_missing"};
  json zero = json::parse(balanced());
  // A negative debit, refused although the amount can be read as a number.
  zero["lines"][0]["debit"] = "-5";
  json unbalanced = json::parse(balanced());
  // Debit 100.00 against credit 99.99: a difference of one cent is already too much.
  unbalanced["lines"][1]["credit"] = "99.99";
  // From here on the request has to name the journal. A missing one gives the same error key as
  // the other refusals and would hide the reason under test.
  server_.exec("UPDATE integrations SET sync_journal_id = NULL WHERE id = ?1", {id});
  struct Case {
    std::string suggestion, status, key;
  };
  // The cases are a draft no longer pending, open issues, a negative amount, unreadable text and a
  // date that does not exist, 30 February.
  for (const Case& c : std::vector<Case>{
           {balanced(), "rejected", "error.integrations.config"},
           {issues.dump(), "pending_review", "error.integrations.config"},
           {zero.dump(), "pending_review", "error.integrations.config"},
           {"not json", "pending_review", "error.integrations.config"},
           {balanced("2025-02-30"), "pending_review", "error.integrations.config"},
       }) {
    const std::string x = draft(id, c.suggestion, "high", c.status);
    EXPECT_EQ(error_key(confirm(x, R"({"journal_id":"MEMO"})")), c.key) << c.suggestion;
    EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {x}), c.status);
  }
  // A draft with issues is refused naming the first, so the caller knows what to mend.
  const auto with_issues = confirm(draft(id, issues.dump()), R"({"journal_id":"MEMO"})");
  EXPECT_EQ(json::parse(with_issues.body)["error_params"],
            json({{"issue", "integrations.draft.issue.bank_account_missing"}}))
      << with_issues.body;
  // Used three times: by its own company, by company B and in the direct call below. That works
  // because a refused draft stays pending.
  const std::string u = draft(id, unbalanced.dump());
  EXPECT_EQ(error_key(confirm(u, R"({"journal_id":"MEMO"})")), "error.integrations.config");
  EXPECT_EQ(error_key(confirm(draft(id, balanced()))), "error.integrations.config");  // no journal
  EXPECT_EQ(error_key(confirm("missing")), "error.integrations.not_found");
  EXPECT_EQ(error_key(send("POST", "/api/v1/integrations/drafts/confirm?company_id=B&id=" + u,
                           "boek_b", "{}")),
            "error.integrations.not_found");
  // The two drafts booked at the start, d and other. None of the refusals has added one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 2);

  // Direct: the refusal texts.
  auto c1 = confirm::confirm_draft(server_.pool(), {draft(id, issues.dump()), "A", "MEMO", false, std::nullopt});
  // The text lists both issues, while the parameter for the caller names the first alone.
  EXPECT_EQ(c1.error(), IntegrationError::config(
                            "suggestion has unresolved issues: integrations.draft.issue.bank_account_missing, "
                            "integrations.draft.issue.revenue_missing")
                            .with_params("issue=integrations.draft.issue.bank_account_missing"));
  auto c2 = confirm::confirm_draft(server_.pool(), {u, "A", "MEMO", false, std::nullopt});
  EXPECT_EQ(c2.error(), IntegrationError::config("transaction not balanced"));
  // Neither the call nor the integration, whose journal was cleared above, names a journal.
  auto c3 = confirm::confirm_draft(server_.pool(), {draft(id, balanced()), "A", std::nullopt, false, std::nullopt});
  EXPECT_EQ(c3.error(), IntegrationError::config("no journal configured"));
}

TEST_F(IntegrationRoutes, ADraftOnAnAccountTheCompanyLacksIsNotBooked) {
  // A provider's suggestion (payments, webshop orders, payroll alike) names account 8999.
  json elsewhere = json::parse(balanced());
  // Both amounts stay equal, so the unknown account is the one thing wrong with this draft.
  elsewhere["lines"][1]["account_id"] = "8999";
  // Automatic booking is switched on, so the same draft can first be refused by hand and then come
  // up again in a sync.
  const std::string id = create({{"config", {{"auto_confirm_mode", "always"}}}});

  // Confirmed by hand: refused with the booking service's text, the draft still waiting.
  const std::string d = draft(id, elsewhere.dump());
  auto r = send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + d, "boek", "{}");
  EXPECT_EQ(error_key(r), "error.integrations.config");
  // The first refusal left the draft pending, so the direct call reaches the same check and shows
  // its text, which the error key alone does not.
  EXPECT_EQ(confirm::confirm_draft(server_.pool(), {d, "A", std::nullopt, false, std::nullopt}).error(),
            IntegrationError::config("account '8999' does not exist"));

  // Confirmed by the sync on its own: logged, nothing booked, the next draft still booked.
  const std::string fine = draft(id, balanced(), "low");
  // Has to exist before the sync, or the warning would be missed.
  korvanta::testing::LogCapture log("integrations", spdlog::level::warn);
  // The run succeeds although one of its drafts could not be booked. One bad draft must not block
  // the sync.
  ASSERT_TRUE(sync::run_sync(*context_, id, "A", "scheduled"));
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {d}), "pending_review");
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {fine}), "auto_booked");
  // Guards against a half-written booking: not one line on the unknown account may remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'A' AND account_id = '8999'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 1);
  // Compares the start, with draft and integration id, and the end, with the reason. The words
  // between them are left free.
  bool logged = false;
  for (const auto& e : log.events())
    logged = logged || (e.text.starts_with("auto-confirm: draft " + d + " for integration " + id +
                                           " failed: ") &&
                        e.text.ends_with("account '8999' does not exist"));
  EXPECT_TRUE(logged);
}

// Nine threads go for one draft: eight confirm it over HTTP and one runs the automatic booking.
// Exactly one may win, whichever way it comes.
TEST_F(IntegrationRoutes, ConcurrentConfirmsAndAutoConfirmBookOnce) {
  const std::string id = create({{"config", {{"auto_confirm_mode", "always"}}}});
  const std::string d = draft(id, balanced());
  // Holds the threads back until all have been started, so that their requests really overlap
  // instead of following one another.
  std::atomic<bool> go{false};
  std::atomic<int> confirmed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      auto r = send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + d, "boek", "{}");
      // Losers are not checked for a particular error, since it may depend on how far the winner
      // has got.
      if (r.status == 200) ++confirmed;
    });
  // Needs no atomic: one thread writes it, and it is read after that thread has been joined.
  std::uint64_t auto_booked = 0;
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    auto_booked = confirm::auto_confirm_pending(server_.pool(), "A", id);
  });
  go = true;
  for (auto& t : threads) t.join();
  // Either one request got a 200 or the automatic run booked one draft. A sum of 2 would mean a
  // double booking, and 0 that the threads blocked one another.
  EXPECT_EQ(confirmed + static_cast<int>(auto_booked), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 1);
  // Ties the draft to the one transaction that exists, so the link cannot point to an attempt that
  // lost.
  EXPECT_EQ(text("SELECT transaction_id FROM integration_events WHERE id = ?1", {d}),
            text("SELECT CAST(id AS TEXT) FROM transactions WHERE company_id = 'A'"));
}

// A booking may need approval first. When the approval request cannot be stored, the confirmation
// has to fail as a whole and be repeatable later.
TEST_F(IntegrationRoutes, AGateThatCannotDecideLeavesTheDraftPending) {
  const std::string id = create();
  const std::string group = text("SELECT id FROM groups WHERE company_id = 'A' AND name = 'Boekhouder'");
  // With a minimum amount of 0 the rule also covers the 100.00 of balanced(), so the confirmation
  // must create an approval request.
  server_.exec(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, "
      "enabled, sort_order) VALUES ('r1', 'A', 'Alles', ?1, ?2, 'hard', 1, 0)",
      {R"({"type":"booking","min_amount":"0"})", group});
  // Makes every insert into approval_requests fail inside the database, which imitates a storage
  // error at exactly that step.
  server_.exec(
      "CREATE TRIGGER hold_requests BEFORE INSERT ON approval_requests BEGIN SELECT "
      "RAISE(ABORT, 'approvals unavailable'); END");
  const std::string d = draft(id, balanced());
  auto r = send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + d, "boek", "{}");
  // A storage failure is the server's: 500 error.storage.
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(error_key(r), "error.storage");
  // The draft must not be marked confirmed while neither a booking nor a request exists. Pending,
  // it can be tried again, as happens below.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {d}), "pending_review");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 0);

  // Once the gate can decide, the booking is held for approval and the draft is confirmed.
  server_.exec("DROP TRIGGER hold_requests");
  EXPECT_EQ(ok(send("POST", "/api/v1/integrations/drafts/confirm?company_id=A&id=" + d, "boek", "{}"))["status"],
            "confirmed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE company_id = 'A'"), 1);
  // The request carries the user who confirmed the draft, taken from the session.
  EXPECT_EQ(text("SELECT requested_by FROM approval_requests WHERE company_id = 'A'"), users_.at("boek"));
}

// Sets up four drafts: a pending with high confidence, b pending with an unreadable suggestion, c
// rejected, and one pending under a second integration.
TEST_F(IntegrationRoutes, DraftListCountGetRejectUpdate) {
  const std::string id = create();
  const std::string a = draft(id, balanced(), "high");
  const std::string b = draft(id, "not json", std::nullopt);
  const std::string c = draft(id, balanced(), "low", "rejected");
  draft(create({{"name", "B side"}, {"provider", "stripe"}}), balanced(), "medium");

  auto items = ok(send("GET", "/api/v1/integrations/drafts?company_id=A", "klant"))["items"];
  // Without a status filter the rejected draft c is left out.
  ASSERT_EQ(items.size(), 3u);
  // The draft inserted last stands first in the list.
  EXPECT_EQ(items[0]["integration_name"], "B side");
  std::vector<std::string> members;
  for (auto& [k, _] : items[1].items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"id", "integration_id", "integration_name", "provider",
                                               "external_id", "event_type", "match_confidence",
                                               "matched_invoice_id", "matched_relation_id",
                                               "match_status", "processed_at", "transaction_id",
                                               "suggestion"}));
  for (const auto& item : items)
    if (item["id"] == b) {
      // An unreadable suggestion becomes null and the rest of the list is still served, whereas an
      // unreadable integration configuration fails its whole list.
      EXPECT_TRUE(item["suggestion"].is_null());
    }
  // A limit of 0 is raised to 1; it means neither nothing nor unlimited.
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts?company_id=A&limit=0", "klant"))["items"].size(), 1u);
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts?company_id=A&status=rejected", "klant"))["items"][0]["id"], c);
  // Gives a and b. Draft c belongs to this integration too but is rejected, and the third pending
  // draft belongs to the other one.
  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts?company_id=A&integration_id=" + id, "klant"))["items"].size(), 2u);
  EXPECT_EQ(send("GET", "/api/v1/integrations/drafts?company_id=A&limit=x", "klant").status, 400);

  EXPECT_EQ(ok(send("GET", "/api/v1/integrations/drafts/count?company_id=A", "klant")),
            (json{{"pending_total", 3}, {"pending_high", 1}, {"pending_medium", 1},
                  {"pending_low_or_none", 0}, {"auto_booked_last_7d", 0}}));

  auto got = ok(send("GET", "/api/v1/integrations/drafts/get?company_id=A&id=" + a, "klant"));
  EXPECT_EQ(got["payload"], (json{{"id", "tr_1"}}));
  // Stored as NULL, answered as an empty array, so a client can loop over it without a check.
  EXPECT_EQ(got["match_reasons"], json::array());
  EXPECT_EQ(got["suggestion"]["lines"][1]["matched_transaction_id"], "7");
  EXPECT_EQ(send("GET", "/api/v1/integrations/drafts/get?company_id=A&id=nope", "klant").status, 404);

  json replaced = json::parse(balanced("2025-04-01"));
  auto u = send("POST", "/api/v1/integrations/drafts/update?company_id=A&id=" + a, "boek",
                json{{"suggestion", replaced}, {"matched_invoice_id", ""}}.dump());
  EXPECT_EQ(ok(u), (json{{"status", "updated"}}));
  // The suggestion is stored with its members in the order in which they were sent, so the texts
  // can be compared directly.
  EXPECT_EQ(text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {a}), replaced.dump());
  // An empty string is stored as such and not turned into NULL, for which text() would give
  // "<null>".
  EXPECT_EQ(text("SELECT matched_invoice_id FROM integration_events WHERE id = ?1", {a}), "");
  // Null leaves the stored value alone, unlike sync_journal_id on an integration, where null
  // clears it.
  ok(send("POST", "/api/v1/integrations/drafts/update?company_id=A&id=" + a, "boek", R"({"matched_invoice_id":null})"));
  EXPECT_EQ(text("SELECT matched_invoice_id FROM integration_events WHERE id = ?1", {a}), "");
  // A draft that is not waiting for review is not changed: not found.
  auto gone = send("POST", "/api/v1/integrations/drafts/update?company_id=A&id=" + c, "boek", "{}");
  EXPECT_EQ(gone.status, 404) << gone.body;
  // Draft a is still pending, so the refusal comes from the caller's missing right. It answers
  // 400, while 403 is for a foreign company.
  EXPECT_EQ(send("POST", "/api/v1/integrations/drafts/update?company_id=A&id=" + a, "klant", "{}").status, 400);

  EXPECT_EQ(ok(send("POST", "/api/v1/integrations/drafts/reject?company_id=A&id=" + a, "boek")),
            (json{{"status", "rejected"}}));
  // Rejecting works on pending drafts, so the second attempt finds none and changes nothing.
  auto again = send("POST", "/api/v1/integrations/drafts/reject?company_id=A&id=" + a, "boek");
  EXPECT_EQ(again.status, 404);
  EXPECT_NE(again.body.find("IntegrationDraft"), std::string::npos);
}

}  // namespace
}  // namespace korvanta::integrations
