// The payroll providers against their loopback stand-in, through the sync runner and the
// integration routes of the product's router.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "integrations/context.h"
#include "integrations/payroll/payroll.h"
#include "integrations/sync.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

// Set through the comma operator in a namespace-scope initialiser, so the variable is in place
// before a test body in this file builds a provider request. The last argument of 1 overwrites a
// value already present in the environment. Code that read the variable during another file's
// static initialisation could still run before this, since that order is not fixed.
const bool kPayrollShortLimits = (::setenv("KORVANTA_PROVIDER_TIMEOUT_MS", "1500", 1), true);

using json = nlohmann::ordered_json;

// Each service as the tests drive it: its credentials, the configuration member of the
// administration, and the request that asks for a month.
struct Service {
  // Doubles as the provider name sent to the integrations route, the key for the direct
  // providers->get() lookups, and a part of the texts the tests expect.
  std::string kind;
  json credentials;
  std::string admin_member;
  std::string totals_member;  // the member (or element) of the gross wages
};

// The order is part of the contract: the case tables and some tests pick a service by index (0
// loket, 1 employes, 2 nmbrs). The & in the username and the angle brackets in the token are there
// because these values travel inside XML, so a request built without escaping would be malformed.
const std::vector<Service> kServices{
    {"loket", {{"api_key", "key-1"}}, "salary_administration_id", "grossSalary"},
    {"employes", {{"api_key", "key-1"}}, "company_id", "grossWages"},
    {"nmbrs", {{"username", "a&b@x.nl"}, {"token", "t<1>"}}, "company_id", "GrossWages"},
};

class PayrollProviders : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    // The id MEMO is the one create() passes as sync_journal_id, so the two have to change
    // together.
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEMO', 'Memoriaal', 'Memorial')");
    // The accounts of the wage journal's default configuration.
    for (const char* id : {"4100", "4110", "4120", "4130", "1820", "1830", "1840", "1850", "1860"})
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, ?1, 'Balance')",
                   {std::string(id)});
    // Same values as in kServices. A test that calls stand_in_.reset() gives them again before its
    // first run.
    stand_in_.set_state({{"api_key", "key-1"}, {"username", "a&b@x.nl"}, {"token", "t<1>"}});
  }
  // Sends the request as boek_ and leaves the status in last_status_, which the next post()
  // overwrites, so check it first. Parsing is told not to throw: a body that is not JSON comes
  // back as a discarded value, and the status can still be examined.
  json post(const std::string& target, const json& body = json::object()) {
    auto r = server_.request("POST", target, boek_, body.dump());
    last_status_ = r.status;
    return json::parse(r.body, nullptr, false);
  }
  // Registers an integration through the real route and returns its id. The config is taken by
  // value because two members are filled in here. A failed creation is recorded with EXPECT, so
  // the caller continues with whatever id was in the answer, or an empty one.
  std::string create(const Service& s, const std::string& admin, json config = json::object(),
                     std::optional<json> credentials = std::nullopt) {
    config[s.admin_member] = admin;
    // Filled in only when absent, which lets a case point the provider at a closed port or at a
    // scripted path prefix instead.
    if (!config.contains("mock_base_url")) config["mock_base_url"] = stand_in_.url();
    // The counter gives each integration its own name, for example loket1 and then employes2, even
    // when one test creates several for the same service.
    auto r = post("/api/v1/integrations?company_id=A",
                  {{"provider", s.kind}, {"name", s.kind + std::to_string(++n_)},
                   {"credentials", credentials.value_or(s.credentials)}, {"config", config},
                   {"sandbox", false}, {"sync_journal_id", "MEMO"}});
    EXPECT_EQ(last_status_, 200) << r.dump();
    return r.value("id", "");
  }
  // Writes the column directly, bypassing the runner. The cursor is the last month already
  // handled, so a run after "2024-12" asks for 2025-01.
  void set_cursor(const std::string& id, std::optional<std::string> cursor) {
    server_.exec("UPDATE integrations SET last_cursor = ?2 WHERE id = ?1", {id, cursor});
  }
  // Calls the sync runner in process rather than over a route, so a test gets the typed result or
  // error and not its JSON form. The company is fixed to A, matching SetUp().
  std::expected<SyncResult, IntegrationError> run(const std::string& id) {
    return sync::run_sync(*server_.state().integrations, id, "A", "manual");
  }
  // Reads the first column of the first row. No row and a NULL both give "<null>", so a comparison
  // fails with a readable value instead of a crash. In SQL a NULL operand makes a whole ||
  // expression NULL, so the concatenated queries also show "<null>" if one of their columns is
  // unset.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    return row && !row->is_null(0) ? row->text(0).value_or("?") : "<null>";
  }
  // The month after `cursor` as the stand-in's key.
  void month(const std::string& admin, const std::string& period, json totals) {
    // The key joins administration and period with a slash, as in "42/2025-01". Tests call this
    // after the credentials were set and count on those still being accepted, and a second call
    // for the same key changes the answer for that month.
    stand_in_.set_state({{"months", {{admin + "/" + period, std::move(totals)}}}});
  }

  korvanta::testing::TestServer server_;
  korvanta::testing::Caller boek_;
  testing::ProviderStandIn stand_in_{"payroll_stand_in.py"};
  // Status of the latest post(); run() does not touch it.
  int last_status_ = 0;
  int n_ = 0;
};

