// The decision and the carrying out of held changes on a real database file, the pending list's
// exact debit totals, and the checks of the rule service.

#include "approvals/service.h"

#include <gtest/gtest.h>

#include "app/appliers.h"
#include "approvals/apply.h"
#include "approvals/gates.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "journal/approval_gate.h"

namespace korvanta::approvals {
namespace {

using core::DomainError;

// Calls the service directly, without HTTP, on a database with the company acme. u-ask makes every
// request; u-ok and u-ok2 are in the deciding group g-fin with her, and u-out is in no group. A
// test stores rules first, then makes a booking() or change() that the gates turn into requests,
// and then settles those with decide_as().
class Decide : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;

  void SetUp() override {
    // Comes before any test body, since a decision or an apply may have to carry out a change.
    // SetUp runs for every test, so within one process this is called repeatedly.
    app::register_change_appliers();
    db.exec("INSERT INTO groups (id, company_id, name) VALUES ('g-fin', 'acme', 'Financieel')");
    for (const char* u : {"u-ask", "u-ok", "u-ok2", "u-out"}) {
      db.exec(
          "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, "
          "?1, 'x', ?1, 'Boekhouder')",
          {u});
      // Leaves u-out a valid user of the same role, so that membership alone explains the refusals
      // it gets.
      if (std::string(u) != "u-out")
        db.exec(
            "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', ?1, "
            "'g-fin')",
            {u});
    }
    db.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
        "'MEMO', 'Memoriaal', 'Memorial')");
  }
  // The id serves as the name too, and the group is always g-fin. The rule must be stored before
  // the booking or change it should catch.
  void rule(const std::string& id, const std::string& trigger, const std::string& mode) {
    db.exec(
        "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, "
        "mode) VALUES (?1, 'acme', ?1, ?2, 'g-fin', ?3)",
        {id, trigger, mode});
  }
  // Gates a change requested by u-ask and returns the outcome, with its request ids and whether
  // the change is held. The commit matters: decide() works through the pool on its own, and would
  // neither see an uncommitted change nor get the write lock.
  EntityGateOutcome change(const std::string& type, const std::string& op,
                           std::optional<std::string_view> id, const std::string& payload) {
    auto tx = db.pool().begin_immediate();
    auto out = gate_entity_change(*tx, "acme", type, op, id, payload, "u-ask");
    EXPECT_TRUE(out) << out.error().text();
    EXPECT_TRUE(tx->commit());
    return *out;
  }
  // Seeds a booking and passes it through the gate with only the journal set, so just rules on the
  // journal can be told apart here. Without lines the booking has no debit total.
  void booking(std::int64_t id, std::vector<testing::SeedLine> lines = {}) {
    auto tx = db.pool().begin_immediate();
    testing::seed_booking(*tx, {.id = id, .lines = std::move(lines)});
    journal::Transaction b;
    b.journal_id = "MEMO";
    ASSERT_TRUE(journal::approval_gate_booking(*tx, "acme", id, b, "u-ask"));
    ASSERT_TRUE(tx->commit());
  }
  // An empty user stands for a caller without a user and is passed on as no value, not as an empty
  // id.
  core::Result<std::string> decide_as(const std::string& user, const std::string& request,
                                      const std::string& decision,
                                      std::optional<std::string> reason = std::nullopt) {
    DecidePayload p;
    p.id = request;
    p.decision = decision;
    p.reason = std::move(reason);
    return decide(db.pool(), "acme", user.empty() ? std::nullopt : std::optional(user), p,
                  core::now());
  }
  // The table name is joined into the statement because SQL cannot bind one, so pass constants
  // only. No row gives "".
  std::string status_of(const std::string& table, const std::string& id) {
    return db.text("SELECT status FROM " + table + " WHERE id = ?1", {id}).value_or("");
  }
};

