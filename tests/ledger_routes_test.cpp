// The ledger routes over real HTTP behind the real middlewares: the account list's filters,
// sorting and paging, who may change accounts, the changes and their refusals, the approval
// gate, and one account's balance and posted lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// The ordered parser keeps the members in the order they were sent, so a later dump() can be
// compared with literal text. A body that is no JSON throws, which fails the running test.
nlohmann::ordered_json body_of(const RawResponse& r) { return nlohmann::ordered_json::parse(r.body); }

// Keeps the order of the page, so comparing the result with a list checks the sorting as well as
// the selection. A page without `items`, or an item without a text under `key`, throws.
std::vector<std::string> ids_of(const nlohmann::ordered_json& page, const char* key = "id") {
  std::vector<std::string> out;
  for (const auto& item : page.at("items")) out.push_back(item.at(key).get<std::string>());
  return out;
}

// Two companies, a bookkeeper who belongs to A alone, and a clock that stands still. The helpers
// write rows straight into the database, past the guards and approval rules of the routes, so a
// test can set up its state without touching what it is about to check.
class LedgerRoutes : public ::testing::Test {
 protected:
  // Without a year the balance and the entries read the fiscal year that holds today: 2025.
  LedgerRoutes() { core::set_clock(&clock_); }
  // The clock is set globally by pointer. The destructor body runs before the members are
  // destroyed, so the pointer is withdrawn while clock_ still exists; otherwise the next test
  // could read a dead object.
  ~LedgerRoutes() override { core::set_clock(nullptr); }
  // Runs after the constructor, so the users are made and logged in under the fixed clock. Company
  // B exists to show that rows, rights and rules of one company do not reach the other.
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Other BV");
    bk_ = server_.login(server_.add_user("bk", "A", "Boekhouder"));
  }
  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }
  // Writes for company A only. A category left out is stored as NULL and "" as an empty text, a
  // difference the list filter depends on: `category=` finds the account with "" and not those
  // with NULL.
  void account(const std::string& id, const std::string& description, const std::string& type,
               db::Param category = {}) {
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type, category) "
         "VALUES ('A', ?1, ?2, ?3, ?4)",
         {id, description, type, category});
  }
  // A booking of company A with one line per (account, amount, side, base amount).
  struct Line {
    std::string account, amount, side;
    // When present, this is what the balance counts instead of `amount`; the entries list still
    // shows `amount`.
    std::optional<std::string> base_amount = std::nullopt;
  };
  // The period is not derived from the date, so the caller must pass a pair that belongs together.
  // The texts "booking <id>" and "line" are matched literally by the entries test; changing them
  // here breaks it there. Nothing requires the lines to balance, which lets a test put a single
  // line on the account it looks at.
  void booking(int id, const std::string& date, int period, int posted, std::vector<Line> lines,
               int year = 2025) {
    testing::SeedBooking b{.company = "A", .id = id, .journal = "MEM", .date = date,
                           .description = "booking " + std::to_string(id), .period = period,
                           .fiscal_year = year, .posted = posted != 0};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .base_amount = l.base_amount, .description = "line"});
    testing::seed_booking(server_.pool(), b);
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }

  // Midday in the middle of the year keeps the date clear of a year boundary in any time zone.
  // Declared before server_, so it is destroyed after it.
  core::FixedClock clock_{*core::parse_rfc3339("2025-06-15T12:00:00Z")};
  TestServer server_;
  Caller bk_;
};

