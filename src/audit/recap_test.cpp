/*
 * Runs the recap, the change list and the dismissal against a test database whose rows are
 * inserted directly, so that each timestamp is known to the second. Most tests store a mark at a
 * fixed time, add rows around it and compare what is counted or listed. Where the mark is left to
 * the code under test it is the current time, so those tests compare it with the stored row or
 * with the fixed time instead.
 */
#include "audit/recap.h"
#include "audit/repository.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/database.h"
#include "json/json.h"

namespace korvanta::audit {
namespace {

// Times are compared as text in the statements. That orders them correctly because they all have
// this fixed-width form, from year down to second.
constexpr const char* kMark = "2024-05-01 12:00:00";
constexpr const char* kBefore = "2024-05-01 11:59:59";
// Equal to the mark on purpose: rows with this time show that the comparison is strict.
constexpr const char* kSame = "2024-05-01 12:00:00";
constexpr const char* kAfter = "2024-05-01 12:00:01";

class RecapTest : public ::testing::Test {
 protected:
  db::Conn conn() { return *db_.pool().acquire(); }
  // Takes the user before the company, the reverse of the functions under test; both are string
  // views, so a swap would still compile.
  void set_mark(std::string_view user, std::string_view company) {
    db_.exec("INSERT OR REPLACE INTO user_recap_state (user_id, company_id, last_seen_at) "
             "VALUES (?1, ?2, ?3)",
             {user, company, kMark});
  }
  // The hash columns stay unset, as neither the counters nor the change list read them.
  void audit(std::string_view company, std::string_view timestamp, std::string_view entity_type,
             std::string_view entity_id = "x") {
    db_.exec("INSERT INTO audit_log (company_id, timestamp, action, entity_type, entity_id) "
             "VALUES (?1, ?2, 'POST', ?3, ?4)",
             {company, timestamp, entity_type, entity_id});
  }
  // The status follows from `booked_at`: with a time the line is booked, without one it is
  // unbooked. The counter `n_` gives each line a hash of its own (h1, h2 and so on).
  void bank_line(std::string_view imported_at, std::optional<std::string_view> booked_at) {
    db_.exec("INSERT INTO bank_staging_lines (company_id, imported_at, statement_date, amount, "
             "debit_credit, status, booked_at, dedup_hash) VALUES ('acme', ?1, '2024-05-01', "
             "'10', 'Debit', ?2, ?3, ?4)",
             {imported_at, booked_at ? "booked" : "unbooked", booked_at,
              "h" + std::to_string(++n_)});
  }

  testing::CompanyDatabase db_;
  int n_ = 0;
};

TEST_F(RecapTest, FirstVisitMakesTheMarkAndCountsNothing) {
  auto c = conn();
  // The list has to be asked before the recap here, because the recap would make the mark whose
  // absence is checked.
  auto changes = list_changes(c, "acme", "u-1");
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->items.empty());
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM user_recap_state"), 0) << "the list makes no mark";

  auto first = get_recap(c, "acme", "u-1");
  ASSERT_TRUE(first);
  // With no mark, `since` is left out of the text altogether rather than written as null.
  EXPECT_EQ(json::to_text(*first), R"({"first_visit":true,"items":[]})");
  // Inserted after the first visit but dated before its mark, so the second recap must leave it
  // out: the stamp decides, not the order of insertion.
  audit("acme", "2000-01-01 00:00:00", "relation");  // long before the mark
  auto second = get_recap(c, "acme", "u-1");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->first_visit);
  EXPECT_EQ(second->since,
            db_.text("SELECT last_seen_at FROM user_recap_state WHERE user_id = 'u-1'"));
  EXPECT_TRUE(second->items.empty());
}