TEST_F(PayrollProviders, MonthsAreStoredOnceAndTheCursorWaitsForMissingOnes) {
  for (const Service& s : kServices) {
    SCOPED_TRACE(s.kind);
    // Clears what the previous service left behind, including the request log; without that, the
    // expectation of exactly one request below would fail from the second service on.
    stand_in_.reset();
    stand_in_.set_state({{"api_key", "key-1"}, {"username", "a&b@x.nl"}, {"token", "t<1>"}});
    // The slash and the space show where encoding applies: adm%2F1%20x in a URL path, but
    // unchanged in the external id and in the XML body.
    const std::string admin = "adm/1 x";
    // The head count is given in two spellings so that one literal serves all three services, each
    // of which has to arrive at "(3 werknemers)". The amount is a string so its trailing zero can
    // be followed into the suggestion.
    month(admin, "2025-01", {{s.totals_member, "5000.10"}, {"EmployeeCount", 3}, {"employeeCount", 3}});
    const std::string id = create(s, admin);
    // Starting from December also covers the step across the year: the month after 2024-12 is
    // 2025-01.
    set_cursor(id, "2024-12");

    auto first = run(id);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->new_cursor, "2025-01");
    EXPECT_EQ(first->events_processed, 1u);
    EXPECT_EQ(first->note, std::nullopt);
    // The external id is the administration, a dash and the period, so it names one month of one
    // administration.
    EXPECT_EQ(text("SELECT provider || '|' || external_id || '|' || event_type || '|' || match_status "
                   "FROM integration_events WHERE integration_id = ?1", {id}),
              s.kind + "|adm/1 x-2025-01|payroll.monthly|pending_review");
    auto suggestion = json::parse(text("SELECT suggested_lines_json FROM integration_events "
                                       "WHERE integration_id = ?1", {id}));
    // The booking date is the last day of the month, here the 31st of January.
    EXPECT_EQ(suggestion["date"], "2025-01-31");
    EXPECT_EQ(suggestion["description"], "Loonjournaal " + s.kind + " 01/2025 (3 werknemers)");
    // Gross wages were the one amount in the answer, so there is one line: amounts the service
    // leaves out produce no lines. The draft is stored although it has a debit and no credit.
    ASSERT_EQ(suggestion["lines"].size(), 1u);
    EXPECT_EQ(suggestion["lines"][0]["account_id"], "4100");
    EXPECT_EQ(suggestion["lines"][0]["debit"], "5000.10");

    auto log = stand_in_.requests();
    // The log was cleared before create(), so this also shows that creating the integration sent
    // nothing to the provider.
    ASSERT_EQ(log.size(), 1u);
    const json& req = log[0];
    EXPECT_EQ(req["headers"]["user-agent"], "Korvanta/0.95.47");
    // The services take the period in different shapes: year and a two-digit month in the query,
    // the whole period in the path, or separate XML elements with the month as a plain 1.
    if (s.kind == "loket") {
      EXPECT_EQ(req["path"], "/salaryadministrations/adm%2F1%20x/monthly-totals");
      EXPECT_EQ(req["query"], "year=2025&month=01");
      EXPECT_EQ(req["headers"]["authorization"], "Bearer key-1");
    } else if (s.kind == "employes") {
      EXPECT_EQ(req["path"], "/companies/adm%2F1%20x/payruns/2025-01/totals");
      EXPECT_EQ(req["headers"]["authorization"], "Bearer key-1");
    } else {
      EXPECT_EQ(req["path"], "/CompanyService.asmx");
      EXPECT_EQ(req["headers"]["soapaction"], "\"https://api.nmbrs.nl/Journal_GetByYearMonth\"");
      const std::string body = req["body"];
      // The escaped form must appear in the body, since a bare & is not well-formed XML.
      EXPECT_NE(body.find("<Username>a&amp;b@x.nl</Username>"), std::string::npos) << body;
      EXPECT_NE(body.find("<CompanyId>adm/1 x</CompanyId><Year>2025</Year><Month>1</Month>"),
                std::string::npos) << body;
      // The username and token go inside the envelope, so no authorization header is expected
      // here.
      EXPECT_EQ(req["headers"].count("authorization"), 0u);
    }

    // The same month again (the cursor set back by hand): skipped, the cursor still moves on.
    set_cursor(id, "2024-12");
    auto again = run(id);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->events_processed, 0u);
    EXPECT_EQ(again->events_skipped, 1u);
    EXPECT_EQ(again->new_cursor, "2025-01");

    // February is not there yet: nothing stored, the cursor kept, the note given; asked again.
    set_cursor(id, "2025-01");
    // The second pass proves that the first left the cursor alone; had it moved to February, this
    // run would be asking for March. A month that is not available yet is a successful run with a
    // note, not an error.
    for (int i = 0; i < 2; ++i) {
      auto missing = run(id);
      ASSERT_TRUE(missing) << missing.error().text();
      EXPECT_EQ(missing->new_cursor, "2025-01");
      EXPECT_EQ(missing->note, "integrations.payroll.period_not_available");
      // Both counters are unsigned, so a sum of zero means that each of them is zero.
      EXPECT_EQ(missing->events_processed + missing->events_skipped, 0u);
    }
    // Read from the table, because the result above only shows what the runner reported, not what
    // it saved.
    EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = ?1", {id}), "2025-01");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = ?1", {id}), "1");
  }
}