// All cases read the same five accounts of A, so an expected list shows directly what a filter
// left out. The ids are texts: "8_10" sorts after "8000" because "_" comes after "0".
TEST_F(LedgerRoutes, ListFiltersSortsAndPages) {
  account("1000", "Kas", "Balance", "Liquide");
  account("1100", "Bank", "Balance", "Liquide");
  account("4000", "Personeelskosten", "ProfitLoss", "");
  account("8000", "Omzet", "ProfitLoss");
  account("8_10", "Omzet hoog", "ProfitLoss");
  account("9999", "Elders", "Balance");  // company B: never listed
  // account() can only write to A, so this row is made there and then moved. Had the list ignored
  // the company, 9999 would turn up in the unfiltered cases and their total would be 6.
  exec("UPDATE ledger_accounts SET company_id = 'B' WHERE id = '9999'");

  // `total` counts the matches before paging, while `page` and `per_page` are the values echoed in
  // the answer. With page=2 and per_page=2, the first two of five accounts are skipped, 4000 and
  // 8000 are shown and the total stays 5. A sort_by that is no column name falls back to the id,
  // with sort_dir still obeyed; an upper-case DESC is not recognised and sorts ascending. An empty
  // search filters nothing, but an empty category is a value to match.
  struct Case {
    std::string query;
    std::vector<std::string> ids;
    std::int64_t total;
    int page = 1, per_page = 100;
  } cases[] = {
      {"", {"1000", "1100", "4000", "8000", "8_10"}, 5},
      {"&account_type=B", {"1000", "1100"}, 2},
      {"&account_type=Balance", {"1000", "1100"}, 2},
      {"&account_type=P", {"4000", "8000", "8_10"}, 3},
      {"&sort_by=description", {"1100", "1000", "8000", "8_10", "4000"}, 5},
      {"&sort_by=description&sort_dir=desc", {"4000", "8_10", "8000", "1000", "1100"}, 5},
      {"&sort_dir=DESC", {"1000", "1100", "4000", "8000", "8_10"}, 5},
      {"&sort_by=created_at&sort_dir=desc", {"8_10", "8000", "4000", "1100", "1000"}, 5},
      {"&sort_by=id%3BDROP%20TABLE%20x&sort_dir=desc", {"8_10", "8000", "4000", "1100", "1000"}, 5},
      {"&search=", {"1000", "1100", "4000", "8000", "8_10"}, 5},
      {"&search=OMZ", {"8000", "8_10"}, 2},
      {"&search=8_1", {"8_10"}, 1},
      {"&search=1_0", {"1000", "1100"}, 2},  // "_" matches any one character
      {"&category=", {"4000"}, 1},
      {"&category=Liquide", {"1000", "1100"}, 2},
      {"&page=2&per_page=2", {"4000", "8000"}, 5, 2, 2},
      {"&per_page=0", {}, 5, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    RawResponse r = server_.get("/api/v1/ledger?company_id=A" + c.query, bk_);
    ASSERT_EQ(r.status, 200) << r.body;
    auto page = body_of(r);
    EXPECT_EQ(ids_of(page), c.ids);
    EXPECT_EQ(page.at("total"), c.total);
    EXPECT_EQ(page.at("page"), c.page);
    EXPECT_EQ(page.at("per_page"), c.per_page);
  }
  {
    // A value the member does not take is refused, naming the member and its values.
    auto refused = server_.get("/api/v1/ledger?company_id=A&account_type=balance", bk_);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.body, "Failed to deserialize query string: account_type: unknown variant `balance`, expected one of `B`, `Balance`, `P`, `ProfitLoss`");
  }
  // The writer's member order, absent options as null.
  RawResponse one = server_.get("/api/v1/ledger/get?company_id=A&id=8000", bk_);
  EXPECT_EQ(one.body, R"({"company_id":"A","id":"8000","description":"Omzet",)"
                      R"("account_type":"ProfitLoss","category":null,"rgs_code":null})");
  // A negative page is refused outright, unlike per_page=0 above, which is answered with an empty
  // page.
  EXPECT_EQ(server_.get("/api/v1/ledger?company_id=A&page=-1", bk_).status, 400);
}