TEST_F(Decide, RefusalsComeBeforeAnyChange) {
  rule("r-hard", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  booking(1);
  const std::string req = *db.text("SELECT id FROM approval_requests");
  // Each case has one thing wrong, so the expected text names the check that must catch it. The
  // word of the decision is matched exactly: a capital or a leading space is refused. A caller
  // without a user gets the same answer as one outside the group.
  const struct {
    std::string user, id, decision;
    std::string expected;  // the kind and text of the refusal
  } cases[] = {
      {"u-ok", req, "Approve", "Validation error.approval.decision_invalid"},
      {"u-ok", req, " approve", "Validation error.approval.decision_invalid"},
      {"u-ok", "apr_none", "approve", "NotFound"},
      {"", req, "approve", "Validation error.approval.group_mismatch"},
      {"u-out", req, "approve", "Validation error.approval.group_mismatch"},
      {"u-ask", req, "approve", "AccessDenied error.approval.own_request"},
      {"u-ask", req, "reject", "AccessDenied error.approval.own_request"},
  };
  for (const auto& c : cases) {
    auto r = decide_as(c.user, c.id, c.decision);
    ASSERT_FALSE(r) << c.user;
    // Text is added only for validation and access errors, so a NotFound is compared by its kind
    // alone.
    std::string got(r.error().kind_name());
    if (auto* v = r.error().get_if<DomainError::Validation>()) got += " " + v->text;
    if (auto* v = r.error().get_if<DomainError::AccessDenied>()) got += " " + v->text;
    EXPECT_EQ(got, c.expected) << c.user << " " << c.decision;
  }
  // All seven refusals ran against the same request, and none may have settled it or posted the
  // booking.
  EXPECT_EQ(status_of("approval_requests", req), "pending");
  EXPECT_EQ(db.count("SELECT is_posted FROM transactions WHERE id = 1"), 0);
}

// Three rules match the booking, two hard and one soft. Rejecting the soft one and then r-a leaves
// r-b as a pending hard request, so the booking stays unposted. Approving r-b brings the hard
// requests left to none, and that posts it: an earlier hard rejection does not hold it back.
TEST_F(Decide, ABookingIsPostedWhenNoHardRequestIsLeft) {
  rule("r-a", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  rule("r-b", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  rule("r-c", R"({"type":"journal","journal_id":"MEMO"})", "soft");
  booking(1);
  // Looked up by rule because each rule makes its own request for the booking.
  auto req = [&](const char* rule) {
    return *db.text("SELECT id FROM approval_requests WHERE rule_id = ?1", {rule});
  };
  EXPECT_EQ(*decide_as("u-ok", req("r-c"), "reject"), "rejected");
  EXPECT_EQ(*decide_as("u-ok", req("r-a"), "reject", "te hoog"), "rejected");
  EXPECT_EQ(db.count("SELECT is_posted FROM transactions WHERE id = 1"), 0);
  EXPECT_EQ(*decide_as("u-ok2", req("r-b"), "approve"), "approved");
  EXPECT_EQ(db.count("SELECT is_posted FROM transactions WHERE id = 1"), 1);
  EXPECT_EQ(*db.text("SELECT decision_reason FROM approval_requests WHERE rule_id = 'r-a'"),
            "te hoog");
  auto at = db.text("SELECT decided_at FROM approval_requests WHERE rule_id = 'r-b'");
  // A date such as 2024-03-15 takes ten characters, so the T of the timestamp must stand at index
  // 10, and the time must be written with the UTC offset spelled out.
  EXPECT_TRUE(at && at->find('T') == 10 && at->ends_with("+00:00")) << at.value_or("null");
  auto again = decide_as("u-ok2", req("r-b"), "reject");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text().find("already_decided") != std::string::npos, true);
}

TEST_F(Decide, TheLastApprovalCarriesOutAHeldChange) {
  // "any" covers creation as well, so both rules match the one change below. One hard rule among
  // them is enough to hold it.
  rule("r-led", R"({"type":"entity_change","entity_type":"ledger_account","operation":"any"})",
       "hard");
  rule("r-led-soft",
       R"({"type":"entity_change","entity_type":"ledger_account","operation":"create"})", "soft");
  auto held = change("ledger_account", "create", std::nullopt,
                     R"({"id":"8000","description":"Omzet","account_type":"ProfitLoss"})");
  ASSERT_TRUE(held.pending);
  // A request for each rule, both belonging to one held change.
  ASSERT_EQ(held.request_ids.size(), 2u);
  EXPECT_EQ(*decide_as("u-ok", held.request_ids[0], "approve"), "approved");
  // One approval of two is not enough, although one of the rules is only soft: the change waits
  // until both requests are approved, and the account does not exist until then.
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "pending");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '8000'"), 0);
  EXPECT_EQ(*decide_as("u-ok2", held.request_ids[1], "approve"), "approved");
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "applied");
  // The row is read back by company too, so the change must have been written to the company it
  // was requested in.
  EXPECT_EQ(*db.text("SELECT description || '/' || account_type FROM ledger_accounts WHERE id = "
                     "'8000' AND company_id = 'acme'"),
            "Omzet/ProfitLoss");
}

