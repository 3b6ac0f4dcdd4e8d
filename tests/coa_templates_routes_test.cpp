// The chart-of-accounts template routes over real HTTP: the list and one pack for any signed-in
// caller, and applying a pack to a company in one transaction, with its guards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "coa_templates/loader.h"
#include "app/testing/server.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

// GoogleTest builds a new fixture for each test, so companies, users, local packs and applied
// templates never carry over from one test to the next.
class TemplateRoutes : public ::testing::Test {
 protected:
  // DATABASE_URL belongs to the whole process, so the old value is kept first and TearDown puts it
  // back. The member server_ is already constructed when this runs.
  void SetUp() override {
    // The local pack directory lies beside the database file that DATABASE_URL names.
    if (const char* v = std::getenv("DATABASE_URL")) saved_url_ = v;
    ::setenv("DATABASE_URL", ("sqlite:" + (packs_ / "books.db").string()).c_str(), 1);
    // Only this directory is created here; a test that needs a local pack writes its JSON file
    // into it.
    std::filesystem::create_directory(packs_ / "templates");
    server_.add_company("A", "A bv");
    server_.add_company("B", "B bv");
    // Both users belong to A alone. A test that works on B has to add its own user there, and a
    // request by these two for B must be refused.
    bookkeeper_ = server_.login(server_.add_user("boekhouder", "A", "Boekhouder"));
    client_ = server_.login(server_.add_user("klant", "A", "Klant"));
  }
  // Runs after a failed ASSERT as well, so the changed variable cannot leak into later tests of
  // the same process.
  void TearDown() override {
    if (saved_url_) ::setenv("DATABASE_URL", saved_url_->c_str(), 1);
    else ::unsetenv("DATABASE_URL");
  }

  // The middleware checks the query's company (default when absent) for every request; the
  // route works on the body's.
  testing::RawResponse apply(const json& body, const testing::Caller& who,
                             const std::string& query_company = "A") {
    // The id goes into the URL unescaped, so pass plain ids only. The body's company_id may differ
    // from it, which is how the tests get past the middleware and reach the route's own check.
    return server_.post("/api/v1/coa-templates/apply?company_id=" + query_company, body.dump(), who);
  }
  // A table name cannot be bound as an SQL parameter, so it is joined into the text and must be a
  // literal from the test; the company is bound.
  std::int64_t rows(const std::string& table, const std::string& company) {
    return testing::count(server_.pool(), "SELECT COUNT(*) FROM " + table + " WHERE company_id = ?1",
                          {company});
  }

  // Members are destroyed in reverse order, so the pack directory outlives the server that may
  // read from it.
  testing::TempDir packs_;
  // Empty means the variable was not set at all, which TearDown restores with unsetenv rather than
  // with an empty value.
  std::optional<std::string> saved_url_;
  testing::TestServer server_;
  testing::Caller bookkeeper_, client_;
};

// Uses the client, who is refused when applying a pack, to show that reading needs no such
// permission.
TEST_F(TemplateRoutes, ListsAndShowsPacksToAnySignedInCaller) {
  // The lower-case nl must still match packs whose country is NL.
  auto nl = server_.get("/api/v1/coa-templates?company_id=A&country=nl", client_);
  ASSERT_EQ(nl.status, 200) << nl.body;
  json items = json::parse(nl.body)["items"];
  ASSERT_EQ(items.size(), 10u);
  // Compares the serialised text, so key order counts too; ordered_json keeps the order in which
  // the keys arrived. A list item carries counts instead of the accounts and journals themselves.
  EXPECT_EQ(items[0].dump(),
            R"({"id":"algemeen","name":{"nl":"Algemeen","en":"General","de":"Allgemein",)"
            R"("fr":"Général"},"description":{"nl":"Generiek MKB-rekeningschema. Goed startpunt als )"
            R"(geen branche-template precies past — kies een specifiekere template als die bestaat.",)"
            R"("en":"Generic SME chart of accounts. Good starting point when no industry template )"
            R"(fits — pick a more specific template if available."},"icon":"📦","country":"NL",)"
            R"("tax_year_min":2024,"branches":["algemeen","overig","general"],"account_count":55,)"
            R"("journal_count":4})");
  // A country without packs is an empty list, not an error.
  EXPECT_EQ(server_.get("/api/v1/coa-templates?company_id=A&country=BE", client_).body, R"({"items":[]})");

  auto horeca = server_.get("/api/v1/coa-templates/horeca?company_id=A", client_);
  ASSERT_EQ(horeca.status, 200);
  json pack = json::parse(horeca.body);
  EXPECT_EQ(pack["journals"].size(), 5u);
  EXPECT_EQ(pack["journals"][2].dump(), R"({"id":"KAS","description":"Kas / Kassa","journal_type":"Cash"})");
  // Tests for absence: a key present with the value null would fail here.
  EXPECT_FALSE(pack.contains("rgs_code"));

  // Ids are case-sensitive, so Algemeen does not find algemeen. On GET, apply is read as a
  // template id and gets the same 404.
  for (std::string id : {"Algemeen", "apply"}) {
    auto unknown = server_.get("/api/v1/coa-templates/" + id + "?company_id=A", client_);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_NE(unknown.body.find(R"("entity":"coa-template","id":")" + id + "\""), std::string::npos)
        << unknown.body;
  }
}

