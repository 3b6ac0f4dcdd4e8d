// The two approval gates on a real database file, inside the caller's write transaction: which
// rules open requests, when a booking is held or a change waits, and that a gate which cannot
// judge (a failing database, an unreadable stored trigger) holds or refuses instead of passing.

#include "approvals/gates.h"

#include <gtest/gtest.h>

#include "testing/bookings.h"
#include "testing/database.h"
#include "journal/approval_gate.h"
#include "json/json.h"

namespace korvanta::approvals {
namespace {

using journal::DebitCredit;

// Dereferences the parse result unchecked, so pass only valid decimal literals.
core::Decimal dec(std::string_view s) { return *core::Decimal::parse(s); }

// Builds the booking in memory only; gate() stores its row. Company "acme" and id 1 must agree
// with the values gate() and is_posted() use. `lines` may be empty when only journal rules are
// under test.
journal::Transaction booking(std::string journal,
                             std::vector<std::pair<std::string, DebitCredit>> lines) {
  journal::Transaction t;
  t.company_id = "acme";
  t.id = 1;
  t.journal_id = std::move(journal);
  t.description = "Huur januari";
  for (auto& [amount, side] : lines) {
    journal::TransactionLine l;
    l.amount = dec(amount);
    l.debit_credit = side;
    t.lines.push_back(l);
  }
  return t;
}

// googletest builds a new fixture object for each test, so rules set in one test do not reach the
// next. Cases looped over inside one test do share `db` and have to clear the tables themselves.
class Gates : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;