TEST_F(Decide, ARejectionDiscardsAHeldChangeForGood) {
  rule("r-a", R"({"type":"entity_change","entity_type":"relation","operation":"create"})", "hard");
  rule("r-b", R"({"type":"entity_change","entity_type":"relation","operation":"create"})", "hard");
  auto held = change("relation", "create", std::nullopt, R"({"id":"R1","name":"Jansen"})");
  // The first rejection settles the change, even with the other request still open.
  EXPECT_EQ(*decide_as("u-ok", held.request_ids[0], "reject", "dubbel"), "rejected");
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "rejected");
  // The second request can still be decided and is recorded as approved, but that does not bring
  // the change back: its status stays rejected and no relation is written.
  EXPECT_EQ(*decide_as("u-ok", held.request_ids[1], "approve"), "approved");
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "rejected");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations"), 0);
}

TEST_F(Decide, AChangeAlreadyInForceStaysWhateverTheDecision) {
  rule("r-soft", R"({"type":"entity_change","entity_type":"relation","operation":"update"})",
       "soft");
  auto soft = change("relation", "update", "R1", R"({"name":"Nieuw"})");
  // With only a soft rule the change is not held: it is recorded as applied while its request is
  // still open. The rejection therefore settles the request alone and undoes nothing.
  ASSERT_FALSE(soft.pending);
  EXPECT_EQ(*decide_as("u-ok", soft.request_ids[0], "reject"), "rejected");
  EXPECT_EQ(status_of("pending_changes", soft.pending_change_id), "applied");
}

// An approval whose change cannot be carried out changes nothing: the request stays pending and
// can still be rejected; nothing is half written.
TEST_F(Decide, AChangeThatCannotBeCarriedOutFailsTheWholeDecision) {
  rule("r-del", R"({"type":"entity_change","entity_type":"ledger_account","operation":"delete"})",
       "hard");
  db.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Kas', 'Balance')");
  // A booking line on account 1000 is what makes the deletion fail when the approval tries to
  // carry it out.
  testing::seed_booking(db.pool(), {.id = 9, .lines = {{.account = "1000", .amount = "10.00"}}});
  auto held = change("ledger_account", "delete", "1000", "{}");
  auto r = decide_as("u-ok", held.request_ids[0], "approve");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("error.approval.apply_failed"), std::string::npos);
  // The cause is kept behind the general key, so the caller can see which step failed.
  EXPECT_NE(r.error().text().find("delete ledger: "), std::string::npos) << r.error().text();
  // The decision and the change stand or fall together. Were the request left approved here, the
  // change could never be settled, since a decided request takes no second decision.
  EXPECT_EQ(status_of("approval_requests", held.request_ids[0]), "pending");
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "pending");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '1000'"), 1);
  // A rejection has nothing to carry out, so the booking on the account does not stand in its way.
  EXPECT_EQ(*decide_as("u-ok", held.request_ids[0], "reject"), "rejected");
  EXPECT_EQ(status_of("pending_changes", held.pending_change_id), "rejected");
}

// Runs apply_change() by itself, with no rule, request or decision around it.
class Apply : public Decide {
 protected:
  // Gives "ok" or the error's text, so a test can compare both with one string.
  std::string apply(const std::string& type, const std::string& op,
                    std::optional<std::string_view> id, const std::string& payload,
                    const std::string& company = "acme") {
    auto tx = db.pool().begin_immediate();
    auto r = apply_change(*tx, company, type, op, id, payload);
    // Commits after a failure too, so anything a refused change had already written would stay and
    // be found by the test's checks.
    EXPECT_TRUE(tx->commit());
    return r ? "ok" : r.error().text();
  }
};