TEST_F(TemplateRoutes, AppliesWhatTheCompanyLacksAndCountsWhatItHas) {
  // The blanks around A must be trimmed before the company is checked and written.
  auto first = apply({{"company_id", " A "}, {"template_id", "algemeen"}}, bookkeeper_);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body,
            R"({"status":"applied","template_id":"algemeen","result":{"accounts_created":55,)"
            R"("accounts_skipped_existing":0,"journals_created":4,"journals_skipped_existing":0,)"
            R"("default_widgets":["stats","missing-bookings","liquidity-forecast","monthly-trend",)"
            R"("quick-actions","shortcuts"]}})");
  // The company had no VAT return mapping: it now has the pack's, shown as its own.
  json boxes = json::parse(server_.get("/api/v1/vat/ob-mapping?company_id=A", client_).body);
  ASSERT_EQ(boxes["items"].size(), 14u) << boxes.dump();
  EXPECT_EQ(boxes["items"][0].dump(),
            R"({"rubriek":"afdracht","account_ids":["15690"],"description":"Afdracht omzetbelasting"})");
  // Applying the same pack twice is harmless: the 55 accounts and 4 journals move from created to
  // skipped.
  json again = json::parse(apply({{"company_id", "A"}, {"template_id", "algemeen"}}, bookkeeper_).body);
  EXPECT_EQ(again["result"]["accounts_created"], 0);
  EXPECT_EQ(again["result"]["accounts_skipped_existing"], 55);
  EXPECT_EQ(again["result"]["journals_skipped_existing"], 4);

  // A second pack adds only the ids the first lacked and changes nothing that exists.
  std::set<std::string> general;
  // Reads both packs straight from the loader, so the expected overlap follows from their data
  // instead of a fixed number.
  const auto algemeen = coa_templates::find_template(std::nullopt, "algemeen");
  const auto detailhandel = coa_templates::find_template(std::nullopt, "detailhandel");
  ASSERT_TRUE(algemeen && detailhandel);
  for (const auto& a : algemeen->accounts) general.insert(a.id);
  std::uint64_t fresh = 0;
  // The comparison adds 1 for an id the first pack lacks and 0 for one it has.
  for (const auto& a : detailhandel->accounts) fresh += !general.contains(a.id);
  json retail = json::parse(apply({{"company_id", "A"}, {"template_id", "detailhandel"}}, bookkeeper_).body);
  EXPECT_EQ(retail["result"]["accounts_created"], fresh);
  // Each of the 53 accounts is either created or skipped; with 3 fresh ids, 50 would be skipped.
  EXPECT_EQ(retail["result"]["accounts_skipped_existing"], 53 - fresh);
  EXPECT_EQ(retail["result"]["journals_created"], 2);
  EXPECT_EQ(rows("ledger_accounts", "A"), static_cast<std::int64_t>(55 + fresh));
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'A' AND id = '02000' "
                           "AND description = 'Inventaris' AND category = 'Vaste activa'"),
            1);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM journals WHERE company_id = 'A' AND "
                                           "id = 'KAS' AND journal_type = 'Cash'"),
            1);
}

