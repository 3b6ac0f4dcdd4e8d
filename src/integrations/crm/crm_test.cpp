#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/database.h"
#include "integrations/crm/crm.h"
#include "testing/provider_stand_in.h"

namespace korvanta::integrations::crm {
namespace {

// Runs during static initialisation, before any test body; the last argument 1 replaces a value
// already set in the environment. The comma expression only gives the constant something to hold.
const bool kShortLimits = (::setenv("KORVANTA_PROVIDER_TIMEOUT_MS", "1500", 1), true);

using json = nlohmann::ordered_json;

// GoogleTest builds a new fixture for each test, so every test starts with its own database
// object, and both helpers work for company acme and integration int_1.
class Crm : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  std::string relation(const std::string& source, const std::string& external_id) {
    return db.text("SELECT r.name || '|' || COALESCE(r.email, '-') || '|' || "
                   "COALESCE(r.telephone, '-') || '|' || COALESCE(r.website, '-') || '|' || "
                   "r.street_address_street || '|' || r.street_address_city || '|' || "
                   "r.street_address_country FROM relation_external_mappings m JOIN relations r "
                   "ON r.company_id = m.company_id AND r.id = m.relation_id WHERE m.company_id = "
                   "'acme' AND m.source = ?1 AND m.external_id = ?2",
                   {source, external_id})
        .value_or("<none>");
  }
  std::expected<SyncResult, IntegrationError> sync(const IntegrationProvider& p, const json& credentials,
                                                   const json& config) {
    // The context takes config before credentials, the reverse of this helper's parameters. Both
    // are json, so swapping them would still compile.
    SyncContext ctx{db.pool(), "int_1", "acme", config, credentials, std::nullopt};
    return p.sync(ctx);
  }
  std::expected<void, IntegrationError> test(const IntegrationProvider& p, const json& credentials,
                                             const json& config) {
    SyncContext ctx{db.pool(), "int_1", "acme", config, credentials, std::nullopt};
    return p.test_connection(ctx);
  }
};

TEST_F(Crm, UpsertFollowsTheLinkOnly) {
  db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakkerij')");
  // Only the id, name, email and telephone are given; the six empty braces leave website through
  // tax_ident unset.
  CrmRelation r{"7", "Bakkerij", "info@bakkerij.nl", "010-1234567", {}, {}, {}, {}, {}, {}};
  auto first = upsert_relation(db.pool(), "acme", "int_1", "pipedrive", r);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->outcome, UpsertOutcome::Created);
  EXPECT_TRUE(first->relation_id.starts_with("rel_")) << first->relation_id;
  // The prefix "rel_" takes 4 characters and leaves 32 for the rest of the id.
  EXPECT_EQ(first->relation_id.size(), 36u);
  // The relation entered by hand under the same name is not matched or touched.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme' AND name = 'Bakkerij'"), 2);
  // The record named no address at all: street and city read as empty texts and the country as NL,
  // not as "-".
  EXPECT_EQ(relation("pipedrive", "7"), "Bakkerij|info@bakkerij.nl|010-1234567|-|||NL");

  // Renamed, phone lost, a website added: the name follows, the phone stays.
  r.name = "Bakkerij de Wit";
  // An unset value means the record says nothing about it, which must not erase the number stored
  // by the first upsert.
  r.telephone.reset();
  r.website = "bakkerij.nl";
  auto second = upsert_relation(db.pool(), "acme", "int_1", "pipedrive", r);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outcome, UpsertOutcome::Updated);
  EXPECT_EQ(second->relation_id, first->relation_id);
  EXPECT_EQ(relation("pipedrive", "7"), "Bakkerij de Wit|info@bakkerij.nl|010-1234567|bakkerij.nl|||NL");
  EXPECT_EQ(db.text("SELECT name FROM relations WHERE id = 'R1'"), "Bakkerij");

  // The same record id in another CRM is another relation; a deleted relation takes its link
  // along, and the next sync creates a new one.
  auto other = upsert_relation(db.pool(), "acme", "int_2", "hubspot", r);
  ASSERT_TRUE(other);
  EXPECT_NE(other->relation_id, first->relation_id);
  db.exec("DELETE FROM relations WHERE company_id = 'acme' AND id = ?1", {first->relation_id});
  // Had the link outlived its relation, this call would find a link that points nowhere and could
  // not answer Created.
  auto again = upsert_relation(db.pool(), "acme", "int_1", "pipedrive", r);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, UpsertOutcome::Created);
  EXPECT_NE(again->relation_id, first->relation_id);

  // A company that does not exist is refused as a whole: no link without its relation.
  auto refused = upsert_relation(db.pool(), "nope", "int_1", "pipedrive", r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IntegrationError::Kind::Storage);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relation_external_mappings WHERE company_id = 'nope'"), 0);
}