  // ?1 is used twice, so the rule's id is also its name, and rules with equal `sort` come out in
  // id order. Passing std::nullopt as `group` stores NULL.
  void rule(const std::string& id, const std::string& trigger, const std::string& mode,
            int enabled = 1, int sort = 0, std::optional<std::string> group = "grp-approvers") {
    db.exec(
        "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
        "mode, enabled, sort_order) VALUES (?1, 'acme', ?1, ?2, ?3, ?4, ?5, ?6)",
        {id, trigger, group, mode, enabled, sort});
  }
  // Stores booking 1 in the caller's transaction, then runs the gate there as every booking
  // path does: through journal, which holds the booking.
  core::Result<journal::CreateResult> gate(db::Transaction& tx, const journal::Transaction& b) {
    // The row has to exist before the gate runs, since holding the booking is an update of
    // is_posted on it.
    testing::seed_booking(tx, {.id = 1, .journal = b.journal_id, .description = b.description});
    return journal::approval_gate_booking(tx, "acme", 1, b, "u-booker");
  }
  std::int64_t is_posted() {
    return db.count("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = 1");
  }
  // Lists the stored requests as "rule:mode" in rule order, such as "r-b:hard,r-a:soft", and gives
  // empty text when there are none. On the way it checks that each request is pending, belongs to
  // booking 1 and names the requester that gate() passes.
  std::string request_modes() {
    std::string out;
    auto rows = db.pool().fetch_all(
        "SELECT r.mode, r.rule_id, r.required_group_id, r.requested_by, r.status, "
        "r.transaction_id FROM approval_requests r JOIN approval_rules u ON u.company_id = "
        "r.company_id AND u.id = r.rule_id ORDER BY u.sort_order, u.name");
    for (const auto& row : *rows) {
      out += (out.empty() ? "" : ",") + *row.text(1) + ":" + *row.text(0);
      EXPECT_EQ(*row.text(3), "u-booker");
      EXPECT_EQ(*row.text(4), "pending");
      EXPECT_EQ(*row.i64(5), 1);
    }
    return out;
  }
};

TEST_F(Gates, BookingOutcomesByRule) {
  // The debit side is split into 600 and 500: together they pass 1000, but neither line does, so a
  // debit rule of 1000 must not match. The one credit line of 1100 equals the threshold "1100.00"
  // of the credit case, which shows that the bound is inclusive.
  const auto memo = booking(
      "MEMO",
      {{"600", DebitCredit::Debit}, {"500", DebitCredit::Debit}, {"1100", DebitCredit::Credit}});
  struct Rule {
    std::string id, trigger, mode;
    int enabled = 1;
    int sort = 0;
  };
  // In the mixed case r-entity is hard and sorts first, yet it concerns master data and adds
  // nothing to the count of 2. There r-b sorts before r-a against their names, so the expected
  // order can only come from sort_order. r-b matches because the 600 debit line equals its amount.
  const struct Case {
    std::string name;
    std::vector<Rule> rules;
    std::uint32_t count;
    bool hard;
    std::string requests;  // rule:mode in rule order
  } cases[] = {
      {"no rule", {}, 0, false, ""},
      {"soft journal rule",
       {{"r-memo", R"({"type":"journal","journal_id":"MEMO"})", "soft"}},
       1,
       false,
       "r-memo:soft"},
      {"journal compared exactly",
       {{"r-memo", R"({"type":"journal","journal_id":" MEMO"})", "hard"},
        {"r-lower", R"({"type":"journal","journal_id":"memo"})", "hard"}},
       0,
       false,
       ""},
      {"lines are not added up; a credit line is not a debit line",
       {{"r-1000", R"({"type":"amount_over","amount":"1000","side":"debit"})", "hard"}},
       0,
       false,
       ""},
      {"credit line of at least the amount; a side other than debit means credit",
       {{"r-credit", R"({"type":"amount_over","amount":"1100.00","side":"Debit"})", "hard"}},
       1,
       true,
       "r-credit:hard"},
      {"disabled rule is ignored",
       {{"r-memo", R"({"type":"journal","journal_id":"MEMO"})", "hard", 0}},
       0,
       false,
       ""},
      {"soft and hard: both requests, one hold, in sort order",
       {{"r-b",
         R"({"type":"journal_and_amount","journal_id":"MEMO","amount":"600","side":"debit"})",
         "hard", 1, 1},
        {"r-a", R"({"type":"journal","journal_id":"MEMO"})", "soft", 1, 2},
        {"r-entity", R"({"type":"entity_change","entity_type":"journal","operation":"any"})",
         "hard", 1, 0}},
       2,
       true,
       "r-b:hard,r-a:soft"},
      {"unreadable trigger holds as a hard rule",
       {{"r-broken", R"({"type":"journal"})", "soft"}},
       1,
       true,
       "r-broken:hard"},
      {"the column default is unreadable too",
       {{"r-empty", "{}", "soft"}},
       1,
       true,
       "r-empty:hard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three tables are emptied for each case: gate() stores booking 1 again, and rules or
    // requests left by the previous case would change the counts.
    db.exec("DELETE FROM approval_rules");
    db.exec("DELETE FROM approval_requests");
    db.exec("DELETE FROM transactions");
    // Rules are stored before begin_immediate takes SQLite's write lock.
    for (const auto& r : c.rules) rule(r.id, r.trigger, r.mode, r.enabled, r.sort);
    auto tx = db.pool().begin_immediate();
    ASSERT_TRUE(tx);
    auto result = gate(*tx, memo);
    ASSERT_TRUE(result) << result.error().text();
    // Committed before the checks below, which read through the pool and not through `tx`.
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(result->count, c.count);
    EXPECT_EQ(result->hard_locked, c.hard);
    EXPECT_EQ(result->notices.size(), c.count);
    // A soft match must leave the booking posted; only a hard one takes it out of the books.
    EXPECT_EQ(is_posted(), c.hard ? 0 : 1);
    EXPECT_EQ(request_modes(), c.requests);
  }
}

TEST_F(Gates, RequestIdsAreFreshAndNoticesFollowTheRules) {
  // Both rules match the same booking but differ in group and mode, so a notice built from the
  // wrong rule would show.
  rule("r-a", R"({"type":"journal","journal_id":"MEMO"})", "soft", 1, 0, "grp-x");
  rule("r-b", R"({"type":"journal","journal_id":"MEMO"})", "hard", 1, 1, std::nullopt);
  auto tx = db.pool().begin_immediate();
  auto result = gate(*tx, booking("MEMO", {}));
  ASSERT_TRUE(result);
  ASSERT_TRUE(tx->commit());
  auto ids =
      db.pool().fetch_all("SELECT id, required_group_id FROM approval_requests ORDER BY rule_id");
  // ASSERT and not EXPECT, because the checks below index both rows; the notices further down are
  // guarded the same way.
  ASSERT_EQ(ids->size(), 2u);
  for (const auto& row : *ids) {
    EXPECT_TRUE(row.text(0)->starts_with("apr_"));
    // Four characters of "apr_" and 32 hexadecimal digits.
    EXPECT_EQ(row.text(0)->size(), 36u);
    EXPECT_EQ(row.text(0)->find('-'), std::string::npos);
  }
  EXPECT_NE(*ids->rows[0].text(0), *ids->rows[1].text(0));
  // A rule without a group asks a group that nobody is in: held, never released by accident.
  EXPECT_EQ(*ids->rows[1].text(1), "");
  ASSERT_EQ(result->notices.size(), 2u);
  EXPECT_EQ(result->notices[0].approver_group_id, "grp-x");
  EXPECT_EQ(result->notices[1].mode, ApprovalMode::Hard);
  // std::get throws when the notice holds the other kind of target, so this also checks that a
  // booking gate names a booking.
  const auto& target = std::get<BookingTarget>(result->notices[0].target);
  EXPECT_EQ(target.id, 1);
  EXPECT_EQ(target.journal_id, "MEMO");
  EXPECT_EQ(target.description, "Huur januari");
}

// A gate that cannot do its work answers an error and leaves the booking held; none of its own
// rows stay.
TEST_F(Gates, BookingGateFailsClosed) {
  // Both rules are soft, so nothing but the gate's failure can be the reason the booking ends up
  // held. Two are needed for the second case, where the first request must succeed before the next
  // one fails.
  rule("r-memo", R"({"type":"journal","journal_id":"MEMO"})", "soft");
  rule("r-memo2", R"({"type":"journal","journal_id":"MEMO"})", "soft");
  // `breakage` is SQL run before the gate and `undo` restores the schema for the next case. In the
  // trigger case the count is 0 at the first insert, which passes, and 1 at the second, which
  // aborts. SQLite's ABORT takes back only that statement, so the first request disappears only if
  // the gate rolls back to its savepoint.
  const struct Case {
    std::string name, breakage, undo, error;
  } cases[] = {
      {"rules cannot be read", "ALTER TABLE approval_rules RENAME TO approval_rules_away",
       "ALTER TABLE approval_rules_away RENAME TO approval_rules", "load rules: "},
      {"the second request cannot be written",
       "CREATE TRIGGER fail_second BEFORE INSERT ON approval_requests WHEN (SELECT COUNT(*) FROM "
       "approval_requests) >= 1 BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
       "DROP TRIGGER fail_second", "insert request: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec("DELETE FROM transactions");
    db.exec(c.breakage);
    auto tx = db.pool().begin_immediate();
    auto result = gate(*tx, booking("MEMO", {}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<core::DomainError::Storage>());
    // Searches for the step's name instead of comparing the whole text, because the database's own
    // message follows it.
    EXPECT_NE(result.error().text().find(c.error), std::string::npos) << result.error().text();
    // A caller that commits anyway leaves the booking out of the books.
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(is_posted(), 0);
    // The table is not cleared between cases, so a request left over from either of them would
    // show here.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM approval_requests"), 0);
    db.exec(c.undo);
  }
}

// The hold fails once the requests are written: both are undone together, and a caller that
// commits anyway still leaves the booking out of the books.
TEST_F(Gates, AFailedHoldUndoesTheRequests) {
  // The rule has to be hard: under a soft one the gate would not run the hold at all.
  rule("r-hard", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  // Refuses the hold only while requests exist. The gate writes one request and then holds, so the
  // count is 1 and the update aborts. After the savepoint is undone the count is 0, and the
  // holding update made because the gate failed goes through, which is how is_posted can still end
  // at 0.
  db.exec(
      "CREATE TRIGGER no_hold BEFORE UPDATE OF is_posted ON transactions WHEN NEW.is_posted = 0 "
      "AND (SELECT COUNT(*) FROM approval_requests) > 0 BEGIN SELECT RAISE(ABORT, 'disk says "
      "no'); END");
  auto tx = db.pool().begin_immediate();
  auto result = gate(*tx, booking("MEMO", {}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<core::DomainError::Storage>());
  // "lock tx: " comes from the hold and not from a step of the gate, which shows that the hold's
  // error is passed on under its own name.
  EXPECT_NE(result.error().text().find("lock tx: "), std::string::npos) << result.error().text();
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(is_posted(), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM approval_requests"), 0);
}

// Adds the master-data gate to the same database and rule() helper.
class EntityGate : public Gates {
 protected:
  // Runs the gate in a transaction of its own and commits only when it succeeds, so the rows can
  // be read back through the pool afterwards. The change itself is never made; only the gate's
  // rows and answer are tested.
  core::Result<EntityGateOutcome> change(std::string type, std::string op,
                                         std::optional<std::string_view> id) {
    auto tx = db.pool().begin_immediate();
    // EXPECT because the ASSERT macros return without a value, which does not compile in a
    // function that returns a result.
    EXPECT_TRUE(tx);
    auto out = gate_entity_change(*tx, "acme", type, op, id, R"({"id":"8000"})", "u-asker");
    if (out) {
      EXPECT_TRUE(tx->commit());
    }
    return out;
  }
};

TEST_F(EntityGate, OutcomesByRule) {
  // One soft rule with operation "any" has to cover both the deletion and the creation of a
  // relation in the table below.
  rule("r-rel-any", R"({"type":"entity_change","entity_type":"relation","operation":"any"})",
       "soft", 1, 0);
  // This hard rule and the soft one after it both name the creation of a ledger account: two
  // requests are opened, and the hard one makes the change wait. An update of a ledger account
  // matches neither.
  rule("r-led-create",
       R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})", "hard", 1,
       1);
  rule("r-led-soft",
       R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})", "soft", 1,
       2);
  // A rule about bookings must not touch master data, even where the entity is a journal.
  rule("r-journal", R"({"type":"journal","journal_id":"MEMO"})", "hard", 1, 3);
  // The capital R must keep this rule from matching. If case were ignored, the relation changes
  // would be pending with two requests and not applied with one.
  rule("r-case", R"({"type":"entity_change","entity_type":"Relation","operation":"any"})", "hard",
       1, 4);
  // Disabled, so the creation of a journal passes with no request.
  rule("r-off", R"({"type":"entity_change","entity_type":"journal","operation":"any"})", "hard", 0,
       5);
  const struct Case {
    std::string type, op;
    std::optional<std::string> id;
    bool pending;
    std::size_t requests;
    std::string status;  // of the pending change, empty for none
  } cases[] = {
      {"relation", "delete", "R1", false, 1, "applied"},
      {"relation", "create", std::nullopt, false, 1, "applied"},
      {"ledger_account", "update", "8000", false, 0, ""},
      {"ledger_account", "create", std::nullopt, true, 2, "pending"},
      {"journal", "create", std::nullopt, false, 0, ""},
      {"company", "update", "acme", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.op);
    db.exec("DELETE FROM pending_changes");
    db.exec("DELETE FROM approval_requests");
    auto out = change(c.type, c.op, c.id);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->pending, c.pending);
    EXPECT_EQ(out->request_ids.size(), c.requests);
    EXPECT_EQ(out->notices.size(), c.requests);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM approval_requests"),
              static_cast<std::int64_t>(c.requests));
    // With no matching rule the gate leaves no trace: no id in the answer and no row in the table.
    if (c.status.empty()) {
      EXPECT_TRUE(out->pending_change_id.empty());
      EXPECT_EQ(db.count("SELECT COUNT(*) FROM pending_changes"), 0);
      continue;
    }
    EXPECT_TRUE(out->pending_change_id.starts_with("pc_"));
    // Three characters of "pc_" and 32 hexadecimal digits.
    EXPECT_EQ(out->pending_change_id.size(), 35u);
    EXPECT_EQ(
        *db.text("SELECT status FROM pending_changes WHERE id = ?1", {out->pending_change_id}),
        c.status);
    // Both sides are optional, so for a creation this checks that the stored entity_id is NULL and
    // not empty text.
    EXPECT_EQ(db.text("SELECT entity_id FROM pending_changes"), c.id);
    EXPECT_EQ(*db.text("SELECT requested_by FROM pending_changes"), "u-asker");
    EXPECT_EQ(*db.text("SELECT payload_json FROM pending_changes"), R"({"id":"8000"})");
    // transaction_id 0 marks a request that belongs to a pending change and to no booking. The
    // count has to equal all requests of the case, so each of them must point to this change.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM approval_requests WHERE transaction_id = 0 AND "
                       "pending_change_id = ?1 AND requested_by = 'u-asker' AND status = "
                       "'pending'",
                       {out->pending_change_id}),
              static_cast<std::int64_t>(c.requests));
  }
}