TEST_F(TemplateRoutes, ASelectionLimitsTheAccountsButNeverTheJournals) {
  auto bk_b = server_.login(server_.add_user("bk_b", "B", "Boekhouder"));
  // An empty selection means no accounts, whereas a missing key means all of them. Accounts left
  // out are not counted as skipped. json::array() is spelled out because bare braces would not
  // give an empty array.
  json none = json::parse(apply({{"company_id", "B"}, {"template_id", "zorg"},
                                 {"selected_account_ids", json::array()}}, bk_b, "B").body);
  EXPECT_EQ(none["result"]["accounts_created"], 0);
  EXPECT_EQ(none["result"]["accounts_skipped_existing"], 0);
  EXPECT_EQ(none["result"]["journals_created"], 4);
  // The unknown id 99999 adds nothing and does not fail the request; only 10000 is created. The 4
  // journals already exist from the call before.
  json some = json::parse(apply({{"company_id", "B"}, {"template_id", "zorg"},
                                 {"selected_account_ids", {"10000", "99999"}}}, bk_b, "B").body);
  EXPECT_EQ(some["result"]["accounts_created"], 1);
  EXPECT_EQ(some["result"]["journals_skipped_existing"], 4);
  EXPECT_EQ(rows("ledger_accounts", "B"), 1);
}

TEST_F(TemplateRoutes, ABrokenPackIsRefusedWholeAndTheDutchTextIsStored) {
  // Writes a pack of one journal and three accounts to the local directory. Only the third
  // account's type varies, so a caller can break the pack at its last row.
  auto local = [&](const std::string& id, const std::string& third_type) {
    json pack = {{"schema_version", "1.0"}, {"id", id}, {"name", {{"nl", "Eigen"}}},
                 {"description", {{"nl", "Eigen pakket"}}}, {"country", "NL"},
                 {"journals", {{{"id", "EIGEN"}, {"description", "Eigen"}, {"journal_type", "Memorial"}}}}};
    // c_str() keeps all three pairs of one type, which the braced list needs.
    for (const auto& [nr, type] : {std::pair{"10000", "Balance"}, {"11000", "Balance"}, {"12000", third_type.c_str()}})
      pack["accounts"].push_back({{"id", nr}, {"account_type", type},
                                  {"description", {{"nl", "Rekening"}, {"en", "Account"}, {"de", "Konto"}, {"fr", "Compte"}}}});
    testing::write_file(packs_ / "templates" / (id + ".json"), pack.dump());
  };
  // The first two accounts are valid and the third breaks a check constraint, so anything inserted
  // earlier has to be rolled back.
  local("kapot", "Asset");
  auto refused = apply({{"company_id", "A"}, {"template_id", "kapot"}}, bookkeeper_);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"error":"Value not allowed","error_key":"error.check_constraint","error_params":{}})");
  // Counts cannot be negative, so a sum of zero proves that both tables are empty.
  EXPECT_EQ(rows("journals", "A") + rows("ledger_accounts", "A"), 0);

  // Same pack with a valid third type, which shows that the type alone caused the refusal.
  local("heel", "Balance");
  ASSERT_EQ(apply({{"company_id", "A"}, {"template_id", "heel"}}, bookkeeper_).status, 200);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM ledger_accounts WHERE "
                                           "company_id = 'A' AND description = 'Rekening'"),
            3);
}

TEST_F(TemplateRoutes, GuardsAndHardApprovalRulesRefuseBeforeAnythingIsWritten) {
  const json algemeen_b = {{"company_id", "B"}, {"template_id", "algemeen"}};
  // The query names A, which the bookkeeper may use, so the middleware lets the request through
  // and the route must refuse the body's B.
  auto other = apply(algemeen_b, bookkeeper_);
  EXPECT_EQ(other.status, 403);
  EXPECT_NE(other.body.find("error.access_denied.company"), std::string::npos) << other.body;
  // The client belongs to A but lacks the permission; that answers 400, unlike the 403 for a
  // foreign company.
  auto no_key = apply({{"company_id", "A"}, {"template_id", "algemeen"}}, client_);
  EXPECT_EQ(no_key.status, 400);
  EXPECT_NE(no_key.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(apply({{"company_id", "A"}, {"template_id", "nope"}}, bookkeeper_).status, 404);

  // A pack creates journals, so a hard rule on any journal change must stop the whole application,
  // accounts included.
  ASSERT_TRUE(server_.pool().execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, mode) VALUES ('r1', 'A', "
      "'vier ogen', '{\"type\":\"entity_change\",\"entity_type\":\"journal\",\"operation\":\"any\"}', 'hard')"));
  auto held = apply({{"company_id", "A"}, {"template_id", "algemeen"}}, bookkeeper_);
  EXPECT_EQ(held.status, 400);
  EXPECT_NE(held.body.find(R"("error_key":"error.approval.hard_rule_active")"), std::string::npos) << held.body;
  EXPECT_EQ(rows("journals", "A") + rows("ledger_accounts", "A") + rows("journals", "B"), 0);
}

}  // namespace
}  // namespace korvanta