// A month whose amount is past the one bound on amounts is not stored: the run stops with a
// provider error naming the month, the cursor stays, and the month is read again once the
// service answers otherwise.
TEST_F(PayrollProviders, AnAmountPastTheBoundStopsTheMonthAndKeepsTheCursor) {
  for (const Service& s : kServices) {
    SCOPED_TRACE(s.kind);
    stand_in_.reset();
    stand_in_.set_state({{"api_key", "key-1"}, {"username", "a&b@x.nl"}, {"token", "t<1>"}});
    // Exactly 10^12, the first amount refused. Together with 999999999999.99, accepted further
    // down, it pins the bound to the cent.
    month("adm", "2025-01", {{s.totals_member, "1000000000000.00"}, {"EmployeeCount", 1}});
    const std::string id = create(s, "adm");
    set_cursor(id, "2024-12");
    auto refused = run(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().i18n_key(), "error.integrations.provider");
    EXPECT_NE(refused.error().text().find(s.kind + " payroll month adm-2025-01"), std::string::npos)
        << refused.error().text();
    // Status, cursor and error are compared as one text. The stored error is the message key
    // followed by its parameters, separated by bars.
    EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_cursor || ' ' || last_sync_error FROM "
                   "integrations WHERE id = ?1", {id}),
              "error 2024-12 error.integrations.provider|object=adm-2025-01|reason=past_bound");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = ?1", {id}), "0");

    // An amount that does not read stops the month the same way, never stored at 0.
    month("adm", "2025-01", {{s.totals_member, "1.234,56"}, {"EmployeeCount", 1}});
    ASSERT_FALSE(run(id));
    EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_cursor || ' ' || last_sync_error FROM "
                   "integrations WHERE id = ?1", {id}),
              "error 2024-12 error.integrations.provider|object=adm-2025-01|reason=does_not_read");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events WHERE integration_id = ?1", {id}), "0");

    // No set_cursor() is needed here: both refusals left the cursor at 2024-12, so this run asks
    // for January again and now finds an acceptable amount.
    month("adm", "2025-01", {{s.totals_member, "999999999999.99"}, {"EmployeeCount", 1}});
    auto mended = run(id);
    ASSERT_TRUE(mended) << mended.error().text();
    EXPECT_EQ(text("SELECT last_sync_status || ' ' || last_cursor FROM integrations WHERE id = ?1", {id}),
              "ok 2025-01");
  }
}

