// The relation routes over real HTTP behind the real middlewares: the list, changes and their
// refusals, the KvK lookup against a stand-in register, and the GDPR export and erase.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audit/audit_log.h"
#include "db/settings_store.h"
#include "master_key/master_key.h"
#include "relations/kvk_lookup.h"
#include "master_key/secret_settings.h"
#include "testing/bookings.h"
#include "testing/stand_in.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Parsing into ordered_json keeps the members in the order the server sent them, so a later dump()
// can be compared with a literal text, and iterating over an answer shows its real member order.
nlohmann::ordered_json parsed(const RawResponse& r) { return nlohmann::ordered_json::parse(r.body); }

// Serves both as the request body and as the expected answer, compared as text, so member order,
// spacing and explicit nulls have to match what the server writes. The three countries differ on
// purpose: BE for tax, DE for the street and NL for the post, so a value read from the wrong
// column makes the comparison fail.
const std::string kJansen =
    R"({"company_id":"A","id":"R001","name":"Jansen","contact":"Piet Jansen","telephone":"0612345678",)"
    R"("fax":null,"email":"piet@jansen.nl","website":"https://jansen.nl","commerce_nr":"12345678",)"
    R"("tax_registration_country":"BE","tax_ident":"NL001234567B01",)"
    R"("street_address":{"street":"Dorpsstraat 1","city":"Utrecht","postal_code":"3511AB","country":"DE"},)"
    R"("postal_address":{"street":"Postbus 9","city":"Utrecht","postal_code":"3500AA","country":"NL"},)"
    R"("bank_accounts":[{"account_nr":"NL20INGB0001234567","bank_id":null},{"account_nr":"NL91ABNA0417164300","bank_id":"ABNANL2A"}]})";

// GoogleTest builds a new fixture object for each test, so each test has its own server_. The
// tests lean on that: several count whole tables and expect nothing there but their own rows.
class RelationRoutes : public ::testing::Test {
 protected:
  // The companies come first because the user is added to a group of company A. B holds no
  // relations and is there to show that an id of A is not found from elsewhere.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Other BV");
    bk_ = server_.login(server_.add_user("bk", "A", "Boekhouder"));
  }
  // Writes straight to the database and so goes round the routes' checks, approval rules and
  // auditing. Use it to set up a state, not to test how one comes about.
  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(server_.pool(), sql, params);
  }
  // Inserts the row for company A without going through the create route, so no bank accounts are
  // added and no approval rule applies. An omitted city is stored as the empty string, which sorts
  // before every other city in the list test.
  void relation(const std::string& id, const std::string& name, db::Param city = std::string(""),
                db::Param telephone = {}) {
    exec("INSERT INTO relations (company_id, id, name, street_address_city, telephone) VALUES "
         "('A', ?1, ?2, ?3, ?4)",
         {id, name, city, telephone});
  }
  // A sales line of 10.00 on the debtors' account.
  static testing::SeedLine line(const std::string& relation,
                                std::optional<std::string> invoice_ref = std::nullopt) {
    // The side is left to SeedLine's default and no opposite line is made. That is enough here,
    // because the relation routes look at which relation and invoice reference a line names, not
    // at sums.
    return {.account = "1300", .amount = "10.00", .relation = relation,
            .invoice_ref = std::move(invoice_ref), .description = "regel"};
  }
  // The number ends up in the description too, so booking 3 reads "Factuur 3" in the export.
  // Changing this text breaks the literal answers in the export test.
  void booking(int tx, std::vector<testing::SeedLine> lines,
               const std::string& date = "2025-02-01") {
    testing::seed_booking(server_.pool(),
                          {.company = "A", .id = tx, .journal = "VRK", .date = date,
                           .description = "Factuur " + std::to_string(tx), .period = 2,
                           .lines = std::move(lines)});
  }

  TestServer server_;
  Caller bk_;
};

