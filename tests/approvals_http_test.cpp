// The approval routes over real HTTP behind the real middlewares, on a real database file: the
// four-eyes decision with two users, two decisions of one request at once, and the company and
// permission guards of the rule routes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "journal/approval_gate.h"
#include "testing/write_lock.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using testing::RawResponse;

// Each test gets its own server, with companies A and B, six users in A who each have a session,
// and one journal, MEMO. Requests go out through send() under a user's name, while rules and
// bookings are seeded, and results checked, straight in the database behind the server. So a test
// can compare what a route answered with what was really stored, and booking numbers can start at
// 1 in every test.
class ApprovalRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    server_.add_company("B", "Other BV");
    // The three share the role whose group approves: booker makes the requests, the other two can
    // decide them, and two are needed so that they can race or decide a second time.
    for (const char* name : {"booker", "approver", "approver2"})
      users_[name] = server_.add_user(name, "A", "Boekhouder");
    // None of these three decides a request in the group's name: admin_a manages rules but is
    // outside the approving group, client lacks the permission to create rules, and reader may
    // still list them.
    users_["admin_a"] = server_.add_user("admin_a", "A", "Admin");
    users_["client"] = server_.add_user("client", "A", "Klant");
    users_["reader"] = server_.add_user("reader", "A", "Readonly");
    // Runs after the last user is added, since only names already in users_ get a session.
    for (const auto& [name, id] : users_) sessions_[name] = server_.login(id);
    // Looked up, not inserted: the group must already exist once the companies and users are
    // added. A missing one would give "" here and show up only later, in the rules that use it.
    group_ = text("SELECT id FROM groups WHERE company_id = 'A' AND name = 'Boekhouder'");
    exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', 'MEMO', "
        "'Memoriaal', 'Memorial')");
  }

  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }
  // The first column of the first row. No row and a NULL both come back as "", so a test that
  // needs a row must check for a non-empty result itself.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto row = server_.pool().fetch_one(sql, params);
    return row ? row->text(0).value_or("") : "";
  }
  RawResponse send(const std::string& method, const std::string& target, const std::string& user,
                   const std::string& body = "") {
    // at() throws for a name without a session, so a mistyped user fails the test instead of
    // sending a request as nobody.
    return server_.request(method, target, sessions_.at(user), body);
  }
  // Booking `id` in MEMO, stored by "booker" and passed through the gate in one transaction.
  void book(std::int64_t id) {
    // The booking and the requests the gate makes for it are committed together. An ASSERT that
    // fails in this helper leaves only the helper, not the calling test, which then goes on
    // without the booking.
    auto tx = server_.pool().begin_immediate();
    ASSERT_TRUE(tx);
    testing::seed_booking(*tx, {.company = "A", .id = id, .description = "Huur"});
    journal::Transaction booking;
    booking.journal_id = "MEMO";
    booking.description = "Huur";
    // The gate reads the rules at this moment, so a rule has to be stored before book() is called.
    // It is given the journal that hard_rule() triggers on, and booker's id becomes the requester
    // that the own-request check compares with.
    auto gate = journal::approval_gate_booking(*tx, "A", id, booking, users_.at("booker"));
    ASSERT_TRUE(gate) << gate.error().text();
    ASSERT_TRUE(tx->commit());
  }
  std::string request_of(std::int64_t tx) {
    // Takes the first row, which is enough while hard_rule() is the only rule and a booking
    // therefore has one request.
    return text("SELECT id FROM approval_requests WHERE company_id = 'A' AND transaction_id = ?1",
                {tx});
  }
  std::int64_t posted(std::int64_t tx) {
    return testing::count(server_.pool(),
                          "SELECT is_posted FROM transactions WHERE company_id = 'A' AND id = ?1",
                          {tx});
  }
  std::string decide_body(const std::string& request, const std::string& decision) {
    // The parts are pasted in unescaped, so they must be plain text such as an id and "approve".
    return R"({"company_id":"A","id":")" + request + R"(","decision":")" + decision + R"("})";
  }
  // Stored directly in the table, so these tests do not depend on the rule routes. Being hard, the
  // rule keeps a MEMO booking at is_posted 0 until its request is decided.
  void hard_rule() {
    exec(
        "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
        "mode) VALUES ('r-memo', 'A', 'Memoriaal', "
        "'{\"type\":\"journal\",\"journal_id\":\"MEMO\"}', "
        "?1, 'hard')",
        {group_});
  }

  // The product's own API router, so the approval routes are reached where the app mounts them.
  testing::TestServer server_;
  // Login name to user id; the ids are what the gate and the decided_by field work with.
  std::map<std::string, std::string> users_;
  // Keyed by the name given to send(). It can hold more than users_ does: one test adds
  // "booker_key", a second way in for the same user.
  std::map<std::string, testing::Caller> sessions_;
  std::string group_;
};

