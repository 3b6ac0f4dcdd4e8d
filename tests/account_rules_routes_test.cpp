// The account rules over real HTTP behind the real middlewares on a real database file: the
// lists over the seeded rules, writes and their refusals, promote and copy, the rules document,
// the built-in restore, the export limit, who may write global rules, and the mapping
// suggestions built from sections, accounts and rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/database.h"
#include "testing/http_client.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Drives the account rule routes and the mapping suggestions through a running test server, and
// checks the HTTP answers together with the rows behind them. Rules get in two ways: through the
// routes, where trimming, checks and rights apply, or by direct INSERT through the add_ helpers,
// which can also store a global rule that carries a company. The steps inside a test share one
// database and build on each other, so counts depend on what ran before. Expected sizes rest on
// the seeded rows: 55 global suggestion rules and 8 global exclusion rules.
class AccountRules : public ::testing::Test {
 protected:
  // Two companies and two roles span the rights under test. The clerk holds a role in A alone, so
  // writes to B or to global rules must fail for that caller, while the administrator, created
  // under "default", reaches A, B and the global rules.
  void SetUp() override {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    clerk_ = server_.login(server_.add_user("klerk", "A", "Boekhouder"));
  }
  // `path` starts after the common route and carries its own query string, so a test chooses which
  // company the request names. The empty default body serves GET, DELETE and the POST without
  // content.
  RawResponse send(const std::string& method, const std::string& path, const Caller& who,
                   const std::string& body = "") {
    return server_.request(method, "/api/v1/account-rules" + path, who, body);
  }
  RawResponse post(const std::string& path, const json& body, const Caller& who) {
    return send("POST", path, who, body.dump());
  }
  std::int64_t count(const std::string& sql, db::Params p = {}) {
    return testing::count(server_.pool(), sql, p);
  }
  // Leaves out account_type and notes, so the row takes the column defaults: type "any" and NULL
  // notes, as the list test sees them. Writing past the route means that nothing is trimmed and
  // that refusals can come from the table's own constraints alone. The id is returned for use in
  // paths and in rule_ids.
  std::int64_t add_suggestion(const std::string& scope, std::optional<std::string> company,
                              const std::string& prefix, const std::string& label,
                              std::int64_t priority = 0) {
    auto row = server_.pool().fetch_one(
        "INSERT INTO account_suggestion_rules (scope, company_id, prefix, section_label, "
        "priority) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
        {scope, company, prefix, label, priority});
    return *row->i64(0);
  }
  std::int64_t add_exclusion(const std::string& scope, std::optional<std::string> company,
                             const std::string& type, const std::string& pattern) {
    auto row = server_.pool().fetch_one(
        "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern) VALUES "
        "(?1, ?2, ?3, ?4) RETURNING id",
        {scope, company, type, pattern});
    return *row->i64(0);
  }
  static void expect_error(const RawResponse& r, int status, const std::string& part) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.body.find(part), std::string::npos) << r.body;
  }
  // "scope company prefix" of each listed suggestion rule.
  static std::vector<std::string> keys(const RawResponse& r) {
    // Works for both lists: suggestion rules carry a prefix, exclusion rules a pattern. A rule
    // without a company has no company_id key in the JSON, and value() then gives "-", so the
    // seeded rule for prefix 00 reads "global - 00". A company_id sent as null would throw here,
    // because value() falls back on an absent key, not on a null one.
    std::vector<std::string> out;
    const auto doc = json::parse(r.body);
    for (const auto& i : doc.at("items"))
      out.push_back(i.at("scope").get<std::string>() + " " + i.value("company_id", "-") + " " +
                    (i.contains("prefix") ? i.at("prefix") : i.at("pattern")).get<std::string>());
    return out;
  }

  testing::TestServer server_;
  Caller admin_, clerk_;
};

// ---- lists -----------------------------------------------------------------------------------