// Covers sorting, searching and paging on one set of four rows. Ids, names, cities and telephones
// each give a different order, so the ids in an answer reveal which column was really used.
TEST_F(RelationRoutes, ListSearchesSortsAndPages) {
  relation("R1", "Zeeman", "Amsterdam", "030");
  relation("R2", "alfa_bv", "Zwolle", "020");
  relation("R3", "Bakker", "Breda", "010");
  relation("X%", "Pct", "", "040");
  exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('A', 'R3', 'NL01')");

  // The query is pasted behind company_id=A, so each one starts with an ampersand. The total
  // counts all matches and not the page: with page=2 and per_page=3 the first three rows are
  // skipped, X% is left and the total stays 4. The defaults 1 and 50 are what the answer reports
  // when the query names neither. An unknown sort column falls back to the order by id, and a
  // sort_dir other than lower-case desc sorts ascending. Search text works as a LIKE pattern: "r_"
  // finds R1, R2 and R3 by id, and a decoded "%" finds all four.
  struct Case {
    std::string query;
    std::vector<std::string> ids;
    std::int64_t total;
    int page = 1, per_page = 50;
  } cases[] = {
      {"", {"R1", "R2", "R3", "X%"}, 4},
      {"&sort_by=name", {"R3", "X%", "R1", "R2"}, 4},  // binary order: capitals first
      {"&sort_by=city", {"X%", "R1", "R3", "R2"}, 4},
      {"&sort_by=street_address_city", {"R1", "R2", "R3", "X%"}, 4},
      {"&sort_by=city&sort_dir=desc", {"R2", "R3", "R1", "X%"}, 4},
      {"&sort_by=city&sort_dir=DESC", {"X%", "R1", "R3", "R2"}, 4},
      {"&sort_by=telephone&sort_dir=desc", {"X%", "R1", "R2", "R3"}, 4},
      {"&search=", {"R1", "R2", "R3", "X%"}, 4},
      {"&search=ALFA", {"R2"}, 1},
      {"&search=a_b", {"R2"}, 1},
      {"&search=%25", {"R1", "R2", "R3", "X%"}, 4},
      {"&search=r_", {"R1", "R2", "R3"}, 3},
      {"&page=2&per_page=3", {"X%"}, 4, 2, 3},
      {"&per_page=0", {}, 4, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    RawResponse r = server_.get("/api/v1/relations?company_id=A" + c.query, bk_);
    // Stops at a refusal, since its body has no items and at() would throw instead of showing the
    // answer.
    ASSERT_EQ(r.status, 200) << r.body;
    auto page = parsed(r);
    std::vector<std::string> ids;
    for (const auto& item : page.at("items")) ids.push_back(item.at("id"));
    // Compares the vectors in order, so this checks the sorting as well as which rows were found.
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(page.at("total"), c.total);
    EXPECT_EQ(page.at("page"), c.page);
    EXPECT_EQ(page.at("per_page"), c.per_page);
  }
  // Each item carries its bank accounts.
  auto page = parsed(server_.get("/api/v1/relations?company_id=A&search=Bakker", bk_));
  // The seeded account names no bank, and that reads as an explicit null rather than a missing
  // member.
  EXPECT_EQ(page.at("items")[0].at("bank_accounts").dump(), R"([{"account_nr":"NL01","bank_id":null}])");
  // A page that is no number is refused instead of falling back to page 1.
  EXPECT_EQ(server_.get("/api/v1/relations?company_id=A&page=x", bk_).status, 400);
}

// The steps build on one another: the refusals need R001 as first created, the update then
// replaces it, and the booking afterwards blocks its deletion. Moving a step changes what the
// later ones find.
TEST_F(RelationRoutes, CreateReadUpdateDelete) {
  RawResponse made = server_.post("/api/v1/relations?company_id=A", kJansen, bk_);
  EXPECT_EQ(made.body, R"({"status":"created","id":"R001"})");
  // Reads back the text that was posted, which shows that each member survives the way through the
  // columns unchanged.
  RawResponse got = server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_);
  EXPECT_EQ(got.body, kJansen);

  struct Case {
    std::string method, body;
    int status;
    std::string answer;
  } refusals[] = {
      {"POST", R"({"company_id":"A","id":"  ","name":"   ","tax_registration_country":"NL","street_address":{"street":"","city":"","postal_code":"","country":"NL"},"bank_accounts":[]})",
       400, R"("error":"Relation name cannot be empty")"},
      {"POST", R"({"company_id":"A","id":"\u2003","name":"X","tax_registration_country":"NL","street_address":{"street":"","city":"","postal_code":"","country":"NL"},"bank_accounts":[]})",
       400, R"("error":"Relation ID cannot be empty")"},
      {"POST", kJansen, 409, R"("error_key":"error.already_exists")"},
      // Two bank accounts with the same number: the update rolls back as a whole.
      {"PUT", R"({"company_id":"A","id":"R001","name":"Changed","tax_registration_country":"NL","street_address":{"street":"","city":"","postal_code":"","country":"NL"},"bank_accounts":[{"account_nr":"NL1"},{"account_nr":"NL1"}]})",
       409, R"("error_key":"error.already_exists")"},
      // An unknown relation with bank accounts fails on their key to the relation.
      {"PUT", R"({"company_id":"A","id":"R999","name":"Nobody","tax_registration_country":"NL","street_address":{"street":"","city":"","postal_code":"","country":"NL"},"bank_accounts":[{"account_nr":"NL1"}]})",
       400, R"("error_key":"error.invalid_reference")"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.body);
    // Create and update have different paths, so the path follows from the method; a new case with
    // a third method would end up at the update route.
    RawResponse r = server_.request(c.method, c.method == "POST" ? "/api/v1/relations?company_id=A"
                                                                : "/api/v1/relations/update?company_id=A",
                                    bk_, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  // None of the refusals left a trace. This matters most for the PUT with a doubled account
  // number, where neither the name "Changed" nor the first NL1 row may remain.
  EXPECT_EQ(server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_).body, kJansen);

  // An update replaces every column and the bank accounts; a null postal address reads null.
  const std::string plain =
      R"({"company_id":"A","id":"R001","name":"Jansen BV","contact":null,"telephone":null,"fax":null,)"
      R"("email":null,"website":null,"commerce_nr":null,"tax_registration_country":"NL","tax_ident":null,)"
      R"("street_address":{"street":"","city":"","postal_code":"","country":"NL"},"postal_address":null,)"
      R"("bank_accounts":[]})";
  EXPECT_EQ(server_.request("PUT", "/api/v1/relations/update?company_id=A", bk_, plain).body,
            R"({"status":"updated"})");
  EXPECT_EQ(server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_).body, plain);
  // Counts without a filter, so a bank account left behind under any relation or company would
  // show as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);

  // A used relation stays; unknown ids are 404; an unused relation goes.
  booking(1, {line("R001")});
  // One transaction line names R001 by now, and that is the 1 in the message. The refusal is a 400
  // of the route with the count in it, not the invalid-reference error of the database.
  RawResponse used = server_.request("DELETE", "/api/v1/relations/delete?company_id=A&id=R001", bk_);
  EXPECT_EQ(used.status, 400);
  EXPECT_NE(used.body.find("Cannot delete relation 'R001': 1 transaction lines reference it"),
            std::string::npos);
  // A missing id is treated as an empty one, which no relation has, so the answer is not found
  // rather than a complaint about the query.
  EXPECT_EQ(server_.request("DELETE", "/api/v1/relations/delete?company_id=A", bk_).status, 404);
  RawResponse missing = server_.get("/api/v1/relations/get?company_id=A&id=R404", bk_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("Relation 'R404' not found"), std::string::npos);
  relation("R2", "Weg");
  EXPECT_EQ(server_.request("DELETE", "/api/v1/relations/delete?company_id=A&id=R2", bk_).body,
            R"({"status":"deleted"})");
  // R001 is the one row left: its refused delete took nothing away, and R2 is really gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 1);
}