TEST_F(Apply, RefusesWhatItCannotCarryOut) {
  // "any" is valid in a rule's trigger but is no operation to carry out. The journal case has both
  // no id and a payload that is not JSON, and the missing id is reported, so it is checked first.
  // An id given as the number 5 counts as missing because it is not a string. The type "Asset"
  // gets past the payload checks and fails only at the insert.
  const struct {
    std::string type, op;
    std::optional<std::string> id;
    std::string payload, error;
  } cases[] = {
      {"user", "create", std::nullopt, "{}", "unknown entity/operation: user/create"},
      {"relation", "any", "R1", "{}", "unknown entity/operation: relation/any"},
      {"journal", "update", std::nullopt, "not json", "missing entity_id"},
      {"relation", "create", std::nullopt, R"({"name":"X"})", "missing id in payload"},
      {"relation", "create", std::nullopt, R"({"id":5})", "missing id in payload"},
      {"ledger_account", "create", std::nullopt, R"({"id":"1","description":"x"})",
       "payload: missing field `account_type`"},
      {"ledger_account", "create", std::nullopt,
       R"({"id":"1","description":"x","account_type":"Asset"})", "insert ledger: "},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> id;
    // The view points into the case, which outlives the call.
    if (c.id) id = *c.id;
    std::string got = apply(c.type, c.op, id, c.payload);
    // Only the start is compared, since text from the database may follow "insert ledger: ".
    EXPECT_TRUE(got.starts_with(c.error)) << got;
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM ledger_accounts"), 0);
}

TEST_F(Apply, CarriesOutEachKind) {
  EXPECT_EQ(apply("relation", "create", std::nullopt, R"({"id":"R1"})"), "ok");
  // With only an id given, the name becomes an empty string, not NULL, and the country falls back
  // to NL.
  EXPECT_EQ(
      *db.text("SELECT name || '|' || tax_registration_country FROM relations WHERE id = 'R1'"),
      "|NL");
  // The row is found by the entity id; the id inside the payload must not rename it, as the next
  // query by R1 shows.
  EXPECT_EQ(apply("relation", "update", "R1", R"({"name":"Jansen BV","id":"other"})"), "ok");
  EXPECT_EQ(*db.text("SELECT name FROM relations WHERE id = 'R1'"), "Jansen BV");
  EXPECT_EQ(apply("journal", "create", std::nullopt,
                  R"({"id":"BANK","description":"Bank","journal_type":"Bank"})"),
            "ok");
  EXPECT_EQ(apply("journal", "delete", "BANK", "{}"), "ok");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM journals WHERE id = 'BANK'"), 0);
  // An update of an account that is gone changes nothing and succeeds.
  EXPECT_EQ(apply("ledger_account", "update", "404",
                  R"({"id":"404","description":"x","account_type":"Balance"})"),
            "ok");

  // Gives both fields a value first, so the update below can show which kind of input clears a
  // field and which leaves it alone.
  db.exec("UPDATE companies SET tax_ident = 'NL001', street = 'Dorpsstraat 1' WHERE id = 'acme'");
  // The change is filed under company default, while the entity id names the company to alter. An
  // empty name and a null street keep their old values, a blank tax_ident is cleared, and the
  // kvk_number is trimmed and kept as a setting, not in the companies table.
  EXPECT_EQ(
      apply("company", "update", "acme",
            R"({"id":"acme","name":"","tax_ident":"   ","street":null,"kvk_number":" 1234 "})",
            "default"),
      "ok");
  // Joining a NULL with || makes the whole text NULL, hence the COALESCE around the one column
  // expected to be NULL.
  EXPECT_EQ(*db.text("SELECT name || '|' || COALESCE(tax_ident, 'NULL') || '|' || street || '|' || "
                     "tax_registration_country || '|' || country FROM companies WHERE id = 'acme'"),
            "Acme BV|NULL|Dorpsstraat 1|NL|NL");
  EXPECT_EQ(
      *db.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'"),
      "1234");
  EXPECT_EQ(
      apply("company", "create", std::nullopt, R"({"id":"nieuw","name":"Nieuw BV"})", "default"),
      "ok");
  EXPECT_EQ(*db.text("SELECT name || '|' || country FROM companies WHERE id = 'nieuw'"),
            "Nieuw BV|NL");
  // Its own start month, default's at the release, as a company made at once gets it.
  db.exec("INSERT OR IGNORE INTO companies (id, name) VALUES ('default', 'Standaard')");
  // The only thing that differs from the creation of "nieuw" above: default now has a start month
  // for a new company to take over.
  db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', "
          "'fiscal_year_start_month', '4')");
  EXPECT_EQ(
      apply("company", "create", std::nullopt, R"({"id":"april","name":"April BV"})", "default"),
      "ok");
  EXPECT_EQ(*db.text("SELECT value FROM settings WHERE company_id = 'april' AND key = "
                     "'fiscal_year_start_month'"),
            "4");
  // And the twelve periods of the fiscal year that holds the day of the release, from April.
  EXPECT_EQ(*db.text("SELECT COUNT(*) || '|' || MIN(substr(start_date, 6, 2)) FROM fiscal_periods "
                     "WHERE company_id = 'april' AND period_number = 1"),
            "1|04");
  EXPECT_EQ(*db.text("SELECT COUNT(*) || '' FROM fiscal_periods WHERE company_id = 'april'"), "12");
}