TEST_F(AccountRules, ListsShowTheScopeAskedForInStatementOrder) {
  // A's and B's rules share the prefix 80, so a list that mixes up companies shows it. The third
  // row is global yet names company B, which proves that scope, not company_id, decides whether a
  // rule counts as global.
  add_suggestion("company", "A", "80", "Omzet A");
  add_suggestion("company", "B", "80", "Omzet B");
  add_suggestion("global", "B", "0", "Globaal met bedrijf");

  auto global = send("GET", "/suggestions?scope=global&company_id=A", admin_);
  ASSERT_EQ(global.status, 200) << global.body;
  auto items = json::parse(global.body).at("items");
  // 56 is the 55 seeded global rules plus the one just added. The request names company A, yet the
  // global rule that carries B is listed too: a global list is not narrowed by company.
  ASSERT_EQ(items.size(), 56u);
  // ORDER BY account_type, prefix: "Balance" rows first, "any" last.
  EXPECT_EQ(items.front().dump(),
            R"({"id":1,"scope":"global","prefix":"00","account_type":"Balance",)"
            R"("section_label":"Materiele vaste activa","priority":100,)"
            R"x("notes":"Vaste activa (inventaris, apparatuur, etc.)"})x");
  EXPECT_EQ(items.back().at("company_id"), "B");
  EXPECT_EQ(items.back().at("account_type"), "any");
  // NULL columns are left out of the answer rather than sent as null. keys() relies on the same
  // treatment of company_id.
  EXPECT_FALSE(items.back().contains("notes"));
  EXPECT_TRUE(items.back().at("id").is_number());

  // Without a recognised scope the list joins the company's rules and the global ones, company
  // first: 1 + 56 = 57. "GLOBAL" in capitals is not recognised and ends in that joined list, not
  // in a refusal, and a blank scope does the same. With scope=company and no company_id, the
  // request falls to the company "default".
  struct Case {
    std::string query;
    std::vector<std::string> first;  // the leading rows
    std::size_t size;
  } cases[] = {
      {"?company_id=A", {"company A 80", "global - 00"}, 57},
      {"?scope=company&company_id=A", {"company A 80"}, 1},
      {"?scope=company", {}, 0},  // default has no rules of its own
      {"?scope=GLOBAL&company_id=B", {"company B 80", "global - 00"}, 57},
      {"?scope=&company_id=B", {"company B 80", "global - 00"}, 57},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = send("GET", "/suggestions" + c.query, admin_);
    ASSERT_EQ(r.status, 200) << r.body;
    auto k = keys(r);
    // ASSERT guards the loop below: with a shorter list, k[i] would read past its end.
    ASSERT_EQ(k.size(), c.size);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(k[i], c.first[i]);
  }
  EXPECT_EQ(send("GET", "/suggestions?scope=company&company_id=B", admin_).body.find("Omzet A"),
            std::string::npos);

  // Exclusions: keyword before prefix, patterns as text.
  add_exclusion("company", "A", "prefix", "8");
  auto ex = send("GET", "/exclusions?company_id=A", clerk_);
  ASSERT_EQ(ex.status, 200) << ex.body;
  auto ek = keys(ex);
  // Nine is the 8 seeded rules plus A's own. A's rule comes first although it is of type prefix,
  // so scope is ranked before match type, and keyword before prefix holds among the global rows.
  ASSERT_EQ(ek.size(), 9u);
  EXPECT_EQ(ek[0], "company A 8");
  EXPECT_EQ(ek[1], "global - resultaat huidig");
  EXPECT_EQ(ek.back(), "global - 999");

  server_.exec("DELETE FROM account_exclusion_rules");
  EXPECT_EQ(send("GET", "/exclusions", admin_).body, R"({"items":[]})");
  // A repeated query field is refused; neither of the two values silently wins.
  expect_error(send("GET", "/suggestions?scope=a&scope=b", admin_), 400, "duplicate field");
}

// ---- create, update, delete ------------------------------------------------------------------