// One request is taken through four decisions in a fixed order: by its requester, by an outsider,
// by a member, and by a second member too late. The first two refusals must leave it pending, or
// the third call could not succeed.
TEST_F(ApprovalRoutes, TheRequesterCannotDecideAndAnotherMemberReleasesTheBooking) {
  hard_rule();
  book(1);
  ASSERT_EQ(posted(1), 0);
  const std::string request = request_of(1);

  RawResponse own = send("POST", "/api/v1/approvals/decide?company_id=A", "booker",
                         decide_body(request, "approve"));
  // booker belongs to the approving group, so membership does not stop her; only having made the
  // request does. That is answered 403, whereas a user outside the group gets 400.
  EXPECT_EQ(own.status, 403);
  EXPECT_NE(own.body.find("error.approval.own_request"), std::string::npos) << own.body;
  EXPECT_EQ(posted(1), 0);

  // The requester sees the request among the pending ones of the group, like every member.
  RawResponse pending = send("GET", "/api/v1/approvals/pending?company_id=A", "approver");
  EXPECT_EQ(pending.status, 200);
  // The search text spans neighbouring fields, so it also fixes their order and that
  // pending_change_id is sent as null, not left out.
  EXPECT_NE(
      pending.body.find(R"("transaction_id":1,"pending_change_id":null,"kind":"transaction")"),
      std::string::npos)
      << pending.body;
  // book() seeds no lines, hence a total of 0.0.
  EXPECT_NE(pending.body.find(R"("is_posted":false,"debit_total":0.0)"), std::string::npos)
      << pending.body;

  // Not in the group: refused as before.
  RawResponse outsider = send("POST", "/api/v1/approvals/decide?company_id=A", "admin_a",
                              decide_body(request, "approve"));
  // The Admin role does not replace membership of the rule's group.
  EXPECT_EQ(outsider.status, 400);
  EXPECT_NE(outsider.body.find("error.approval.group_mismatch"), std::string::npos);

  RawResponse ok = send("POST", "/api/v1/approvals/decide?company_id=A", "approver",
                        decide_body(request, "approve"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"status":"approved"})");
  // This was the booking's only hard request, so its approval posts the booking at once.
  EXPECT_EQ(posted(1), 1);

  RawResponse history =
      send("GET", "/api/v1/approvals/for-transaction?company_id=A&transaction_id=1", "booker");
  EXPECT_EQ(history.status, 200);
  EXPECT_NE(history.body.find(R"("rule_name":"Memoriaal","mode":"hard")"), std::string::npos)
      << history.body;
  // The decider is given both by id and by name, and the two must belong to the same user.
  EXPECT_NE(history.body.find(R"("status":"approved","decided_by":")" + users_.at("approver") +
                              R"(","decided_by_name":"approver")"),
            std::string::npos)
      << history.body;

  RawResponse again = send("POST", "/api/v1/approvals/decide?company_id=A", "approver2",
                           decide_body(request, "reject"));
  // approver2 is a member and did not make the request, so the only ground left to refuse on is
  // that it has been decided. The opposite decision does not reopen it.
  EXPECT_EQ(again.status, 400);
  EXPECT_NE(again.body.find("error.approval.already_decided"), std::string::npos);
}