// Sends the same seven requests as six callers and compares the answers with a table. The order of
// the rows counts: the bookkeeper makes account 2000 and relation R1 first, so the API key's later
// create of R1 passes the guards and meets a duplicate.
TEST_F(LedgerRoutes, WhoMayChangeAccountsAndRelations) {
  account("1000", "Kas", "Balance");
  const Caller ro = server_.login(server_.add_user("ro", "A", "Readonly"));
  const Caller client = server_.login(server_.add_user("klant", "A", "Klant"));
  const Caller key = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  // A bookkeeper too, but of B. Since all targets name company A, this caller shows that the role
  // counts in its own company and not elsewhere.
  const Caller other = server_.login(server_.add_user("bk_b", "B", "Boekhouder"));
  const std::string acc = R"({"company_id":"A","id":"2000","description":"Debiteuren","account_type":"Balance"})";
  const std::string rel =
      R"({"company_id":"A","id":"R1","name":"Jansen","tax_registration_country":"NL",)"
      R"("street_address":{"street":"Laan 1","city":"Utrecht","postal_code":"3511AA","country":"NL"},)"
      R"("bank_accounts":[]})";

  // The deletes and the GDPR routes aim at an id that does not exist. A caller who is let through
  // gets an answer from the route itself but removes nothing, so one row of the table cannot spoil
  // the next.
  struct Route {
    std::string method, target, body;
  } const routes[] = {
      {"POST", "/api/v1/ledger?company_id=A", acc},
      {"PUT", "/api/v1/ledger/update?company_id=A", acc},
      {"DELETE", "/api/v1/ledger/delete?company_id=A&id=none", ""},
      {"POST", "/api/v1/relations?company_id=A", rel},
      {"DELETE", "/api/v1/relations/delete?company_id=A&id=none", ""},
      {"GET", "/api/v1/relations/gdpr-export?company_id=A&id=none", ""},
      {"POST", "/api/v1/relations/gdpr-erase?company_id=A&id=none", ""},
  };
  // The answer each caller gets from each route above; 0: the route's own answer (200, the 404
  // of an unknown id, the 409 of a relation made already), which means every guard passed.
  struct Row {
    const char* who;
    Caller caller;
    // One status per route, in the order of `routes`. The loop indexes this list without a bounds
    // check, so a new route needs a new entry in all rows. The read-only user gets 400 on the
    // export, the one GET: the 403 given to that user on the writes does not apply there, and the
    // refusal names the missing permission instead.
    std::vector<int> status;
    std::string key;  // error_key of the refusals with a body
  } const rows[] = {
      {"nobody", {}, {401, 401, 401, 401, 401, 401, 401}, ""},
      {"bookkeeper", bk_, {0, 0, 0, 0, 0, 0, 0}, ""},
      {"read-only", ro, {403, 403, 403, 403, 403, 400, 403}, "error.permission_denied"},
      {"client", client, {400, 400, 400, 400, 400, 400, 400}, "error.permission_denied"},
      // The Api group holds relations.manage but not ledger.manage.
      {"api key", key, {400, 400, 400, 0, 0, 0, 0}, "error.permission_denied"},
      {"bookkeeper of B", other, {403, 403, 403, 403, 403, 403, 403}, ""},
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < std::size(routes); ++i) {
      const auto& route = routes[i];
      SCOPED_TRACE(std::string(row.who) + " " + route.method + " " + route.target);
      RawResponse r = server_.request(route.method, route.target, row.caller, route.body);
      if (row.status[i] == 0) {
        EXPECT_TRUE(r.status == 200 || r.status == 404 || r.status == 409) << r.status << " " << r.body;
      } else {
        EXPECT_EQ(r.status, row.status[i]) << r.body;
        // The error key is looked for in a 400 only; 401 and 403 are judged by their status alone.
        // The rows with an empty key expect no 400, so the search never runs on an empty text
        // there.
        if (r.status == 400) {
          EXPECT_NE(r.body.find(row.key), std::string::npos) << r.body;
        }
      }
    }
  }
  // Only the callers who passed changed anything: the bookkeeper's account and relation (the
  // key's create of the same relation came second and was refused as a duplicate).
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'A' AND id = '2000'"), 1);
  // One relation after two creates that passed the guards, so the second neither added a row nor
  // was refused by a guard.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'A'"), 1);
}