TEST_F(AccountRules, WritesCheckTheirValuesAndReachOnlyTheirOwnRules) {
  // Create trims, so " 80 " is stored as '80', and fields left out get defaults: type any,
  // priority 0 and no notes. The clerk may do this because the scope is company and the company is
  // A.
  auto created = post("/suggestions?company_id=A",
                      {{"scope", "company"}, {"company_id", "A"}, {"prefix", " 80 "},
                       {"section_label", "Netto-omzet"}},
                      clerk_);
  ASSERT_EQ(created.status, 201) << created.body;
  const auto id = json::parse(created.body).at("id").get<std::int64_t>();
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = ?1 AND prefix = '80' "
                  "AND account_type = 'any' AND priority = 0 AND notes IS NULL",
                  {id}),
            1);
  auto ex = post("/exclusions?company_id=A",
                 {{"scope", "company"}, {"company_id", "A"}, {"match_type", "keyword"},
                  {"pattern", "privé"}},
                 clerk_);
  ASSERT_EQ(ex.status, 201) << ex.body;
  const auto ex_id = json::parse(ex.body).at("id").get<std::int64_t>();
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_exclusion_rules WHERE id = ?1 AND "
                  "target_scope = 'pl_all'",
                  {ex_id}),
            1);

  // The rows run one after another against the two rules created above, so a refused write must
  // leave them as they are. Create tests match_type itself and names it in the error, while update
  // leaves "Prefix" to the table's constraint; hence two error keys for the same value. A rule
  // outside the request's company or without allow_global answers 404, as if it did not exist, and
  // allow_global takes true or false, not 1.
  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string part;
  } cases[] = {
      {"POST", "/suggestions?company_id=A",
       {{"scope", "Global"}, {"company_id", "A"}, {"prefix", "1"}, {"section_label", "x"}}, 400,
       "scope moet 'global' of 'company' zijn"},
      {"POST", "/suggestions?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"prefix", "  "}, {"section_label", "x"}}, 400,
       "prefix en section_label zijn verplicht"},
      {"POST", "/suggestions?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"prefix", "1"}, {"section_label", "x"},
        {"account_type", "balance"}},
       400, "error.check_constraint"},
      {"POST", "/exclusions?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"match_type", "Prefix"}, {"pattern", "9"}},
       400, "error.account_rules.match_type_invalid"},
      {"POST", "/exclusions?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"match_type", "prefix"}, {"pattern", " "}},
       400, "error.account_rules.pattern_required"},
      // The other company's rule, a global rule without allow_global, the other table's id.
      {"PUT", "/suggestions/" + std::to_string(id) + "?company_id=B",
       {{"scope", "company"}, {"company_id", "B"}, {"prefix", "81"}, {"section_label", "x"}}, 404,
       "rule '" + std::to_string(id) + "' not found"},
      {"PUT", "/suggestions/1",
       {{"scope", "company"}, {"company_id", "A"}, {"prefix", "81"}, {"section_label", "x"}}, 404,
       "rule '1' not found"},
      {"PUT", "/exclusions/" + std::to_string(id) + "?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"match_type", "prefix"}, {"pattern", "1"}},
       404, "not found"},
      {"PUT", "/exclusions/" + std::to_string(ex_id) + "?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"match_type", "Prefix"}, {"pattern", "1"}},
       400, "error.check_constraint"},
      {"PUT", "/suggestions/abc?company_id=A",
       {{"scope", "company"}, {"company_id", "A"}, {"prefix", "81"}, {"section_label", "x"}}, 400,
       "Cannot parse `abc` to a `i64`"},
      {"PUT", "/suggestions/1?allow_global=1",
       {{"scope", "global"}, {"prefix", "81"}, {"section_label", "x"}}, 400,
       "Failed to deserialize query string"},
      {"DELETE", "/suggestions/1?allow_global=false", {}, 404, "rule '1' not found"},
      {"DELETE", "/suggestions/" + std::to_string(id) + "?company_id=B", {}, 404, "not found"},
      {"DELETE", "/exclusions/" + std::to_string(id) + "?company_id=A", {}, 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    // The caller follows from the path: rows for company A run as the clerk, the rest as the
    // administrator. The 404s for B and for the global rules thus come from the rule lookup and
    // not from a lack of rights.
    auto who = c.path.find("company_id=A") != std::string::npos ? clerk_ : admin_;
    // `{}` in the table becomes a null json, which marks a request without a body; dumping it
    // would send the text "null" instead.
    expect_error(send(c.method, c.path, who, c.body.is_null() ? "" : c.body.dump()), c.status,
                 c.part);
  }
  // 55 seeded rules plus the one created at the start: the refused POSTs added nothing and the
  // refused DELETEs removed nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules"), 56);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = 1 AND prefix = '00'"),
            1);

  // An update replaces every column and keeps blanks; the admin reaches a global rule with
  // allow_global through any company.
  auto upd = send("PUT", "/suggestions/" + std::to_string(id) + "?company_id=A", clerk_,
                  json{{"scope", "company"}, {"company_id", "A"}, {"prefix", ""},
                       {"section_label", " Omzet "}, {"priority", -5}}
                      .dump());
  ASSERT_EQ(upd.status, 200) << upd.body;
  EXPECT_EQ(upd.body, R"({"updated":true})");
  // Update trims the label to 'Omzet' but accepts an empty prefix, which create refuses, and a
  // negative priority.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = ?1 AND prefix = '' "
                  "AND section_label = 'Omzet' AND priority = -5",
                  {id}),
            1);
  auto glob = send("PUT", "/suggestions/1?company_id=B&allow_global=true", admin_,
                   json{{"scope", "global"}, {"prefix", "00"}, {"section_label", "MVA"}}.dump());
  ASSERT_EQ(glob.status, 200) << glob.body;
  // Rule 1 was of type Balance and the body names no type, so it falls to 'any': a field left out
  // goes to its default and does not keep its old value. To change one field, a client has to send
  // the whole rule.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = 1 AND "
                  "section_label = 'MVA' AND account_type = 'any' AND company_id IS NULL"),
            1);

  auto del = send("DELETE", "/exclusions/" + std::to_string(ex_id) + "?company_id=A", clerk_);
  EXPECT_EQ(del.body, R"({"deleted":true})");
  EXPECT_EQ(send("DELETE", "/suggestions/1?company_id=B&allow_global=true", admin_).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = 1"), 0);
}