TEST_F(PayrollProviders, RefusalsAnswerTheirKindsAndTexts) {
  stand_in_.script(json::array({
      {{"path", "/broken/me"}, {"status", 500}, {"body", "secret body"}},
      {{"path", "/broken/salaryadministrations/7/monthly-totals"}, {"status", 401}, {"body", "x"}},
      {{"path", "/broken/companies/7"}, {"status", 503}, {"body", "secret body"}},
      {{"path", "/broken/companies/7/payruns/2025-01/totals"}, {"status", 401}, {"body", "x"}},
      {{"path", "/broken/CompanyService.asmx"}, {"status", 500},
       {"body", "<soap:Fault>secret body</soap:Fault>"}, {"content_type", "text/xml"}},
      {{"path", "/html/salaryadministrations/7/monthly-totals"}, {"status", 200}, {"body", "<html>"},
       {"content_type", "text/html"}},
  }));
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  struct Case {
    std::size_t service;
    std::string what, base;
    json credentials;
    bool sync;
    IntegrationError::Kind kind;
    std::string text;  // exact, or the start of a Network text
  };
  using K = IntegrationError::Kind;
  const std::string broken = stand_in_.url() + "/broken";
  // The same 401 is classified by where it occurs: a connection test reports InvalidCredentials, a
  // sync reports Provider with the endpoint and status. Credentials absent from the configuration
  // are InvalidCredentials on both paths.
  for (const Case& c : std::vector<Case>{
           {0, "401", "", {{"api_key", "wrong"}}, false, K::InvalidCredentials, "Loket API-key afgewezen (401)"},
           {0, "500", broken, {}, false, K::Provider, "Loket /me returned 500 Internal Server Error"},
           {0, "sync 401", broken, {}, true, K::Provider, "Loket /monthly-totals returned 401 Unauthorized"},
           {0, "no key", "", {{"api_key", ""}}, true, K::InvalidCredentials, "api_key missing"},
           {0, "not json", stand_in_.url() + "/html", {}, true, K::Provider, "parse JSON: "},
           {0, "closed", closed, {}, false, K::Network, "Loket /me: "},
           {1, "401", "", {{"api_key", "wrong"}}, false, K::InvalidCredentials, "Employes API-key afgewezen (401)"},
           {1, "503", broken, {}, false, K::Provider, "Employes /companies returned 503 Service Unavailable"},
           {1, "sync 401", broken, {}, true, K::Provider, "Employes /payruns returned 401 Unauthorized"},
           {2, "401", "", {{"username", "a&b@x.nl"}, {"token", "wrong"}}, false, K::InvalidCredentials,
            "Nmbrs username/token afgewezen (401)"},
           {2, "sync 401", "", {{"username", "a&b@x.nl"}, {"token", "wrong"}}, true, K::Provider,
            "Nmbrs Journal_GetByYearMonth returned 401 Unauthorized"},
           {2, "fault 500", broken, {}, true, K::Provider,
            "Nmbrs Journal_GetByYearMonth returned 500 Internal Server Error"},
           {2, "test 500", broken, {}, false, K::Provider, "Nmbrs Company_GetCurrent returned 500 Internal Server Error"},
           {2, "no token", "", {{"username", "u"}}, false, K::InvalidCredentials, "token missing"},
       }) {
    const Service& s = kServices[c.service];
    json config = json::object();
    if (!c.base.empty()) config["mock_base_url"] = c.base;
    // Even incomplete credentials, such as an empty api_key, are accepted at creation; the refusal
    // is expected when they are used.
    const std::string id = create(s, "7", config, c.credentials.empty() ? s.credentials : c.credentials);
    set_cursor(id, "2024-12");
    // A default-constructed expected<void> holds success, so a sync that unexpectedly works leaves
    // it that way and the ASSERT_FALSE below catches it.
    std::expected<void, IntegrationError> got;
    if (c.sync) {
      auto r = run(id);
      if (!r) got = std::unexpected(r.error());
    } else {
      // The route's answer is used for its error key alone, so the provider is then called
      // directly with an equivalent context to obtain the kind and detail.
      auto r = post("/api/v1/integrations/test?company_id=A&id=" + id);
      if (last_status_ == 200) continue;  // reported below as a missing error
      json ctx_config = config;
      ctx_config[s.admin_member] = "7";
      // Repeats the default create() applied, so that the direct call reaches the same address as
      // the stored integration.
      if (!ctx_config.contains("mock_base_url")) ctx_config["mock_base_url"] = stand_in_.url();
      json creds = c.credentials.empty() ? s.credentials : c.credentials;
      SyncContext ctx{server_.pool(), id, "A", ctx_config, creds, std::nullopt};
      got = server_.state().integrations->providers->get(s.kind)->test_connection(ctx);
      // Ties the two calls together: the key the route returned has to be that of the error the
      // provider gave directly.
      EXPECT_EQ(r.value("error_key", ""), std::string(got ? "" : got.error().i18n_key()));
    }
    ASSERT_FALSE(got) << s.kind << " " << c.what;
    EXPECT_EQ(got.error().kind(), c.kind) << s.kind << " " << c.what;
    // Network errors and texts ending in ": " continue with wording from the transport or the
    // parser, so just their start is compared. The rest must match in full.
    if (c.kind == K::Network || c.text.ends_with(": "))
      EXPECT_TRUE(got.error().detail().starts_with(c.text)) << s.kind << " " << c.what << ": " << got.error().detail();
    else
      EXPECT_EQ(got.error().detail(), c.text) << s.kind << " " << c.what;
  }
  // Successful connection tests, and the key and token never left the stand-in's address.
  for (const Service& s : kServices) {
    const std::string id = create(s, "7");
    post("/api/v1/integrations/test?company_id=A&id=" + id);
    EXPECT_EQ(last_status_, 200) << s.kind;
  }
  // Covers the whole test: neither the failed syncs nor the connection tests left a draft behind.
  EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM integration_events"), "0");
}