// The steps build on each other: the account made first is the duplicate of the refusals, then the
// target of the update, and finally the unused account that may be deleted.
TEST_F(LedgerRoutes, ChangesAndTheirRefusals) {
  auto post = [&](const std::string& body) {
    return server_.request("POST", "/api/v1/ledger?company_id=A", bk_, body);
  };
  // The spaces around the id are deliberate. An id of blanks alone is refused below, but this one
  // is stored as sent, so later requests must repeat the spaces to find it.
  RawResponse made = post(R"({"company_id":"A","id":" 7000 ","description":"Huur","account_type":"ProfitLoss","category":"Huisvesting"})");
  EXPECT_EQ(made.status, 200);
  EXPECT_EQ(made.body, R"({"status":"created","id":" 7000 "})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE id = ' 7000 ' AND category = 'Huisvesting'"), 1);

  struct Case {
    std::string body;
    int status;
    std::string answer;
  } refusals[] = {
      {R"({"company_id":"A","id":"   ","description":"x","account_type":"Balance"})", 400,
       R"("error":"Account ID cannot be empty")"},
      {R"({"company_id":"A","id":"7100","description":" \u00a0","account_type":"Balance"})", 400,
       R"("error":"Account description cannot be empty")"},
      {R"({"company_id":"A","id":" 7000 ","description":"Huur","account_type":"Balance"})", 409,
       R"("error_key":"error.already_exists")"},
      {R"({"company_id":"A","id":"7200","description":"x","account_type":"balance"})", 422, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.body);
    RawResponse r = post(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  // Still the one account made at the start, so none of the refused requests left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'A'"), 1);

  // An update rewrites the row; one of an unknown id changes nothing and still answers.
  RawResponse upd = server_.request("PUT", "/api/v1/ledger/update?company_id=A", bk_,
                                    R"({"company_id":"A","id":" 7000 ","description":"Kantoorhuur","account_type":"ProfitLoss"})");
  EXPECT_EQ(upd.body, R"({"status":"updated"})");
  // The update left out the category, and the stored 'Huisvesting' became NULL. A client must
  // therefore send the whole account, not just the members it wants to change.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE description = 'Kantoorhuur' AND category IS NULL"), 1);
  EXPECT_EQ(server_.request("PUT", "/api/v1/ledger/update?company_id=A", bk_,
                            R"({"company_id":"A","id":"nope","description":"x","account_type":"Balance"})")
                .body,
            R"({"status":"updated"})");

  // A used account stays; an unused one goes; a missing id is the empty id.
  account("1000", "Kas", "Balance");
  // Three lines of one booking on the same account, two with equal amounts. The refusal must
  // report 3, which shows that it counts lines rather than bookings or distinct amounts.
  booking(1, "2025-01-05", 1, 1, {{"1000", "10", "Debit"}, {"1000", "10", "Credit"}, {"1000", "1", "Debit"}});
  RawResponse used = server_.request("DELETE", "/api/v1/ledger/delete?company_id=A&id=1000", bk_);
  EXPECT_EQ(used.status, 400);
  EXPECT_NE(used.body.find("Cannot delete account '1000': 3 transaction lines reference it"),
            std::string::npos);
  EXPECT_EQ(server_.request("DELETE", "/api/v1/ledger/delete?company_id=A&id=%207000%20", bk_).body,
            R"({"status":"deleted"})");
  RawResponse none = server_.request("DELETE", "/api/v1/ledger/delete?company_id=A", bk_);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, R"({"error":"LedgerAccount '' not found","error_key":"error.not_found",)"
                       R"("error_params":{"entity":"LedgerAccount","id":""}})");
  EXPECT_EQ(server_.get("/api/v1/ledger/get?company_id=A", bk_).status, 404);
  // What remains is account 1000, held by its lines. The update of the unknown id "nope" did not
  // insert a row either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'A'"), 1);
}