// A clerk who holds ledger.manage in company A only keeps to A's own rules: every write that
// can touch a global rule needs the installation's admin.settings, and nothing is written.
TEST_F(AccountRules, GlobalRulesNeedTheInstallationRight) {
  const auto own = add_suggestion("company", "A", "80", "Omzet");
  // Both tables are summed because the attempts below aim at both. The same sum is taken again
  // after the loop.
  const auto rules_before = count("SELECT COUNT(*) FROM account_suggestion_rules") +
                            count("SELECT COUNT(*) FROM account_exclusion_rules");
  const json global_rule = {{"scope", "global"}, {"prefix", "81"}, {"section_label", "x"}};
  // The first rule is one the clerk may import, the second is global. With the count check after
  // the loop, this shows that one global rule refuses the whole document, the permitted rule
  // included.
  const json global_doc = {
      {"company_id", "A"},
      {"data", {{"suggestions", json::array({{{"scope", "company"}, {"prefix", "1"},
                                              {"section_label", "x"}},
                                             global_rule})}}}};
  // The rows cross the border in both directions: making a rule global by create, update, import
  // or promote, and touching an existing global rule with allow_global, even when the new scope
  // would be company. Naming company A, where the clerk has rights, does not help in either case.
  struct Case {
    std::string method, path;
    json body;
  } cases[] = {
      {"POST", "/suggestions?company_id=A",
       {{"scope", "global"}, {"company_id", "A"}, {"prefix", "81"}, {"section_label", "x"}}},
      {"PUT", "/suggestions/" + std::to_string(own) + "?company_id=A",
       {{"scope", "global"}, {"company_id", "A"}, {"prefix", "81"}, {"section_label", "x"}}},
      {"PUT", "/suggestions/1?company_id=A&allow_global=true",
       {{"scope", "company"}, {"company_id", "A"}, {"prefix", "81"}, {"section_label", "x"}}},
      {"DELETE", "/suggestions/1?company_id=A&allow_global=true", {}},
      {"DELETE", "/exclusions/1?company_id=A&allow_global=true", {}},
      {"POST", "/import?company_id=A", global_doc},
      {"POST", "/restore-defaults?company_id=A", {}},
      {"POST", "/promote-to-global?company_id=A",
       {{"kind", "suggestion"}, {"rule_ids", {own}}, {"company_id", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    expect_error(send(c.method, c.path, clerk_, c.body.is_null() ? "" : c.body.dump()), 403,
                 "error.access_denied.admin_only");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules") +
                count("SELECT COUNT(*) FROM account_exclusion_rules"),
            rules_before);
  // An equal sum cannot reveal a change made in place, so the rule that the PUT and the promote
  // aimed at is checked by its columns as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = ?1 AND "
                  "scope = 'company' AND prefix = '80'",
                  {own}),
            1);

  // A global object that is a duplicate needs nothing: the company rules are imported.
  json dup_doc = global_doc;
  // Equals a seeded rule in prefix, type and label, so no global row would be written and the
  // installation right is not asked for. The same document with the new prefix 81 was refused in
  // the loop above. The one import counted below is the company rule with prefix 1.
  dup_doc["data"]["suggestions"][1] = {{"scope", "global"}, {"prefix", "80"},
                                       {"account_type", "ProfitLoss"},
                                       {"section_label", "Netto-omzet"}};
  auto dup = post("/import?company_id=A", dup_doc, clerk_);
  ASSERT_EQ(dup.status, 200) << dup.body;
  EXPECT_EQ(dup.body, R"({"imported_suggestions":1,"imported_exclusions":0,"mode":"merge"})");

  // An API key is no session, and nobody may do less.
  expect_error(send("POST", "/restore-defaults", Caller{}), 401, "");
  // The administrator may.
  EXPECT_EQ(send("POST", "/restore-defaults", admin_).status, 200);
}

// ---- promote and copy ------------------------------------------------------------------------

TEST_F(AccountRules, PromoteMovesOwnRulesAndCopyIsAllOrNothing) {
  const auto a1 = add_suggestion("company", "A", "80", "Omzet");
  const auto a2 = add_suggestion("company", "A", "81", "Omzet");
  const auto b1 = add_suggestion("company", "B", "82", "Omzet");
  add_exclusion("company", "A", "prefix", "98");

  // Without ids there is nothing to promote, and the answer is 0 even for an unknown kind. The
  // next call gives one id, and then the kind is refused.
  auto none = post("/promote-to-global", {{"kind", "nothing"}, {"rule_ids", json::array()}},
                   admin_);
  EXPECT_EQ(none.body, R"({"promoted":0})");
  expect_error(post("/promote-to-global", {{"kind", "rules"}, {"rule_ids", {a1}}}, admin_), 400,
               "onbekende rule-kind 'rules'");
  // Four ids give one promotion: b1 belongs to B while the request names A, the second a1 finds
  // the rule already global, and 999 matches no rule. Ids that do not apply are passed over and do
  // not fail the request.
  auto promoted = post("/promote-to-global",
                       {{"kind", "suggestion"}, {"rule_ids", {a1, b1, a1, 999}},
                        {"company_id", "A"}},
                       admin_);
  ASSERT_EQ(promoted.status, 200) << promoted.body;
  EXPECT_EQ(promoted.body, R"({"promoted":1})");
  // Promotion changes the row in place: the id stays, the scope becomes global and the company is
  // cleared. That is why the rule leaves A's own list, which the next check reads.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = ?1 AND "
                  "scope = 'global' AND company_id IS NULL",
                  {a1}),
            1);
  EXPECT_EQ(keys(send("GET", "/suggestions?scope=company&company_id=A", admin_)),
            std::vector<std::string>{"company A 81"});

  // A kind that names nothing refuses the whole copy: nothing of the kinds before it stays.
  expect_error(post("/copy-from-company?company_id=B",
                    {{"source_company_id", "A"}, {"target_company_id", "B"},
                     {"kinds", {"suggestion", "exclusions"}}},
                    admin_),
               400, "onbekende kind 'exclusions'");
  // The one row is b1. "suggestion" is valid and stands first in kinds, so a copy that stored kind
  // by kind would have left A's rule 81 here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'B'"), 1);

  // With neither kinds nor rule_ids, both kinds are copied in full. A still owns suggestion 81 and
  // exclusion 98; its 80 became global above and is no longer A's to copy.
  auto copied = post("/copy-from-company?company_id=B",
                     {{"source_company_id", "A"}, {"target_company_id", "B"}}, admin_);
  EXPECT_EQ(copied.body, R"({"copied_suggestions":1,"copied_exclusions":1})");
  // rule_ids picks from the source company's rules, so b1, a rule of B, is passed over. An equal
  // rule already present in the target does not stop a copy, so 81 is added again.
  auto twice = post("/copy-from-company?company_id=B",
                    {{"source_company_id", "A"}, {"target_company_id", "B"},
                     {"rule_ids", {a2, b1}}, {"kinds", {"suggestion", "suggestion"}}},
                    admin_);
  EXPECT_EQ(twice.body, R"({"copied_suggestions":1,"copied_exclusions":0})");
  // Three rows: one from the full copy, and one for each of the two times the last request names
  // "suggestion".
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'B' AND "
                  "prefix = '81' AND scope = 'company'"),
            3);
  // An empty kinds list copies nothing, whereas leaving kinds out copies both.
  auto empty = post("/copy-from-company?company_id=B",
                    {{"source_company_id", "A"}, {"target_company_id", "B"},
                     {"kinds", json::array()}},
                    admin_);
  EXPECT_EQ(empty.body, R"({"copied_suggestions":0,"copied_exclusions":0})");

  // The clerk of A may not copy into B, nor read B's rules into A.
  expect_error(post("/copy-from-company?company_id=A",
                    {{"source_company_id", "A"}, {"target_company_id", "B"}}, clerk_),
               403, "error.access_denied");
  // Query and target are both A here, where the clerk may write, so this refusal rests on the
  // source B alone.
  expect_error(post("/copy-from-company?company_id=A",
                    {{"source_company_id", "B"}, {"target_company_id", "A"}}, clerk_),
               403, "error.access_denied");
}