// The debits of each booking are 0.10 + 0.20 + 100.50 + 49.50 = 150.30, amounts that binary
// floating point cannot add exactly.
TEST_F(Decide, DebitTotalsAreExactOverManyBookings) {
  // More bookings than one statement may bind: every total is still found, and exact.
  const std::int64_t n = 1234;
  // All bookings go into one transaction, and it is committed before another connection reads
  // them.
  auto tx = db.pool().begin_immediate();
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 1; id <= n; ++id) {
    testing::SeedBooking b{.id = id};
    for (const char* amount : {"0.10", "0.20", "100.50", "49.50"})
      b.lines.push_back({.account = "1000", .amount = amount});
    // Booking 1 also has a credit line of 999, so a sum over all lines would give 1149.30 instead
    // of 150.30.
    if (id == 1) b.lines.push_back({.account = "1000", .amount = "999", .side = "Credit"});
    testing::seed_booking(*tx, b);
    ids.push_back(id);
    ids.push_back(id);  // two requests of one booking
  }
  ASSERT_TRUE(tx->commit());
  auto conn = db.pool().acquire();
  auto totals = debit_totals(*conn, "acme", ids);
  ASSERT_TRUE(totals) << totals.error().text();
  // 2468 ids go in and 1234 totals come out: a repeated id gives one entry, and its total must not
  // be counted twice.
  ASSERT_EQ(totals->size(), static_cast<std::size_t>(n));
  for (const auto& [id, total] : *totals) {
    EXPECT_EQ(total.to_string(), "150.30") << id;
    // Stops at the first wrong total, since one fault would otherwise be reported for over a
    // thousand bookings.
    if (total.to_string() != "150.30") break;
  }
}

TEST_F(Decide, PendingListShowsTheCallersGroupsOnly) {
  // One request of each kind, a held booking and a change already in force: a soft rule's request
  // waits for a decision too, so both must be listed.
  rule("r-hard", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  rule("r-ent", R"({"type":"entity_change","entity_type":"relation","operation":"create"})",
       "soft");
  booking(3, {{.account = "1000", .amount = "100.50"}, {.account = "1000", .amount = "49.50"}});
  change("relation", "create", std::nullopt, R"({"id":"R1"})");
  auto conn = db.pool().acquire();
  auto items = list_pending(*conn, "acme", "u-ok");
  ASSERT_TRUE(items) << items.error().text();
  ASSERT_EQ(items->size(), 2u);
  const PendingItem* booking_item = nullptr;
  const PendingItem* entity_item = nullptr;
  // The order of the list is not relied on; each item is sorted out by its kind. The pointers lead
  // into items, which must stay unchanged while they are used.
  for (const auto& i : *items) (i.kind == "transaction" ? booking_item : entity_item) = &i;
  ASSERT_TRUE(booking_item && entity_item);
  EXPECT_EQ(booking_item->transaction_id, 3);
  EXPECT_EQ(booking_item->is_posted, false);
  // 100.50 + 49.50, the sum of the two seeded debit lines.
  EXPECT_EQ(booking_item->debit_total.value.to_string(), "150.00");
  EXPECT_EQ(entity_item->transaction_id, std::nullopt);
  // A request for a change has no booking: it shows the payload as it was requested, and its debit
  // total is zero.
  EXPECT_EQ(entity_item->payload, R"({"id":"R1"})");
  EXPECT_TRUE(entity_item->debit_total.value.is_zero());
  // A user in no group and an empty user id both get an empty list, not an error.
  EXPECT_TRUE(list_pending(*conn, "acme", "u-out")->empty());
  EXPECT_TRUE(list_pending(*conn, "acme", "")->empty());
  EXPECT_EQ(*count_pending(*conn, "acme", "u-ok"), 2);
  // A deleted rule's request is counted but no longer listed.
  db.exec("DELETE FROM approval_rules WHERE id = 'r-ent'");
  // The list drops from two items to one while the count stays at 2, so after a rule is deleted
  // the two may differ and neither can be worked out from the other.
  EXPECT_EQ(list_pending(*conn, "acme", "u-ok")->size(), 1u);
  EXPECT_EQ(*count_pending(*conn, "acme", "u-ok"), 2);
}

}  // namespace
}  // namespace korvanta::approvals