// Follows one change through the gate: let through under a soft rule, held under a hard one, then
// carried out after approval. Rules are added between the requests, so the position of each `rule`
// call decides which requests it applies to.
TEST_F(LedgerRoutes, AHardApprovalRuleHoldsTheChangeUntilItIsApproved) {
  // The approver group is looked up by name in the same statement. If company A had no group
  // 'Admin', the SELECT would yield no row and the rule would silently not exist.
  auto rule = [&](const std::string& id, const std::string& trigger, const std::string& mode) {
    exec("INSERT INTO approval_rules (id, company_id, name, trigger_json, mode, approver_group_id) "
         "SELECT ?1, 'A', ?1, ?2, ?3, id FROM groups WHERE company_id = 'A' AND name = 'Admin'",
         {id, trigger, mode});
  };
  const Caller boss = server_.login(server_.add_user("boss", "A", "Admin"));
  rule("soft-any", R"({"type":"entity_change","entity_type":"ledger_account","operation":"any"})", "soft");
  // A hard rule on another kind of entity. It must not hold the account created next, although the
  // operation is the same.
  rule("hard-rel", R"({"type":"entity_change","entity_type":"relation","operation":"create"})", "hard");
  const std::string acc = R"({"company_id":"A","id":"2000","description":"Debiteuren","account_type":"Balance"})";
  // A review-only rule lets the change through and records it.
  EXPECT_EQ(server_.request("POST", "/api/v1/ledger?company_id=A", bk_, acc).body,
            R"({"status":"created","id":"2000"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes WHERE status = 'applied' AND operation = 'create'"), 1);

  rule("hard-create", R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})", "hard");
  const std::string acc2 = R"({"company_id":"A","id":"2100","description":"Crediteuren","account_type":"Balance"})";
  RawResponse held = server_.request("POST", "/api/v1/ledger?company_id=A", bk_, acc2);
  // A held change answers 200 just like one carried out, so a client has to read `status` to tell
  // them apart.
  ASSERT_EQ(held.status, 200);
  auto answer = body_of(held);
  EXPECT_EQ(answer.at("status"), "pending_approval");
  const std::string change = answer.at("pending_change_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '2100'"), 0);
  // The payload is compared as text. It is not the body as sent: the members left out, category
  // and rgs_code, are written out as null.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM pending_changes WHERE id = ?1 AND status = 'pending' "
                           "AND payload_json = ?2",
                           {change, std::string(R"({"company_id":"A","id":"2100","description":"Crediteuren","account_type":"Balance","category":null,"rgs_code":null})")}),
            1);

  // The requester may not decide; another approver's approvals carry the change out.
  auto requests = server_.pool().fetch_all(
      "SELECT id FROM approval_requests WHERE company_id = 'A' AND pending_change_id = ?1", {change});
  ASSERT_TRUE(requests);
  // "soft-any" and "hard-create" both match the create, and each makes its own request. "hard-rel"
  // does not match.
  ASSERT_EQ(requests->size(), 2u);  // the soft and the hard rule
  auto decide = [&](const Caller& who, const std::string& request) {
    return server_.post("/api/v1/approvals/decide?company_id=A",
                        R"({"company_id":"A","id":")" + request + R"(","decision":"approve"})", who);
  };
  // Tried before any approval, while the request is still open, so the refusal cannot come from
  // its having been decided already.
  EXPECT_NE(decide(bk_, *requests->rows[0].text(0)).status, 200);
  // The account is looked for after both approvals, so the test does not settle which of the two
  // releases the change.
  for (const auto& r : *requests) EXPECT_EQ(decide(boss, *r.text(0)).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '2100' AND description = 'Crediteuren'"), 1);

  // The hard rule is on creates only; an unreadable trigger counts as a hard rule on everything.
  EXPECT_EQ(server_.request("DELETE", "/api/v1/ledger/delete?company_id=A&id=2000", bk_).body,
            R"({"status":"deleted"})");
  // The mode is soft and "hard-create" does not cover updates, so the hold on the next request can
  // come only from the trigger that cannot be read.
  rule("broken", "{not json", "soft");
  const std::string changed = R"({"company_id":"A","id":"2100","description":"Anders","account_type":"Balance"})";
  EXPECT_NE(server_.request("PUT", "/api/v1/ledger/update?company_id=A", bk_, changed).body.find("pending_approval"),
            std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE description = 'Anders'"), 0);
  // A's rules do not reach company B.
  const Caller bk_b = server_.login(server_.add_user("bk_b", "B", "Boekhouder"));
  // The same id 2100 exists in A by now, so this also shows that account ids are unique per
  // company and not across the database.
  EXPECT_EQ(server_.request("POST", "/api/v1/ledger?company_id=B", bk_b,
                            R"({"company_id":"B","id":"2100","description":"x","account_type":"Balance"})")
                .body,
            R"({"status":"created","id":"2100"})");
}

// The amounts have different numbers of decimals on purpose: the sums must be exact, and the
// answer shows as many decimals as the widest amount that was counted.
TEST_F(LedgerRoutes, BalanceSumsPostedLinesExactly) {
  account("1300", "Debiteuren", "Balance");
  account("8000", "Omzet", "ProfitLoss");
  booking(1, "2025-01-10", 1, 1, {{"8000", "100.00", "Credit"}});
  booking(2, "2025-02-10", 2, 1, {{"8000", "25.5", "Credit"}});
  // The credit line counts for its base amount 0.001, not for 999. Being in period 4, the booking
  // also drops out of the case that stops at period 3.
  booking(3, "2025-04-10", 4, 1, {{"8000", "7", "Debit"}, {"8000", "999", "Credit", "0.001"}});
  booking(4, "2025-05-10", 5, 0, {{"8000", "1000", "Debit"}});                 // not posted
  booking(5, "2024-12-31", 12, 1, {{"8000", "500", "Debit"}}, 2024);           // other year

  // Balance is debit minus credit. Without a period limit the credit is 100.00 + 25.5 + 0.001 =
  // 125.501 and the debit 7, giving -118.501; the held 1000 would have made the debit 1007. Up to
  // period 3 the credit is 100.00 + 25.5 = 125.50. Period 0 holds no bookings, and a sum over
  // nothing is "0" without decimals.
  struct Case {
    std::string query, debit, credit, balance;
  } cases[] = {
      {"", "7", "125.501", "-118.501"},
      {"&up_to_period=3", "0", "125.50", "-125.50"},
      {"&up_to_period=0", "0", "0", "0"},
      {"&fiscal_year=2024", "500", "0", "500"},
      {"&fiscal_year=2026", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    RawResponse r = server_.get("/api/v1/ledger/balance?company_id=A&id=8000" + c.query, bk_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"account_id":"8000","description":"Omzet","account_type":"ProfitLoss",)"
                      R"("debit":")" + c.debit + R"(","credit":")" + c.credit +
                          R"(","balance":")" + c.balance + R"("})");
  }
  // In June 2024 the year left out is 2024.
  clock_.set(*core::parse_rfc3339("2024-06-15T12:00:00Z"));
  // The same request as the first case, now answered from the booking of 2024, so the default year
  // is read from the clock per request and not fixed when the server starts.
  EXPECT_NE(server_.get("/api/v1/ledger/balance?company_id=A&id=8000", bk_)
                .body.find(R"("debit":"500","credit":"0")"),
            std::string::npos);
  RawResponse missing = server_.get("/api/v1/ledger/balance?company_id=A&id=7777", bk_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("LedgerAccount '7777' not found"), std::string::npos);
  // An account of another company is not found either.
  EXPECT_EQ(server_.get("/api/v1/ledger/balance?company_id=B&id=8000",
                        server_.login(server_.add_user("bk_b", "B", "Boekhouder")))
                .status,
            404);
}