// ---- the document ----------------------------------------------------------------------------

TEST_F(AccountRules, ExportAndImportRoundTrip) {
  add_suggestion("company", "A", "80", "Omzet");
  add_exclusion("company", "A", "keyword", "privé");

  auto own = send("GET", "/export?company_id=A", admin_);
  ASSERT_EQ(own.status, 200) << own.body;
  auto doc = json::parse(own.body);
  EXPECT_EQ(doc.at("version"), 1);
  EXPECT_EQ(doc.at("exported_from_company"), "A");
  EXPECT_EQ(doc.at("include_global"), false);
  EXPECT_NE(doc.at("exported_at").get<std::string>().find("+00:00"), std::string::npos);
  // The exported rule carries no row id, so an import adds rows and cannot overwrite by id. Its
  // company_id does not bind it either: the import into B further down stores this same rule under
  // B.
  EXPECT_EQ(doc.at("suggestions").dump(),
            R"([{"id":null,"scope":"company","company_id":"A","prefix":"80",)"
            R"("account_type":"any","section_label":"Omzet","priority":0}])");

  auto full = json::parse(send("GET", "/export?company_id=A&include_global=true", admin_).body);
  // 55 seeded rules and A's own one; likewise 8 + 1 exclusions on the next line.
  EXPECT_EQ(full.at("suggestions").size(), 56u);
  EXPECT_EQ(full.at("exclusions").size(), 9u);
  // kind narrows the content and not the shape: the other array is still there, but empty, so at()
  // works on both.
  auto exclusions = json::parse(send("GET", "/export?company_id=A&kind=exclusion", admin_).body);
  EXPECT_TRUE(exclusions.at("suggestions").empty());
  EXPECT_EQ(exclusions.at("exclusions").size(), 1u);
  expect_error(send("GET", "/export?company_id=A&kind=suggestions", admin_), 400,
               "kind: unknown variant `suggestions`, expected one of `both`, `suggestion`, "
               "`exclusion`");

  // Merge into the same company: company rules doubled, global rules all present already.
  auto merged = post("/import?company_id=A", {{"company_id", "A"}, {"data", full}}, admin_);
  // Merge skips global rules that are already stored but takes company rules without comparing
  // them. Of the 56 suggestions one is imported, and A now holds its rule for 80 twice.
  EXPECT_EQ(merged.body, R"({"imported_suggestions":1,"imported_exclusions":1,"mode":"merge"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'A'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global'"), 55);

  // Replace into B: B's own rules go, the document's company rules come under B.
  add_suggestion("company", "B", "70", "Oud");
  auto replaced = post("/import?company_id=B",
                       {{"company_id", "B"}, {"mode", "replace"}, {"data", full}}, admin_);
  EXPECT_EQ(replaced.body,
            R"({"imported_suggestions":1,"imported_exclusions":1,"mode":"replace"})");
  // Rule 70 is gone and 80 has arrived under B, although the document names A. Replace leaves the
  // global rules in place: had it removed them, they would have been imported again and the answer
  // would count more than one.
  EXPECT_EQ(keys(send("GET", "/suggestions?scope=company&company_id=B", admin_)),
            std::vector<std::string>{"company B 80"});

  // Replace starts by deleting a company's rules, so the body has to name the company.
  expect_error(post("/import", {{"mode", "replace"}, {"data", json::object()}}, admin_), 400,
               "error.account_rules.replace_needs_company");
  auto upper = post("/import?company_id=B",
                    {{"company_id", "B"}, {"mode", "REPLACE"}, {"data", json::object()}}, admin_);
  // The mode is compared by exact case and echoed as it was sent. "REPLACE" is accepted but
  // deletes nothing: B's rule for 80 is still expected after the next step, which rolls back to
  // the state left here.
  EXPECT_EQ(upper.body, R"({"imported_suggestions":0,"imported_exclusions":0,"mode":"REPLACE"})");

  // A capital-G scope is refused by the table: the whole document, deletes included, rolls back.
  json bad = full;
  bad["suggestions"].push_back(
      {{"scope", "Global"}, {"prefix", "1"}, {"section_label", "x"}});
  expect_error(post("/import?company_id=B",
                    {{"company_id", "B"}, {"mode", "replace"}, {"data", bad}}, admin_),
               400, "error.check_constraint");
  EXPECT_EQ(keys(send("GET", "/suggestions?scope=company&company_id=B", admin_)),
            std::vector<std::string>{"company B 80"});

  // Two equal new global rules in one document: one is stored.
  auto globals = post("/import",
                      {{"data",
                        {{"suggestions",
                          json::array({{{"scope", "global"}, {"prefix", "7"},
                                        {"section_label", "Nieuw"}, {"priority", 1}},
                                       {{"scope", "global"}, {"prefix", "7"},
                                        {"section_label", "Nieuw"}, {"priority", 2}}})}}}},
                      admin_);
  // The two rules differ in priority alone, 1 and 2, so priority plays no part in deciding that
  // they are equal. The comparison also has to see a rule added earlier from the same document.
  EXPECT_EQ(globals.body, R"({"imported_suggestions":1,"imported_exclusions":0,"mode":"merge"})");
}