// With a hard rule on relations a change is stored as pending and carried out when it is approved.
// The bookkeeper asks and a member of the Admin group decides.
TEST_F(RelationRoutes, AHardRuleHoldsCreatesAndDeletesUntilApproved) {
  // The approver group's id is looked up by name with INSERT ... SELECT. Without an Admin group in
  // A no rule would be inserted, and the create below would go straight through instead of being
  // held.
  exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, mode, approver_group_id) "
       "SELECT 'r', 'A', 'r', ?1, 'hard', id FROM groups WHERE company_id = 'A' AND name = 'Admin'",
       {std::string(R"({"type":"entity_change","entity_type":"relation","operation":"any"})")});
  const Caller boss = server_.login(server_.add_user("boss", "A", "Admin"));
  // Decides the single request that belongs to one pending change. An ASSERT inside a lambda
  // leaves the lambda and not the test, so after a failure here the checks that follow still run
  // and may fail too.
  auto approve_all = [&](const std::string& change) {
    auto requests = server_.pool().fetch_all(
        "SELECT id FROM approval_requests WHERE company_id = 'A' AND pending_change_id = ?1", {change});
    ASSERT_TRUE(requests);
    // Must hold before rows[0] is read. It also pins that one rule raises one request for a
    // change.
    ASSERT_EQ(requests->size(), 1u);
    RawResponse r = server_.post("/api/v1/approvals/decide?company_id=A",
                                 R"({"company_id":"A","id":")" + *requests->rows[0].text(0) +
                                     R"(","decision":"approve"})",
                                 boss);
    EXPECT_EQ(r.status, 200) << r.body;
  };

  auto held = parsed(server_.post("/api/v1/relations?company_id=A", kJansen, bk_));
  EXPECT_EQ(held.at("status"), "pending_approval");
  // Held means not yet written: the relation cannot be read before the approval.
  EXPECT_EQ(server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_).status, 404);
  // The payload is stored with exactly the text that was posted, so what is carried out after
  // approval is what was asked for.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM pending_changes WHERE id = ?1 AND payload_json = ?2",
                           {std::string(held.at("pending_change_id")), kJansen}),
            1);
  // Approving is what carries out the create; no second post by the bookkeeper is needed.
  approve_all(held.at("pending_change_id"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE id = 'R001'"), 1);

  // A delete of an unknown id is 404 before the gate, and raises no request; a delete of a
  // used relation is held all the same.
  const auto before = count("SELECT COUNT(*) FROM approval_requests");
  EXPECT_EQ(server_.request("DELETE", "/api/v1/relations/delete?company_id=A&id=none", bk_).status, 404);
  // The create above has already left a request behind, so the count is compared with the one
  // taken just before instead of with zero.
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests"), before);
  // Makes R001 a used relation. Without the rule its delete would be refused with 400, as in the
  // test before; here it is held first.
  booking(1, {line("R001")});
  auto del = parsed(server_.request("DELETE", "/api/v1/relations/delete?company_id=A&id=R001", bk_));
  EXPECT_EQ(del.at("status"), "pending_approval");
  // The pending delete carries the id alone and copies none of the relation's details.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM pending_changes WHERE id = ?1 AND payload_json = ?2",
                           {std::string(del.at("pending_change_id")), std::string(R"({"id":"R001"})")}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE id = 'R001'"), 1);
}

// ---- GDPR -----------------------------------------------------------------------------------

TEST_F(RelationRoutes, ExportListsTheRelationAndItsBookings) {
  // The export needs this row, so a failed create ends the test here. The bookings below are
  // seeded in the order 2, 1, 3, 4, so the sorted answer cannot be a matter of insertion order.
  ASSERT_EQ(server_.post("/api/v1/relations?company_id=A", kJansen, bk_).status, 200);
  booking(2, {line("R001", "F-1"), line("R001", "F-2")}, "2025-03-01");  // two references: listed twice
  booking(1, {line("R001", "F-9"), line("R001", "F-9")}, "2025-03-01");  // one reference: once
  booking(3, {line("R001")}, "2025-01-15");
  booking(4, {line("OTHER", "F-5")});

  RawResponse r = server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R001", bk_);
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = parsed(r);
  // The export holds the same object as the get route, byte for byte, bank accounts included.
  EXPECT_EQ(answer.at("relation").dump(), kJansen);
  // Ordered by date, then by booking id, then by reference. Booking 3 comes first for its January
  // date; 1 precedes 2 on their shared date. Booking 4 names another relation and stays out.
  EXPECT_EQ(answer.at("transactions").dump(),
            R"([{"id":3,"date":"2025-01-15","description":"Factuur 3","journal_id":"VRK","invoice_ref":null},)"
            R"({"id":1,"date":"2025-03-01","description":"Factuur 1","journal_id":"VRK","invoice_ref":"F-9"},)"
            R"({"id":2,"date":"2025-03-01","description":"Factuur 2","journal_id":"VRK","invoice_ref":"F-1"},)"
            R"({"id":2,"date":"2025-03-01","description":"Factuur 2","journal_id":"VRK","invoice_ref":"F-2"}])");
  const std::string at = answer.at("exported_at");
  // The time itself varies, so its shape is checked: a text such as 2025-03-01T12:00:00+00:00 has
  // exactly 25 characters, and fractions of a second make it longer. Position 10 is the T after
  // the date.
  EXPECT_TRUE(at.size() >= 25 && at[10] == 'T' && at.ends_with("+00:00")) << at;
  std::vector<std::string> members;
  for (auto it = answer.begin(); it != answer.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"relation", "transactions", "exported_at"}));

  // Unknown ids, and ids of another company, are not found; no id is the empty id.
  relation("R2", "Leeg");
  // A relation without bookings gives an empty array, not an error and not a missing member.
  EXPECT_EQ(parsed(server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R2", bk_)).at("transactions").size(), 0u);
  EXPECT_EQ(server_.get("/api/v1/relations/gdpr-export?company_id=A", bk_).status, 404);
  const Caller bk_b = server_.login(server_.add_user("bk_b", "B", "Boekhouder"));
  // The bookkeeper of B may export in B, so this is not a refusal of rights. R001 exists in A, and
  // from B it answers like an id that is nowhere.
  RawResponse other = server_.get("/api/v1/relations/gdpr-export?company_id=B&id=R001", bk_b);
  EXPECT_EQ(other.status, 404);
  EXPECT_NE(other.body.find(R"("entity":"Relation")"), std::string::npos);

  // Audit rows are written with a delay, so they have to be flushed before the table is counted;
  // otherwise the count could run ahead of them.
  audit::flush_deferred();
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND action = 'gdpr_export' "
                  "AND entity_type = 'relation' AND entity_id = 'R001' AND user_id IS NULL"),
            1);
}