// A key acts as its user in no approval: it sees no pending request and decides none. What it
// books through any writer is its user's own request all the same, which her session may not
// decide either; another member of the group releases it.
// A decision that meets the write lock held past the pool's wait is answered 503 with a time to
// try again and decides nothing; tried again once the lock is free, it releases the booking.
TEST_F(ApprovalRoutes, ADecisionOnABusyDatabaseAnswers503AndDecidesNothing) {
  hard_rule();
  book(1);
  const std::string request = request_of(1);
  {
    // Lives only to the end of this block, so the lock is released before the same approval is
    // sent a second time.
    testing::WriteLockHolder lock(server_.pool().path(), std::chrono::seconds(30));
    server_.set_request_wait(std::chrono::seconds(30));
    RawResponse busy = send("POST", "/api/v1/approvals/decide?company_id=A", "approver",
                            decide_body(request, "approve"));
    EXPECT_EQ(busy.status, 503) << busy.body;
    EXPECT_NE(busy.body.find(R"("error_key":"error.busy")"), std::string::npos) << busy.body;
    EXPECT_EQ(busy.get("retry-after"), "10");
  }
  EXPECT_EQ(posted(1), 0);
  // Both checks matter: a request already marked approved here would make the second try fail as
  // already decided, and the booking would stay unposted.
  EXPECT_EQ(text("SELECT status FROM approval_requests WHERE id = ?1", {request}), "pending");
  RawResponse ok = send("POST", "/api/v1/approvals/decide?company_id=A", "approver",
                        decide_body(request, "approve"));
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(posted(1), 1);
}

// Three different routes book through the key, and each booking has to be held by the same rule.
// Every pass of the loop ends with its request approved, so the next pass again starts with
// nothing pending.
TEST_F(ApprovalRoutes, AKeyDecidesNoneAndWhatItBooksStaysItsUsersOwnRequest) {
  hard_rule();
  // 4000 and 1100 are named in the booking below, 3000 and 7000 in the stock mutation. The two
  // depreciation accounts are named in no request, so they must exist here under exactly these
  // ids.
  for (const char* row : {"'4000', 'Huur', 'ProfitLoss'", "'1100', 'Bank', 'Balance'",
                          "'3000', 'Voorraad', 'Balance'", "'7000', 'Kostprijs', 'ProfitLoss'",
                          "'44400', 'Afschrijving', 'ProfitLoss'",
                          "'00400', 'Cum. afschrijving', 'Balance'"})
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('A', " +
         std::string(row) + ")");
  // Bought on the first day of 2024 and written off over four years, so the year 2024 asked for
  // below has something to depreciate.
  exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, "
       "depreciation_years) VALUES ('fa-1', 'A', 'Laptop', '2024-01-01', '1200', 4)");
  // The key is sent through send() like a session but belongs to booker, so differences in the
  // answers come from the way in, not from the user.
  sessions_["booker_key"] = server_.api_key(users_.at("booker"), "A");

  // The lines balance at 100.00 on each side. The id is sent as 0, and the test reads the
  // booking's real number back from its approval request.
  const std::string booking =
      R"({"company_id":"A","id":0,"journal_id":"MEMO","description":"Huur","period_number":3,)"
      R"("fiscal_year":2024,"date":"2024-03-15","lines":[)"
      R"({"line_nr":1,"account_id":"4000","effective_date":"2024-03-15","description":"Huur",)"
      R"("amount":"100.00","debit_credit":"Debit"},)"
      R"({"line_nr":2,"account_id":"1100","effective_date":"2024-03-15","description":"Bank",)"
      R"("amount":"100.00","debit_credit":"Credit"}]})";
  // The depreciation names no journal in its request, yet it must land in MEMO like the others,
  // since the rule holds only bookings of that journal.
  const struct {
    const char* writer;
    std::string target, body;
  } writers[] = {
      {"the booking route", "/api/v1/journals/book?company_id=A&force=true", booking},
      {"the stock mutation",
       "/api/v1/annual-report/capital-mutations/book-voorraadmutation?company_id=A",
       R"({"company_id":"A","fiscal_year":2024,"voorraad_account_id":"3000",)"
       R"("kostprijs_account_id":"7000","mutation_amount":"250","journal_id":"MEMO"})"},
      {"the depreciation",
       "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=A&year=2024", ""},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.writer);
    RawResponse made = send("POST", w.target, "booker_key", w.body);
    ASSERT_EQ(made.status, 200) << made.body;
    // Found by status alone, which is unambiguous because the earlier passes have left no pending
    // request behind.
    const std::string request =
        text("SELECT id FROM approval_requests WHERE company_id = 'A' AND status = 'pending'");
    // An empty id means the writer booked without passing the gate.
    ASSERT_FALSE(request.empty());
    const std::int64_t tx = testing::count(
        server_.pool(), "SELECT transaction_id FROM approval_requests WHERE id = ?1", {request});
    EXPECT_EQ(posted(tx), 0);

    // The key sees nothing pending; its user's session sees her own request, as every member.
    EXPECT_EQ(send("GET", "/api/v1/approvals/pending?company_id=A", "booker_key").body,
              R"({"items":[]})");
    EXPECT_EQ(send("GET", "/api/v1/approvals/pending-count?company_id=A", "booker_key").body,
              R"({"count":0,"in_app":true})");
    // The text starts at the opening of the list, so the request must be its first item, not
    // merely appear somewhere in it.
    EXPECT_NE(send("GET", "/api/v1/approvals/pending?company_id=A", "booker")
                  .body.find(R"({"items":[{"id":")" + request + R"(")"),
              std::string::npos);
    EXPECT_EQ(send("GET", "/api/v1/approvals/pending-count?company_id=A", "booker").body,
              R"({"count":1,"in_app":true})");

    // Both words are tried because refusing your own request is barred as much as approving it.
    // The two refusals differ: the key is turned away as no member of the group, the answer
    // decide() also gives a caller without a user, while the session counts as a member and fails
    // on the own-request check.
    for (const char* decision : {"approve", "reject"}) {
      RawResponse by_key = send("POST", "/api/v1/approvals/decide?company_id=A", "booker_key",
                                decide_body(request, decision));
      EXPECT_EQ(by_key.status, 400) << by_key.body;
      EXPECT_NE(by_key.body.find("error.approval.group_mismatch"), std::string::npos)
          << by_key.body;
      RawResponse by_her = send("POST", "/api/v1/approvals/decide?company_id=A", "booker",
                                decide_body(request, decision));
      EXPECT_EQ(by_her.status, 403) << by_her.body;
      EXPECT_NE(by_her.body.find("error.approval.own_request"), std::string::npos)
          << by_her.body;
    }
    // After four refused decisions the request must still be open for approver.
    EXPECT_EQ(text("SELECT status FROM approval_requests WHERE id = ?1", {request}), "pending");
    EXPECT_EQ(posted(tx), 0);

    EXPECT_EQ(send("POST", "/api/v1/approvals/decide?company_id=A", "approver",
                   decide_body(request, "approve"))
                  .body,
              R"({"status":"approved"})");
    EXPECT_EQ(posted(tx), 1);
  }
}