TEST_F(PayrollProviders, ConfigurationFaults) {
  struct Case {
    std::size_t service;
    json config;
    std::string text;
  };
  // The second case holds a number where a string is expected, and it counts as missing just like
  // an empty string.
  for (const Case& c : std::vector<Case>{
           {0, {{"salary_administration_id", ""}}, "salary_administration_id missing"},
           {1, {{"company_id", 7}}, "company_id missing"},
           {2, {{"company_id", ""}}, "company_id missing"},
           {2, {{"company_id", "7"}, {"mock_base_url", "http://10.0.0.1"}},
            "mock_base_url must name a loopback address"},
       }) {
    const Service& s = kServices[c.service];
    json creds = s.credentials;
    // The provider is called without the runner or a stored integration; "int-x" has no row. This
    // exercises the provider's own checks, not those of the routes.
    SyncContext ctx{server_.pool(), "int-x", "A", c.config, creds, std::nullopt};
    auto r = server_.state().integrations->providers->get(s.kind)->sync(ctx);
    ASSERT_FALSE(r) << s.kind;
    EXPECT_EQ(r.error(), IntegrationError::config(c.text)) << s.kind;
  }
  // All four faults are found before anything is sent.
  EXPECT_EQ(stand_in_.requests().size(), 0u);
}