TEST_F(Crm, FirstArrayValue) {
  struct Case {
    json object;
    std::optional<std::string> value;
  };
  // The first case skips an empty text and takes the next element's value. The others have nothing
  // to take: an empty array, a bare text instead of an array, a number beside an element without
  // "value", and no member at all.
  for (const Case& c : std::vector<Case>{
           {{{"email", {{{"value", ""}}, {{"value", "b@x.nl"}}}}}, "b@x.nl"},
           {{{"email", json::array()}}, std::nullopt},
           {{{"email", "a@x.nl"}}, std::nullopt},
           {{{"email", {{{"value", 5}}, {{"label", "work"}}}}}, std::nullopt},
           {json::object(), std::nullopt},
       })
    EXPECT_EQ(first_array_value(c.object, "email"), c.value) << c.object.dump();
}

// Builds a record whose first email is empty, so a stored address proves that the reader went on
// to the second. The address is one text, which ends up whole in the street while the city stays
// empty. Without a phone the member is an empty array, not absent.
json organisation(int id, const std::string& name, std::optional<std::string> phone) {
  json o = {{"id", id}, {"name", name},
            {"email", {{{"value", ""}, {"primary", false}}, {{"value", name + "@x.nl"}}}},
            {"address", "Markt 1, Gouda"}};
  o["phone"] = phone ? json::array({{{"value", *phone}}}) : json::array();
  return o;
}

TEST_F(Crm, PipedriveKeepsOneRelationPerOrganisation) {
  testing::ProviderStandIn pd("pipedrive_stand_in.py");
  // The characters +, / and = have a meaning of their own in a query string, so this token only
  // arrives intact when it is percent-encoded, as a%2Bb%2Fc%3D.
  const std::string token = "a+b/c=";
  json orgs = json::array();
  // With 500 records to a page, 1234 organisations and the one added below fill two pages and
  // leave 235 for a third, so both the full and the partial page are covered.
  for (int i = 1; i <= 1234; ++i) orgs.push_back(organisation(i, "Org" + std::to_string(i), "010-" + std::to_string(i)));
  orgs.push_back({{"id", "99999"}, {"name", "text id"}});  // passed over, not counted
  pd.set_state({{"api_token", token}, {"organizations", orgs}});
  PipedriveProvider provider;
  const json credentials = {{"api_token", token}};
  const json config = {{"company_domain", "acme"}, {"mock_base_url", pd.url() + "/api/v1"}};

  // Two runs at once: every organisation ends with exactly one relation and one link.
  std::expected<SyncResult, IntegrationError> a, b;
  // Both runs share the provider and the database pool, and each writes only its own result. The
  // joins must come before a and b are read.
  std::thread ta([&] { a = sync(provider, credentials, config); });
  std::thread tb([&] { b = sync(provider, credentials, config); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a) << a.error().text();
  ASSERT_TRUE(b) << b.error().text();
  // Each run counts all 1234 valid organisations, whichever of the two created the relation, hence
  // 2 x 1234. The record with a text id would have made it 2470.
  EXPECT_EQ(a->events_processed + b->events_processed, 2468u);
  EXPECT_EQ(a->new_cursor, std::nullopt);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 1234);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relation_external_mappings WHERE source = 'pipedrive' "
                     "AND integration_id = 'int_1'"), 1234);
  auto log = pd.requests();
  // Two runs of three pages each.
  ASSERT_EQ(log.size(), 6u);
  // The requests of the two runs may interleave in any order, so the queries are counted instead
  // of compared by position; each start must occur once per run.
  std::multiset<std::string> queries;
  for (const auto& r : log) queries.insert(r["query"].get<std::string>());
  for (const char* start : {"0", "500", "1000"})
    EXPECT_EQ(queries.count(std::string("api_token=a%2Bb%2Fc%3D&start=") + start + "&limit=500"), 2u) << start;
  EXPECT_EQ(relation("pipedrive", "3"), "Org3|Org3@x.nl|010-3|-|Markt 1, Gouda||NL");

  // Renamed and without phone: the name changes, the stored phone stays.
  orgs[2]["name"] = "Org3 BV";
  orgs[2]["phone"] = json::array();
  pd.set_state({{"organizations", orgs}});
  auto third = sync(provider, credentials, config);
  ASSERT_TRUE(third);
  // Unchanged organisations count as processed too: only one record differs from the previous run.
  EXPECT_EQ(third->events_processed, 1234u);
  EXPECT_EQ(relation("pipedrive", "3"), "Org3 BV|Org3@x.nl|010-3|-|Markt 1, Gouda||NL");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 1234);
}