TEST_F(ApprovalRoutes, OfTwoDecisionsAtOnceExactlyOneWins) {
  hard_rule();
  // Each round needs a new booking, since a decided request cannot be raced for again; five rounds
  // give the two threads more chances to overlap.
  for (std::int64_t tx = 1; tx <= 5; ++tx) {
    book(tx);
    const std::string request = request_of(tx);
    // Atomic because both threads add to them. An answer that is neither a success nor "already
    // decided" is counted in neither, so it shows as a total below two.
    std::atomic<int> won{0}, refused{0};
    auto decide_as = [&](const std::string& user, const std::string& decision) {
      RawResponse r = send("POST", "/api/v1/approvals/decide?company_id=A", user,
                           decide_body(request, decision));
      if (r.status == 200)
        ++won;
      else if (r.status == 400 &&
               r.body.find("error.approval.already_decided") != std::string::npos)
        ++refused;
    };
    // The two decide differently so that the stored result tells which of them won.
    std::thread a(decide_as, "approver", "approve"), b(decide_as, "approver2", "reject");
    // Both joins come before the counters are read, and before the request and counters that the
    // threads use by reference go out of scope.
    a.join();
    b.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    const std::string status =
        text("SELECT status FROM approval_requests WHERE id = ?1", {request});
    // If approve won, the booking is posted; if reject won, it is not. A status of rejected with a
    // posted booking would mean that the loser had still written something.
    EXPECT_EQ(posted(tx), status == "approved" ? 1 : 0) << status;
  }
}