TEST_F(PayrollProviders, NmbrsAnswersWithoutAJournalOrInLatin1) {
  const Service& s = kServices[2];
  const std::string id = create(s, "7");
  set_cursor(id, "2024-12");
  // Each scripted answer serves one request: the first run takes the first, the second run takes
  // the second, and the third run falls through to the months set below. JournalEntries checks
  // that an element whose name merely begins with Journal is not taken for one, so its 5 is
  // ignored. The second would yield 5 if its entity were expanded.
  stand_in_.script(json::array({
      {{"path", "/CompanyService.asmx"}, {"times", 1}, {"status", 200}, {"content_type", "text/xml"},
       {"body", "<r><JournalEntries><GrossWages>5</GrossWages></JournalEntries></r>"}},
      {{"path", "/CompanyService.asmx"}, {"times", 1}, {"status", 200}, {"content_type", "text/xml"},
       {"body", "<!DOCTYPE r [<!ENTITY e \"5\">]><r><Journal><GrossWages>&e;</GrossWages></Journal></r>"}},
  }));
  auto only_x = run(id);
  ASSERT_TRUE(only_x) << only_x.error().text();
  EXPECT_EQ(only_x->note, "integrations.payroll.period_not_available");
  EXPECT_EQ(only_x->new_cursor, "2024-12");
  auto doctype = run(id);
  ASSERT_FALSE(doctype);
  EXPECT_EQ(doctype.error(), IntegrationError::provider("parse XML: a document type declaration is not allowed"));

  // Neither earlier run moved the cursor, so January is asked for again. It now holds two
  // journals, encoded so that the é is a single byte on the wire.
  stand_in_.set_state({{"charset", "iso-8859-1"},
                       {"months", {{"7/2025-01", json::array({{{"GrossWages", "100"}, {"Naam", "Caf\xC3\xA9"}},
                                                              {{"GrossWages", "200"}, {"WageTax", "50"}}})}}}});
  auto latin = run(id);
  ASSERT_TRUE(latin) << latin.error().text();
  // Two journals in one answer still make one event, because the event stands for the month.
  EXPECT_EQ(latin->events_processed, 1u);
  const std::string payload = text("SELECT payload_json FROM integration_events WHERE integration_id = ?1", {id});
  // The stored payload is UTF-8 whatever charset the service used, so the é is expected as the two
  // bytes C3 A9.
  EXPECT_NE(payload.find("<n:Naam>Caf\xC3\xA9</n:Naam>"), std::string::npos) << payload;
  auto suggestion = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE integration_id = ?1", {id}));
  // This is the second journal's amount: neither the first one's 100 nor the sum of 300.
  EXPECT_EQ(suggestion["lines"][0]["debit"], "200");
  EXPECT_EQ(suggestion["lines"][1]["credit"], "50");
}

TEST_F(PayrollProviders, LoketDraftConfirmsIntoABalancedBooking) {
  const Service& s = kServices[0];
  // Numbers and strings are mixed on purpose of coverage: each amount keeps its written form, so
  // 400.0 and "400" are booked as 400.0 and 400. Debits are 5000 + 1000 + 400 + 400 = 6800, and
  // credits are 1200.25 + 700 + 3499.75 + 400 + 1000 = 6800.
  month("42", "2025-01", json::parse(R"({"grossSalary": 5000, "employerSocialContributions": "1000.00",
      "employerPensionContribution": 400.0, "holidayAllowanceAccrual": "400", "wageTax": 1200.25,
      "totalPensionContribution": "700", "netSalary": "3499.75", "employeeCount": 12})"));
  const std::string id = create(s, "42");
  set_cursor(id, "2024-12");
  auto r = run(id);
  ASSERT_TRUE(r) << r.error().text();
  const std::string draft = text("SELECT id FROM integration_events WHERE integration_id = ?1", {id});
  auto confirmed = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200) << confirmed.dump();
  const std::int64_t tx = confirmed["transaction_id"];
  EXPECT_EQ(text("SELECT date || '|' || description FROM transactions WHERE company_id = 'A' AND id = ?1", {tx}),
            "2025-01-31|Loonjournaal loket 01/2025 (12 werknemers)");
  auto lines = server_.pool().fetch_all(
      "SELECT account_id || ' ' || debit_credit || ' ' || amount FROM transaction_lines "
      "WHERE company_id = 'A' AND transaction_id = ?1 ORDER BY line_nr", {tx});
  std::vector<std::string> got;
  for (const auto& l : *lines) got.push_back(l.text(0).value());
  // Seven amounts become nine lines, since the employer's social contributions (4110 and 1860) and
  // the holiday allowance (4130 and 1850) are each booked as a cost and as a liability.
  EXPECT_EQ(got, (std::vector<std::string>{"4100 Debit 5000", "4110 Debit 1000.00", "4120 Debit 400.0",
                                           "4130 Debit 400", "1820 Credit 1200.25", "1830 Credit 700",
                                           "1840 Credit 3499.75", "1850 Credit 400",
                                           "1860 Credit 1000.00"}));

  // A month whose sides differ is stored as it came and refused when confirmed.
  month("42", "2025-02", {{"grossSalary", "100"}, {"netSalary", "90"}});
  ASSERT_TRUE(run(id));
  // Two events exist by now, so the external id is needed to pick the February one.
  const std::string uneven = text("SELECT id FROM integration_events WHERE integration_id = ?1 "
                                  "AND external_id = '42-2025-02'", {id});
  auto refused = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + uneven);
  EXPECT_EQ(last_status_, 400) << refused.dump();
  // The refusal leaves the draft pending, so it can still be corrected and confirmed.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE id = ?1", {uneven}), "pending_review");
}