TEST_F(Crm, HubSpotReadsEveryCompanyPage) {
  testing::ProviderStandIn hs("hubspot_stand_in.py");
  json companies = json::array();
  // Each company carries an empty country, a null zip and a property the provider does not
  // request, so the sync has to cope with all three. With the extra record below there are 151,
  // which makes one full page of 100 and a second of 51.
  for (int i = 1; i <= 150; ++i)
    companies.push_back({{"id", std::to_string(i)},
                         {"properties", {{"name", "Co" + std::to_string(i)}, {"phone", "020-1"},
                                         {"city", "Delft"}, {"country", ""}, {"zip", nullptr},
                                         {"notes", "not asked"}}}});
  // HubSpot ids are expected as text, the opposite of Pipedrive, so this numeric id is passed over
  // and the count stays at 150.
  companies.push_back({{"id", 151}, {"properties", {{"name", "number id"}}}});
  hs.set_state({{"access_token", "pat-1"}, {"companies", companies}});
  HubSpotProvider provider;
  const json credentials = {{"access_token", "pat-1"}};
  const json config = {{"mock_base_url", hs.url()}};
  auto first = sync(provider, credentials, config);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->events_processed, 150u);
  auto log = hs.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["query"], "limit=100&properties=name,domain,phone,city,country,zip,address,vat_id");
  // The second request repeats the whole property list and adds only the position after which to
  // continue.
  EXPECT_EQ(log[1]["query"], "limit=100&properties=name,domain,phone,city,country,zip,address,vat_id&after=100");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer pat-1");
  EXPECT_EQ(relation("hubspot", "7"), "Co7|-|020-1|-||Delft|NL");

  // Index 6 is company 7. Its properties are replaced as a whole, so the phone is now empty and
  // the city absent; both must keep their stored values, 020-1 and Delft.
  companies[6]["properties"] = {{"name", "Co7 renamed"}, {"phone", ""}};
  hs.set_state({{"companies", companies}});
  auto second = sync(provider, credentials, config);
  ASSERT_TRUE(second);
  EXPECT_EQ(relation("hubspot", "7"), "Co7 renamed|-|020-1|-||Delft|NL");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 150);
}