// An erase has to reach each place that holds a copy: the relation, its bank accounts and the
// payloads of held changes. The test searches those places for every personal value instead of
// only checking the columns it expects to change.
TEST_F(RelationRoutes, EraseLeavesNoPersonalTextInRowsOrPendingPayloads) {
  ASSERT_EQ(server_.post("/api/v1/relations?company_id=A", kJansen, bk_).status, 200);
  booking(1, {line("R001", "F-1")});
  // Held changes that copy the relation: a create (named only in its payload), an update, a
  // delete, and one of another relation that must stay as it is.
  exec("INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, payload_json) "
       "VALUES ('pc1', 'A', 'relation', 'create', NULL, ?1), ('pc2', 'A', 'relation', 'update', 'R001', ?1), "
       "('pc3', 'A', 'relation', 'delete', 'R001', '{\"id\":\"R001\",\"name\":\"Jansen\"}'), "
       "('pc4', 'A', 'relation', 'update', 'R002', '{\"id\":\"R002\",\"name\":\"Jansen\"}')",
       {kJansen});

  RawResponse r = server_.post("/api/v1/relations/gdpr-erase?company_id=A&id=R001", "", bk_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"erased","id":"R001"})");

  // The id, the company and the tax and street countries BE and DE stay. The name becomes a text
  // made with the id, optional fields become null and the street's text fields become empty
  // strings. The postal address goes as a whole, its country with it.
  const std::string erased =
      R"({"company_id":"A","id":"R001","name":"[AVG-verwijderd R001]","contact":null,"telephone":null,)"
      R"("fax":null,"email":null,"website":null,"commerce_nr":null,"tax_registration_country":"BE",)"
      R"("tax_ident":null,"street_address":{"street":"","city":"","postal_code":"","country":"DE"},)"
      R"("postal_address":null,"bank_accounts":[]})";
  EXPECT_EQ(server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_).body, erased);
  // No personal text left in the relation's rows or in the payloads that copied them.
  for (const char* personal : {"Jansen", "Piet", "0612345678", "jansen.nl", "12345678", "NL001234567B01",
                               "Dorpsstraat", "3511AB", "Utrecht", "Postbus", "NL91ABNA", "NL20INGB"}) {
    SCOPED_TRACE(personal);
    const std::string like = std::string("%") + personal + "%";
    // Joins the columns through json_array, json_each and group_concat because group_concat skips
    // nulls. With the || operator a single null would make the whole text null, LIKE would not
    // match, and the check would pass without having looked at anything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM relations r WHERE (SELECT group_concat(value, '|') FROM "
                    "json_each(json_array(r.name, r.contact, r.telephone, r.fax, r.email, r.website, "
                    "r.commerce_nr, r.tax_ident, r.street_address_street, r.street_address_city, "
                    "r.street_address_postal_code, r.postal_address_street, r.postal_address_city, "
                    "r.postal_address_postal_code))) LIKE ?1",
                    {like}),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM relation_bank_accounts WHERE account_nr LIKE ?1", {like}), 0);
    // pc4 is left out because it belongs to R002 and rightly still contains one of the names
    // searched for.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes WHERE id <> 'pc4' AND payload_json LIKE ?1", {like}), 0);
  }
  // This held create has no entity_id, so it must have been found by the id inside its payload.
  // Its text is now that of the erased relation, and approving it cannot bring the old details
  // back.
  EXPECT_EQ(*server_.pool().fetch_one("SELECT payload_json FROM pending_changes WHERE id = 'pc1'")->text(0), erased);
  // A delete needs no more than the id, so its payload is cut down to that.
  EXPECT_EQ(*server_.pool().fetch_one("SELECT payload_json FROM pending_changes WHERE id = 'pc3'")->text(0),
            R"({"id":"R001"})");
  EXPECT_EQ(*server_.pool().fetch_one("SELECT payload_json FROM pending_changes WHERE id = 'pc4'")->text(0),
            R"({"id":"R002","name":"Jansen"})");
  // The bookings keep naming the relation; the export after the erase shows them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'R001' AND invoice_ref = 'F-1'"), 1);
  auto exported = parsed(server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R001", bk_));
  // The export after the erase reads the erased row; the old details do not return by this way.
  EXPECT_EQ(exported.at("relation").dump(), erased);
  EXPECT_EQ(exported.at("transactions").size(), 1u);

  // Erasing again succeeds and leaves it as it was; each erase is audited.
  EXPECT_EQ(server_.post("/api/v1/relations/gdpr-erase?company_id=A&id=R001", "", bk_).status, 200);
  // The replacement name contains the id and not the former name, so a second erase gives the same
  // text again instead of wrapping the first one.
  EXPECT_EQ(server_.get("/api/v1/relations/get?company_id=A&id=R001", bk_).body, erased);
  EXPECT_EQ(server_.post("/api/v1/relations/gdpr-erase?company_id=A&id=R404", "", bk_).status, 404);
  // Both successful erases of R001 must be in the table before it is counted. The 404 for R404
  // adds nothing to the 2, as the count asks for R001.
  audit::flush_deferred();
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND action = 'gdpr_erase' AND "
                  "entity_id = 'R001' AND user_id IS NULL AND details = 'persoonsgegevens "
                  "gepseudonimiseerd; transactieregels behouden (bewaarplicht)'"),
            2);
}