TEST_F(ApprovalRoutes, RulesAreGuardedByCompanyAndKeyAndValidatedOnUpdate) {
  // The inside of a JSON object without its braces, so each call can put its own company_id in
  // front. The spaces around the name are deliberate: the list further down must show it trimmed.
  const std::string rule =
      R"("name":" Grote boekingen ","trigger":{"type":"amount_over","amount":"5000","side":"debit"},"approver_group_id":")" +
      group_ + R"(")";
  // An administrator of A may not touch B's rules; a member without the key not A's.
  RawResponse other = send("POST", "/api/v1/approvals/rules/create?company_id=A", "admin_a",
                           R"({"company_id":"B",)" + rule + "}");
  // The address names A and only the body names B, so the body's company must be checked as well
  // as the one in the address.
  EXPECT_EQ(other.status, 403);
  EXPECT_NE(other.body.find("error.access_denied.company"), std::string::npos);
  RawResponse no_key = send("POST", "/api/v1/approvals/rules/create?company_id=A", "client",
                            R"({"company_id":"A",)" + rule + "}");
  // A missing permission is answered 400, unlike the 403 for a company that is not the caller's.
  EXPECT_EQ(no_key.status, 400);
  EXPECT_NE(no_key.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM approval_rules"), 0);
  RawResponse read_other = send("GET", "/api/v1/approvals/rules?company_id=B", "admin_a");
  EXPECT_EQ(read_other.status, 403);

  // Another company's group decides nothing here: not found, as a missing group.
  const std::string b_group = text("SELECT id FROM groups WHERE company_id = 'B' AND name = 'Admin'");
  const std::string b_rule =
      R"("name":"x","trigger":{"type":"amount_over","amount":"1","side":"debit"},"approver_group_id":")" +
      b_group + R"(")";
  // An empty group id would be refused with 400, so the 404 also shows that the lookup above found
  // a real group of B.
  EXPECT_EQ(send("POST", "/api/v1/approvals/rules/create?company_id=A", "admin_a",
                 R"({"company_id":"A",)" + b_rule + "}")
                .status,
            404);
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM approval_rules"), 0);

  RawResponse made = send("POST", "/api/v1/approvals/rules/create?company_id=A", "admin_a",
                          R"({"company_id":"A",)" + rule + "}");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string id = text("SELECT id FROM approval_rules WHERE company_id = 'A'");
  // The answer must carry the id of the stored row, since the updates and the deletion below
  // address the rule by it.
  EXPECT_EQ(made.body, R"({"id":")" + id + R"(","status":"created"})");
  EXPECT_EQ(id.size(), 39u);

  // An update passes the checks of a creation.
  const struct {
    std::string change, key;
  } refusals[] = {
      {R"("trigger":{"type":"amount_over","amount":"0","side":"debit"})",
       "error.approval.amount_positive"},
      {R"("trigger":{"type":"amount_over","amount":"10","side":"Debit"})",
       "error.approval.side_invalid"},
      {R"("trigger":{"type":"entity_change","entity_type":"user","operation":"any"})",
       "error.approval.entity_type_invalid"},
      {R"("name":"  ")", "error.approval.name_required"},
      {R"("approver_group_id":"")", "error.approval.group_required"},
  };
  for (const auto& r : refusals) {
    RawResponse up = send("POST", "/api/v1/approvals/rules/update?company_id=A", "admin_a",
                          R"({"company_id":"A","id":")" + id + R"(",)" + r.change + "}");
    EXPECT_EQ(up.status, 400) << r.change;
    EXPECT_NE(up.body.find(r.key), std::string::npos) << up.body;
  }
  // An update may not hand the rule to another company's group either, just as a creation may not.
  EXPECT_EQ(send("POST", "/api/v1/approvals/rules/update?company_id=A", "admin_a",
                 R"({"company_id":"A","id":")" + id + R"(","approver_group_id":")" + b_group + R"("})")
                .status,
            404);
  // Only mode and enabled are sent; the fields left out have to keep their values.
  RawResponse up = send("POST", "/api/v1/approvals/rules/update?company_id=A", "admin_a",
                        R"({"company_id":"A","id":")" + id + R"(","mode":"hard","enabled":false})");
  EXPECT_EQ(up.body, R"({"status":"updated"})");

  RawResponse list = send("GET", "/api/v1/approvals/rules?company_id=A", "reader");
  EXPECT_EQ(list.status, 200);
  // This one text settles several earlier steps: the name was trimmed, the amount is still 5000
  // and the group still A's after the refused updates, and the last update changed the mode and
  // the switch alone.
  EXPECT_NE(
      list.body.find(
          R"({"items":[{"id":")" + id +
          R"(","name":"Grote boekingen","trigger":{"type":"amount_over","amount":"5000","side":"debit"},"approver_group_id":")" +
          group_ + R"(","mode":"hard","enabled":false,"sort_order":0,)"),
      std::string::npos)
      << list.body;

  EXPECT_EQ(send("POST", "/api/v1/approvals/rules/delete?company_id=A", "admin_a",
                 R"({"company_id":"A","id":")" + id + R"("})")
                .body,
            R"({"status":"deleted"})");
  // The row itself must be gone, not just switched off.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM approval_rules"), 0);
}

}  // namespace
}  // namespace korvanta