// Every counter gets rows on both sides of its conditions, so a dropped condition changes a number
// below.
TEST_F(RecapTest, CountsWhatCameStrictlyAfterTheMark) {
  set_mark("u-1", "acme");
  bank_line(kAfter, kAfter);        // imported and booked after
  bank_line(kBefore, kAfter);       // only booked after
  bank_line(kSame, std::nullopt);   // the mark's own second does not count
  bank_line(kAfter, std::nullopt);  // imported after
  db_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at, created_at) VALUES "
           "('acme', 1, 'x', ?1), ('acme', 2, 'x', ?2), ('other', 3, 'x', ?1)",
           {kAfter, kBefore});
  db_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
           "('acme', 'BNK', 'Bank', 'Bank'), ('acme', 'MEM', 'Memoriaal', 'Memorial')");
  // Only booking 2 counts: 1 is in a journal of type Bank, and 3 carries the mark's own second.
  db_.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
           "fiscal_year, date, created_at) VALUES "
           "('acme', 1, 'BNK', 'x', 5, 2024, '2024-05-01', ?1), "
           "('acme', 2, 'MEM', 'x', 5, 2024, '2024-05-01', ?1), "
           "('acme', 3, 'MEM', 'x', 5, 2024, '2024-05-01', ?2)",
           {kAfter, kSame});
  // These four entity types have counters of their own, so their audit entries must show up
  // neither in `other_changes` nor in the list.
  for (const char* covered : {"bank", "journals", "transactions", "mailbox"})
    audit("acme", kAfter, covered);
  audit("acme", kSame, "relation");
  audit("acme", "2024-05-02 08:00:00", "relation", "R1");
  audit("acme", kAfter, "ledger", "8000");
  audit("other", kAfter, "relation");

  auto c = conn();
  auto recap = get_recap(c, "acme", "u-1");
  ASSERT_TRUE(recap);
  // The items come in the order of the counter table. Imported are the first and fourth bank line,
  // booked the first and second; the two other changes are R1 and ledger 8000.
  EXPECT_EQ(json::to_text(*recap),
            R"({"first_visit":false,"since":"2024-05-01 12:00:00","items":[)"
            R"({"type":"bank_imported","count":2},{"type":"bank_booked","count":2},)"
            R"({"type":"mailbox_received","count":1},{"type":"bookings_created","count":1},)"
            R"({"type":"other_changes","count":2}]})");
  auto changes = list_changes(c, "acme", "u-1");
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->items,
            (std::vector<ChangeItem>{{"POST", "relation", "R1", "2024-05-02 08:00:00"},
                                     {"POST", "ledger", "8000", kAfter}}));
  // Reading changes nothing.
  EXPECT_EQ(db_.text("SELECT last_seen_at FROM user_recap_state WHERE user_id = 'u-1'"), kMark);
}

TEST_F(RecapTest, TheChangeListHoldsTheNewestHundred) {
  set_mark("u-1", "acme");
  for (int i = 0; i < 150; ++i) {
    char ts[32];
    // One entry a minute, so a higher number is always a later time: 75 becomes 01:15:00 and 149
    // becomes 02:29:00.
    std::snprintf(ts, sizeof ts, "2024-05-02 %02d:%02d:00", i / 60, i % 60);
    audit("acme", ts, "relation", std::to_string(i));
  }
  auto c = conn();
  auto recap = get_recap(c, "acme", "u-1");
  ASSERT_TRUE(recap);
  // The counter has no limit, so it gives 150 where the list stops at 100.
  EXPECT_EQ(recap->items, (std::vector<RecapItem>{{"other_changes", 150}}));
  auto changes = list_changes(c, "acme", "u-1");
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->items.size(), 100u);
  // Newest first, from 149 down to 50; the fifty oldest are cut off.
  EXPECT_EQ(changes->items.front().entity_id, "149");
  EXPECT_EQ(changes->items.back().entity_id, "50");
}

// Moves one of three marks and checks that the same user's mark in another company and another
// user's mark in the same company still count from the old time.
TEST_F(RecapTest, MarksArePerUserAndCompany) {
  set_mark("u-1", "acme");
  set_mark("u-1", "other");
  set_mark(kUnknownUser, "acme");
  audit("acme", kAfter, "relation");
  audit("other", kAfter, "relation");
  auto c = conn();
  ASSERT_TRUE(mark_seen(c, "acme", "u-1"));
  EXPECT_NE(db_.text("SELECT last_seen_at FROM user_recap_state WHERE user_id = 'u-1' AND "
                     "company_id = 'acme'"),
            kMark);
  auto other = get_recap(c, "other", "u-1");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->items, (std::vector<RecapItem>{{"other_changes", 1}}));
  auto unknown = get_recap(c, "acme", kUnknownUser);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->items, (std::vector<RecapItem>{{"other_changes", 1}}));

  // A dismissal before any visit makes the mark.
  ASSERT_TRUE(mark_seen(c, "acme", "u-2"));
  // Not a first visit any more, since the dismissal has already stored a mark.
  auto fresh = get_recap(c, "acme", "u-2");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->first_visit);

  // A company that does not exist is refused by its trigger, with the database's text.
  auto refused = mark_seen(c, "nowhere", "u-1");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("company_id does not reference an existing company"),
            std::string::npos);
}

TEST_F(RecapTest, AFailingCounterCountsNothing) {
  set_mark("u-1", "acme");
  audit("acme", kAfter, "relation");
  db_.exec("DROP TABLE mailbox_attachments");
  db_.exec("DROP TABLE mailbox_messages");
  auto c = conn();
  // The statement takes both parameters as a counter does; what makes it fail is the missing
  // table.
  EXPECT_EQ(storage::count_since(c, "SELECT COUNT(*) FROM no_such_table WHERE ?1 AND ?2", "acme", kMark),
            0);
  // With its table gone the mailbox counter fails and is left out, yet the recap succeeds and the
  // audit counter, which runs after it, still reports its entry.
  auto recap = get_recap(c, "acme", "u-1");
  ASSERT_TRUE(recap);
  EXPECT_EQ(recap->items, (std::vector<RecapItem>{{"other_changes", 1}}));
}

}  // namespace
}  // namespace korvanta::audit