TEST_F(RelationRoutes, GdprRoutesCheckTheKeyInTheQuerysCompany) {
  relation("R1", "Jansen");
  // Manages relations in A only, through A's groups; nothing in default.
  const Caller manager = bk_;
  // A key bound to company A, of a user in the Api group; unlike bk_ it does not come from a
  // login.
  const Caller key = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  const Caller reader = server_.login(server_.add_user("ro", "A", "Readonly"));
  EXPECT_EQ(server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R1", manager).status, 200);
  EXPECT_EQ(server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R1", key).status, 200);
  // The erase keeps the row, so the refusal below is about the reader's rights and not about a
  // relation that is gone.
  EXPECT_EQ(server_.post("/api/v1/relations/gdpr-erase?company_id=A&id=R1", "", key).status, 200);
  RawResponse refused = server_.get("/api/v1/relations/gdpr-export?company_id=A&id=R1", reader);
  // A lacking permission is a 400 with its own error key, whereas a key used outside its company
  // is turned away with 403.
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("error.permission_denied"), std::string::npos);
  // The key reaches its own company only.
  EXPECT_EQ(server_.get("/api/v1/relations/gdpr-export?company_id=default&id=R1", key).status, 403);
}

// ---- KvK ------------------------------------------------------------------------------------

class KvkLookup : public RelationRoutes {
 protected:
  // The base SetUp has to run first, as server_ and bk_ are used here. The settings are stored
  // under the default company while the lookups ask for A, so these tests also rest on A falling
  // back to them.
  void SetUp() override {
    RelationRoutes::SetUp();
    // Comes from the server's own database, so that the API key encrypted with it in set_key can
    // be decrypted again by the lookup route.
    auto key = master_key::load_or_create(server_.pool());
    ASSERT_TRUE(key);
    master_ = *key;
    set_key("secret-key");
    // The base URL ends in two slashes on purpose; a later test checks that the path sent to the
    // register has neither.
    ASSERT_TRUE(db::set_setting(server_.pool(), "default", "kvk_api_url", register_.url() + "/v2/zoeken//"));
  }
  // The time limit is set through a free function and outlives the fixture. Without this reset,
  // tests after the slow-register one would run with its 300 milliseconds.
  void TearDown() override { relations::set_kvk_time_limit(std::chrono::seconds(15)); }
  void set_key(const std::string& value) {
    ASSERT_TRUE(master_key::set_secret_setting(server_.pool(), master_, "default", "kvk_api_key", value));
  }
  // The number goes into the URL as it stands, so a case with spaces or other special characters
  // must bring them percent-encoded.
  RawResponse lookup(const std::string& nr) {
    return server_.get("/api/v1/relations/lookup-kvk?company_id=A&nr=" + nr, bk_);
  }
  nlohmann::json requests() {
    testing::RawClient c(static_cast<std::uint16_t>(register_.port()));
    auto r = c.request("GET /__requests HTTP/1.1\r\nhost: x\r\n\r\n");
    return nlohmann::json::parse(r.body);
  }

  testing::StandIn register_{"kvk_stand_in.py"};
  master_key::Key master_{};
};

TEST_F(KvkLookup, EachKindOfRegisterAnswer) {
  // The start of the register's error text after escaping: %26, %3D and %7C stand for the
  // ampersand, the equals sign and the bar.
  const std::string cut = std::string("fout %26 details%3Dgeheim %7C fout %26 details%3Dgeheim %7C ");
  // The first number is wrapped in encoded spaces, which are trimmed before it is used. Members
  // the register does not give are left out instead of sent as null, as 10000003 shows with its
  // number alone. A refusal by the register becomes a 400 with the register's own status among the
  // parameters; 401 and 403 share one key, 404 has its own, and 402 and 500 fall under the general
  // failure.
  struct Case {
    std::string nr;
    int status;
    std::string body;  // the whole answer, or for refusals a part of it
  } cases[] = {
      {"%2010000001%20", 200,
       R"({"kvk_nummer":"10000001","naam":"Bakkerij De Korenaar","rechtsvorm":"Besloten Vennootschap",)"
       R"("straat":"Dorpsstraat 12","postcode":"3511AB","plaats":"Utrecht","land":"Nederland"})"},
      {"10000002", 200, R"({"kvk_nummer":"10000002","naam":"Smit & Zn","straat":"Kade 7a-bis","postcode":"9711AA","plaats":"Groningen"})"},
      {"10000003", 200, R"({"kvk_nummer":"10000003"})"},
      {"10000004", 200, R"({"kvk_nummer":"10000004","naam":"Jansen","straat":"Laan"})"},
      {"10000005", 200, R"({"kvk_nummer":"10000005","naam":"Groot","straat":"Lang","postcode":"1234AB"})"},
      {"10000009", 200, R"({"kvk_nummer":"10000009","naam":"Leeg"})"},
      {"10000006", 500, R"("error_key":"error.storage")"},
      {"00000401", 400, R"("error_key":"error.kvk.api_key_invalid","error_params":{"status":"401","body":")" + cut},
      {"00000403", 400, R"("error_key":"error.kvk.api_key_invalid","error_params":{"status":"403")"},
      {"00000404", 400, R"("error_key":"error.kvk.not_found","error_params":{"status":"404")"},
      {"00000402", 400, R"("error_key":"error.kvk.lookup_failed","error_params":{"status":"402")"},
      {"00000500", 400, R"("error_key":"error.kvk.lookup_failed","error_params":{"status":"500")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nr);
    RawResponse r = lookup(c.nr);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200)
      EXPECT_EQ(r.body, c.body);
    else
      EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
  }
  // The body parameter holds the first 200 characters of the answer, escaped, and nothing more.
  auto refused = parsed(lookup("00000401"));
  // Status and body, and no third member that could tell more about the request.
  EXPECT_EQ(refused.at("error_params").size(), 2u);
  std::string body = refused.at("error_params").at("body");
  // Turns each three-character escape back into one character, because the limit counts characters
  // before escaping. The replacement x is not part of an escape, so the search can go on from the
  // same place.
  for (const char* esc : {"%26", "%3D", "%7C"})
    for (auto at = body.find(esc); at != std::string::npos; at = body.find(esc, at)) body.replace(at, 3, "x");
  EXPECT_EQ(body.size(), 200u);

  // Every request went to the base URL without its trailing slashes, with the key as apikey.
  auto seen = requests();
  // One request per case plus the extra lookup of 00000401, so no lookup was repeated or answered
  // from an earlier one.
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  EXPECT_EQ(seen[0].at("path"), "/v2/zoeken?kvkNummer=10000001");
  EXPECT_EQ(seen[0].at("apikey"), "secret-key");
}

TEST_F(KvkLookup, RefusedBeforeAnythingIsSent) {
  // Exactly eight ASCII digits are accepted. The long escaped value is eight Arabic-Indic digits,
  // which a Unicode-aware digit test would let through. The last one has eight digits around a
  // space: trimming works at the ends, not in the middle.
  for (const std::string nr : {"", "1234567", "123456789", "1234567a", "%D9%A1%D9%A2%D9%A3%D9%A4%D9%A5%D9%A6%D9%A7%D9%A8", "1234%205678"}) {
    SCOPED_TRACE(nr);
    RawResponse r = lookup(nr);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find(R"("error_key":"error.kvk.invalid_number")"), std::string::npos) << r.body;
  }
  EXPECT_EQ(server_.get("/api/v1/relations/lookup-kvk?company_id=A", bk_).status, 400);
  // An empty key counts as no key, so the lookup is refused with a message of its own.
  set_key("");
  RawResponse r = lookup("10000001");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find(R"("error_key":"error.kvk.api_key_missing")"), std::string::npos);
  // Covers all the lookups above at once: the bad numbers and the missing key were refused before
  // the register was called.
  EXPECT_EQ(requests().size(), 0u);
  // The key is stored encrypted, never as it stands.
  set_key("secret-key");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'kvk_api_key' AND value LIKE '%secret-key%'"), 0);
}

TEST_F(KvkLookup, ASlowRegisterRunsIntoTheTimeLimit) {
  relations::set_kvk_time_limit(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  RawResponse r = lookup("10000007");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find(R"("error_key":"error.storage")"), std::string::npos);
  // Four seconds leaves ample room above the 300 milliseconds on a busy machine, yet stays well
  // under the usual 15 seconds, so a limit that is not applied shows here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Nothing listens at the base URL: the same storage error, not a hang.
  ASSERT_TRUE(db::set_setting(server_.pool(), "default", "kvk_api_url", "http://127.0.0.1:1/api"));
  EXPECT_EQ(lookup("10000001").status, 500);
}

}  // namespace
}  // namespace korvanta