// The export limit is tested last because it uses up the administrator's allowance for the window;
// an export placed after it would be refused.
TEST_F(AccountRules, RestorePutsBackMissingBuiltInsAndExportsAreLimited) {
  // Prefix 44 has two built-in rules: the decimal chart's and the packs' (which outranks it).
  server_.exec("DELETE FROM account_suggestion_rules WHERE prefix = '44'");
  // This built-in rule is altered, not deleted. The restore counts it as present, so
  // restored_exclusions is 0: an edited target_scope is neither reset nor a reason to add a second
  // copy.
  server_.exec("UPDATE account_exclusion_rules SET target_scope = 'all' WHERE pattern = "
               "'uitzoeken'");
  auto first = send("POST", "/restore-defaults", admin_);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"restored_suggestions":2,"restored_exclusions":0})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = '44' AND "
                  "notes = 'Accountant' AND section_label = 'Administratie- en advieskosten' "
                  "AND priority = 100 AND company_id IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = '44' AND "
                  "section_label = 'Vervoerskosten' AND priority = 110 AND company_id IS NULL"),
            1);
  // The second run finds the rules present and adds none, so repeating a restore creates no
  // doubles.
  EXPECT_EQ(send("POST", "/restore-defaults", admin_).body,
            R"({"restored_suggestions":0,"restored_exclusions":0})");

  // The 21st export within the window is refused; a refused one reads nothing.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(send("GET", "/export?kind=exclusion", admin_).status, 200) << i;
  // This request leaves out kind, unlike the 20 before it, so the limit counts exports across
  // kinds.
  expect_error(send("GET", "/export", admin_), 429, "error.export.rate_limited");
}