// The bookings are stored out of order, 3 before 2 before 1, so neither the order of insertion nor
// the number alone would give the expected list.
TEST_F(LedgerRoutes, EntriesComeInBookingOrderPageByPage) {
  account("1000", "Kas", "Balance");
  // Bookings 3 and 2 share a date: number order; booking 1 is later; lines in line order.
  booking(3, "2025-03-01", 3, 1, {{"1000", "3.1", "Debit"}, {"9999", "1", "Credit"}, {"1000", "3.3", "Credit"}});
  booking(2, "2025-03-01", 3, 1, {{"1000", "2.1", "Debit"}});
  // The base amount 9 must not show up: the entries give the amount as booked, 1.1.
  booking(1, "2025-04-01", 4, 1, {{"1000", "1.1", "Credit", "9"}});
  booking(4, "2025-01-01", 1, 0, {{"1000", "4.1", "Debit"}});  // not posted

  RawResponse all = server_.get("/api/v1/ledger/entries?company_id=A&id=1000", bk_);
  ASSERT_EQ(all.status, 200);
  auto page = body_of(all);
  std::vector<std::string> amounts;
  for (const auto& e : page.at("items")) amounts.push_back(e.at("amount"));
  EXPECT_EQ(amounts, (std::vector<std::string>{"2.1", "3.1", "3.3", "1.1"}));
  // Two lines of booking 3 and one each of bookings 2 and 1. The line on account 9999 and the held
  // booking 4 are left out of the total as well as the items.
  EXPECT_EQ(page.at("total"), 4);
  EXPECT_EQ(page.at("per_page"), 100);
  EXPECT_EQ(page.at("items")[1].dump(),
            R"({"transaction_id":3,"line_nr":1,"journal_id":"MEM","tx_date":"2025-03-01",)"
            R"("tx_desc":"booking 3","description":"line","amount":"3.1","debit_credit":"Debit",)"
            R"("relation_id":null,"doc_ref":null})");

  // The page boundary falls after booking 3: three entries are skipped and the last, 1.1, is left.
  // The total still counts all four.
  auto second = body_of(server_.get("/api/v1/ledger/entries?company_id=A&id=1000&page=2&per_page=3", bk_));
  ASSERT_EQ(second.at("items").size(), 1u);
  EXPECT_EQ(second.at("items")[0].at("amount"), "1.1");
  EXPECT_EQ(second.at("total"), 4);
  EXPECT_EQ(second.at("page"), 2);

  // An unknown account gives an empty page here, whereas the balance route answers 404 for one.
  EXPECT_EQ(server_.get("/api/v1/ledger/entries?company_id=A&id=nope", bk_).body,
            R"({"items":[],"total":0,"page":1,"per_page":100})");
}

}  // namespace
}  // namespace korvanta