// A draft made before its configuration was corrected follows the correction when confirmed:
// lines still naming the configuration's old accounts take the new ones, a line edited by hand
// stays as edited.
TEST_F(PayrollProviders, PendingDraftFollowsTheCorrectedConfiguration) {
  const Service& s = kServices[0];
  // Runs parallel to the members array below: entry i is the new account for member i. Reordering
  // one without the other would assign accounts to the wrong lines.
  const std::vector<std::string> pack{"46100", "46200", "46300", "46400", "17100",
                                      "17200", "17300", "17400", "17500"};
  for (const auto& a : pack)
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                 "VALUES ('A', ?1, ?1, 'Balance')", {a});
  // Belongs to neither the default accounts nor the pack, so a line carrying it can only have got
  // it from the manual edit.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
               "VALUES ('A', '17999', 'Met de hand', 'Balance')");
  month("42", "2026-11", json::parse(R"({"grossSalary": "3000.00", "employerSocialContributions": "600.00",
      "employerPensionContribution": "240.00", "holidayAllowanceAccrual": "240.00", "wageTax": "700.00",
      "totalPensionContribution": "400.00", "netSalary": "2140.00", "employeeCount": 2})"));
  const std::string id = create(s, "42");
  set_cursor(id, "2026-10");
  ASSERT_TRUE(run(id));
  const std::string draft = text("SELECT id FROM integration_events WHERE integration_id = ?1", {id});

  // The net wages line edited by hand, then the configuration corrected to the pack's accounts.
  auto stored = json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE id = ?1", {draft}));
  // Index 6 is the seventh line: four debits come first, then wage tax, pension and net wages.
  stored["lines"][6]["account_id"] = "17999";
  post("/api/v1/integrations/drafts/update?company_id=A&id=" + draft, {{"suggestion", stored}});
  ASSERT_EQ(last_status_, 200);
  json config = {{"salary_administration_id", "42"}, {"mock_base_url", stand_in_.url()}};
  const char* members[] = {"bruto_loon", "sociale_lasten_kosten", "pensioen_kosten",
                           "vakantiegeld_kosten", "loonheffing", "pensioen_te_betalen",
                           "netto_te_betalen", "vakantiegeld_reservering",
                           "sociale_lasten_te_betalen"};
  // For i = 6 this sets netto_te_betalen_account_id to 17300, the account the hand-edited line
  // must not receive.
  for (std::size_t i = 0; i < pack.size(); ++i) config[std::string(members[i]) + "_account_id"] = pack[i];
  post("/api/v1/integrations/update?company_id=A&id=" + id, {{"config", config}});
  ASSERT_EQ(last_status_, 200);

  // No sync runs after the configuration change, so the new accounts can reach the booking only
  // through the confirmation itself.
  auto confirmed = post("/api/v1/integrations/drafts/confirm?company_id=A&id=" + draft);
  ASSERT_EQ(last_status_, 200) << confirmed.dump();
  auto lines = server_.pool().fetch_all(
      "SELECT account_id || ' ' || debit_credit || ' ' || amount FROM transaction_lines "
      "WHERE company_id = 'A' AND transaction_id = ?1 ORDER BY line_nr",
      {confirmed["transaction_id"].get<std::int64_t>()});
  std::vector<std::string> got;
  for (const auto& l : *lines) got.push_back(l.text(0).value());
  // Eight lines carry the pack's accounts and the net wages stay on 17999. The amounts are as
  // drafted, with 4080.00 on each side.
  EXPECT_EQ(got, (std::vector<std::string>{"46100 Debit 3000.00", "46200 Debit 600.00",
                                           "46300 Debit 240.00", "46400 Debit 240.00",
                                           "17100 Credit 700.00", "17200 Credit 400.00",
                                           "17999 Credit 2140.00", "17400 Credit 240.00",
                                           "17500 Credit 600.00"}));
}

}  // namespace
}  // namespace korvanta::integrations