TEST_F(Crm, RefusalsAndHosts) {
  testing::ProviderStandIn pd("pipedrive_stand_in.py");
  testing::ProviderStandIn hs("hubspot_stand_in.py");
  pd.set_state({{"api_token", "t"}});
  hs.set_state({{"access_token", "pat-1"}});
  // The scripted paths start with /broken, so only cases whose base ends in /broken meet these
  // answers. The first body is 201 characters, one more than the error text keeps, which shows the
  // cut to 200 and the added ellipsis.
  pd.script(json::array({{{"path", "/broken/users/me"}, {"status", 403}, {"body", std::string(201, 'x')}},
                         {{"path", "/broken/organizations"}, {"status", 500}, {"body", "oops"}}}));
  hs.script(json::array({{{"path", "/broken/account-info/v3/details"}, {"status", 500}, {"body", "down"}},
                         {{"path", "/broken/crm/v3/objects/companies"}, {"status", 502}, {"body", "bad"}}}));
  PipedriveProvider pipedrive;
  HubSpotProvider hubspot;
  struct Case {
    const IntegrationProvider* provider;
    json credentials;
    std::string base;
    bool sync;
    IntegrationError::Kind kind;
    std::string text;
  };
  using K = IntegrationError::Kind;
  const std::string p = pd.url() + "/api/v1", h = hs.url();
  // A 401 is judged by the call that met it: the connection test reports invalid credentials in
  // its own words, while a sync reports a provider error with the response body. Missing or empty
  // credentials are invalid in both calls. The HubSpot texts name a short path, such as
  // /companies, not the full one requested.
  for (const Case& c : std::vector<Case>{
           {&pipedrive, {{"api_token", "bad"}}, p, false, K::InvalidCredentials, "Pipedrive wees het API-token af (401)"},
           {&pipedrive, {{"api_token", "bad"}}, p, true, K::Provider,
            R"(Pipedrive /organizations returned 401 Unauthorized: {"success": false, "error": "unauthorized access", "errorCode": 401})"},
           {&pipedrive, {{"api_token", "t"}}, pd.url() + "/broken", false, K::Provider,
            "Pipedrive /users/me returned 403 Forbidden: " + std::string(200, 'x') + "\u2026"},
           {&pipedrive, {{"api_token", "t"}}, pd.url() + "/broken", true, K::Provider,
            "Pipedrive /organizations returned 500 Internal Server Error: oops"},
           {&pipedrive, {{"api_token", ""}}, p, true, K::InvalidCredentials, "api_token missing"},
           {&hubspot, {{"access_token", "no"}}, h, false, K::InvalidCredentials, "HubSpot wees het access-token af (401)"},
           {&hubspot, {{"access_token", "pat-1"}}, h + "/broken", false, K::Provider,
            "HubSpot /account-info returned 500 Internal Server Error: down"},
           {&hubspot, {{"access_token", "pat-1"}}, h + "/broken", true, K::Provider,
            "HubSpot /companies returned 502 Bad Gateway: bad"},
           {&hubspot, json::object(), h, false, K::InvalidCredentials, "access_token missing"},
       }) {
    const json config = {{"mock_base_url", c.base}};
    // A starting value only; each branch below replaces it with the error its call returned.
    IntegrationError e = IntegrationError::config("");
    if (c.sync) {
      auto r = sync(*c.provider, c.credentials, config);
      ASSERT_FALSE(r) << c.text;
      e = r.error();
    } else {
      auto r = test(*c.provider, c.credentials, config);
      ASSERT_FALSE(r) << c.text;
      e = r.error();
    }
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.detail(), c.text);
  }
  EXPECT_TRUE(test(pipedrive, {{"api_token", "t"}}, {{"mock_base_url", p}}));
  EXPECT_TRUE(test(hubspot, {{"access_token", "pat-1"}}, {{"mock_base_url", h}}));

  struct Host {
    json config;
    std::optional<std::string> base;
  };
  for (const Host& c : std::vector<Host>{
           {{{"company_domain", "acme"}}, "https://acme.pipedrive.com/api/v1"},
           {{{"company_domain", "acme.evil.com"}}, std::nullopt},
           {{{"company_domain", "evil.com/x"}}, std::nullopt},
           {{{"company_domain", "Acme"}}, std::nullopt},
           {{{"company_domain", ""}}, std::nullopt},
           {json::object(), std::nullopt},
           {{{"company_domain", "acme"}, {"mock_base_url", "http://127.0.0.1:9/api/v1"}}, "http://127.0.0.1:9/api/v1"},
       }) {
    auto b = pipedrive::api_base(c.config);
    // Turns the result into an optional, so that one comparison covers both a base address and a
    // refusal.
    EXPECT_EQ(b ? std::optional(*b) : std::nullopt, c.base) << c.config.dump();
    if (!b) {
      EXPECT_EQ(b.error().kind(), IntegrationError::Kind::Config) << c.config.dump();
    }
  }
  EXPECT_EQ(pipedrive::api_base(json::object()).error().detail(), "company_domain missing");
}

}  // namespace
}  // namespace korvanta::integrations::crm