TEST_F(EntityGate, UnreadableRuleHoldsTheChange) {
  // Stored as soft and naming no entity type, yet it must hold the creation of a journal: a
  // trigger that cannot be read counts as matching and as hard.
  rule("r-broken", "not json", "soft");
  auto out = change("journal", "create", std::nullopt);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->pending);
  EXPECT_EQ(*db.text("SELECT mode FROM approval_requests"), "hard");
  EXPECT_EQ(pending_answer(*out).pending_change_id, out->pending_change_id);
  // Compares the exact text, so the order of the members in the schema matters as well: "status"
  // comes first.
  EXPECT_EQ(
      json::to_text(pending_answer(*out)),
      R"({"status":"pending_approval","pending_change_id":")" + out->pending_change_id + R"("})");
}

TEST_F(EntityGate, FailsClosedAndLeavesNothing) {
  // Two matching rules, so that the trigger below lets the first request in and fails on the
  // second.
  rule("r-a", R"({"type":"entity_change","entity_type":"relation","operation":"any"})", "soft");
  rule("r-b", R"({"type":"entity_change","entity_type":"relation","operation":"any"})", "soft");
  db.exec(
      "CREATE TRIGGER fail_second BEFORE INSERT ON approval_requests WHEN (SELECT COUNT(*) "
      "FROM approval_requests) >= 1 BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto out = change("relation", "update", "R1");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("insert request: "), std::string::npos);
  // The pending change and the first request had both been inserted when the second insert failed;
  // neither may remain.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM pending_changes"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM approval_requests"), 0);

  // Removed so that the next failure can come only from reading the rules.
  db.exec("DROP TRIGGER fail_second");
  // With the table gone the read itself fails. An empty table would not do here: it means that no
  // rule applies, and the change would pass.
  db.exec("ALTER TABLE approval_rules RENAME TO approval_rules_away");
  out = change("relation", "update", "R1");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("load rules: "), std::string::npos);
}

}  // namespace
}  // namespace korvanta::approvals