// ---- mapping suggestions ---------------------------------------------------------------------

TEST_F(AccountRules, SuggestionsComeFromRgsThenCategoryThenTheBestRule) {
  // Stores a section for company A and returns its id, the section_id expected in the suggestions.
  // The order of the calls matters for the two spellings of Voorraden, which count as one label.
  auto section = [&](const std::string& parent, const std::string& label) {
    return *server_.pool()
                .fetch_one("INSERT INTO annual_report_sections (company_id, parent, label) "
                           "VALUES ('A', ?1, ?2) RETURNING id",
                           {parent, label})
                ->i64(0);
  };
  const auto liquid = section("balance_assets", "LIQUIDE MIDDELEN");
  const auto stock = section("balance_assets", "Voorraden");
  section("balance_assets", "voorraden");  // read later: the first keeps the label
  const auto revenue = section("pl_revenue", "Netto-omzet");
  const auto costs = section("pl_expenses", "Algemene kosten");
  // Category and RGS code are optional, so each account can be made to fall through to a different
  // step of the search.
  auto account = [&](const std::string& id, const std::string& type,
                     std::optional<std::string> category, std::optional<std::string> rgs) {
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type, "
                 "category, rgs_code) VALUES ('A', ?1, 'x', ?2, ?3, ?4)",
                 {id, type, category, rgs});
  };
  // Codes and categories are trimmed before use. 1000 is settled by its RGS code, 1001 falls on to
  // its category, and 8000 has a blank code, which counts as none and leaves the choice to the
  // rules.
  account("1000", "Balance", std::nullopt, " BLimKas01 ");
  account("1001", "Balance", " Voorraden ", "BSchBep");  // RGS label without a section
  account("8000", "ProfitLoss", std::nullopt, "   ");
  account("8100", "ProfitLoss", std::nullopt, std::nullopt);
  account("4300", "ProfitLoss", std::nullopt, std::nullopt);  // best rule has no section
  account("5000", "Balance", std::nullopt, std::nullopt);     // no rule of its type
  // These rules settle the ranking. For account 8000, A's 80 beats the global 80 in spite of
  // priority -10, so scope outranks priority. For 8100, the global 810 with priority 0 beats A's
  // 81 with 900, so a longer prefix outranks both. B's 8000 would be the longest match for account
  // 8000, but it does not count for A.
  add_suggestion("company", "A", "80", "netto-omzet", -10);  // beats the global "80"
  add_suggestion("company", "A", "81", "Netto-omzet", 900);
  add_suggestion("global", std::nullopt, "810", "Algemene kosten", 0);
  add_suggestion("company", "B", "8000", "Algemene kosten", 500);  // another company's

  auto r = server_.get("/api/v1/annual-report/suggest-mappings?company_id=A", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto got = json::parse(r.body);
  std::vector<std::string> order;
  for (const auto& [k, v] : got.items()) order.push_back(k);
  // ordered_json keeps the keys as they were sent, so this checks the order of the answer too.
  // 4300 and 5000 end without a section and are left out, not listed with nulls.
  EXPECT_EQ(order, (std::vector<std::string>{"1000", "1001", "8000", "8100"}));
  EXPECT_EQ(got.at("1000").dump(),
            R"({"section_id":)" + std::to_string(liquid) +
                R"(,"section_label":"LIQUIDE MIDDELEN","confidence":"high",)"
                R"("reason":"RGS BLimKas01 → LIQUIDE MIDDELEN"})");
  EXPECT_EQ(got.at("1001").at("section_id"), stock);
  EXPECT_EQ(got.at("1001").at("reason"), "Categorie 'Voorraden'");
  EXPECT_EQ(got.at("1001").at("confidence"), "medium");
  EXPECT_EQ(got.at("8000").at("section_id"), revenue);
  // The rule says "netto-omzet" and the reason "Netto-omzet": labels are matched without regard to
  // case, and the answer takes the section's spelling.
  EXPECT_EQ(got.at("8000").at("reason"), "Prefix '80' → Netto-omzet (company)");
  EXPECT_EQ(got.at("8000").at("confidence"), "medium");
  EXPECT_EQ(got.at("8100").at("section_id"), costs);
  EXPECT_EQ(got.at("8100").at("reason"), "Prefix '810' → Algemene kosten (global)");
  // In this test the confidence follows the source: high for an RGS code, medium for a category or
  // a company rule, low for a global rule.
  EXPECT_EQ(got.at("8100").at("confidence"), "low");

  // B has a rule but neither accounts nor sections, and gets an empty object.
  EXPECT_EQ(server_.get("/api/v1/annual-report/suggest-mappings?company_id=B", admin_).body,
            "{}");
}

}  // namespace
}  // namespace korvanta
