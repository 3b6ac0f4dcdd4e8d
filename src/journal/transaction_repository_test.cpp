/*
 * Runs the booking repository against a real database and checks both what its functions answer
 * and, through direct SQL, what the tables hold afterwards. Each test starts from a new
 * CompanyDatabase, so the first booking of a company gets number 1 and the expected numbers can be
 * written out as constants. The helpers at the top build a small balanced booking, which a test
 * alters in the one respect it is about before storing it. Most tests then follow the same path:
 * insert, perhaps change a row by hand, call the function under test, and compare records, row
 * counts or error text.
 */
#include "journal/transaction_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "testing/database.h"
#include "journal/journal_repository.h"

namespace korvanta::journal::storage {
namespace {

using testing::CompanyDatabase;
using db::ListParams;

// The parse result is dereferenced without a check, here and in dec, so both must be given text
// that parses.
core::Date date(std::string_view s) { return *core::Date::parse(s); }
core::Decimal dec(std::string_view s) { return *core::Decimal::parse(s); }

// The optional fields (doc_ref, relation_id, invoice_ref, base_amount) stay unset; the test that
// counts NULL columns relies on this. The amount is taken as text because its scale matters to
// some tests: "3.50" must come back with both decimals.
TransactionLine line(std::int64_t nr, std::string account, std::string amount, DebitCredit side) {
  TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = date("2024-03-31");
  l.description = "regel";
  l.amount = dec(amount);
  l.debit_credit = side;
  return l;
}

// Two lines of 100.50, one debit and one credit, with id, currency and exchange rate left unset.
// Only the header date follows `day`: the period stays 3, the year 2024 and the lines' effective
// date 2024-03-31, so a test that filters on those must set them itself.
Transaction booking(std::string company = "acme", std::string description = "Huur kantoor maart",
                    std::string day = "2024-03-31") {
  Transaction t;
  t.company_id = std::move(company);
  t.journal_id = "MEMO";
  t.description = std::move(description);
  t.period_number = 3;
  t.fiscal_year = 2024;
  t.date = date(day);
  t.lines = {line(1, "4000", "100.50", DebitCredit::Debit),
             line(2, "1000", "100.50", DebitCredit::Credit)};
  return t;
}

TEST(TransactionRepository, NumbersRunPerCompanyAcrossJournalsAndYears) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto t = booking();
  t.id = 999;  // never read: the number comes from the sequence
  EXPECT_EQ(*insert_transaction(pool, t), 1);
  EXPECT_EQ(*insert_transaction(pool, booking()), 2);
  // Another company starts at 1 again, although acme has already drawn 1 and 2.
  EXPECT_EQ(*insert_transaction(pool, booking("other")), 1);

  auto next_year = booking();
  next_year.journal_id = "BANK";
  next_year.fiscal_year = 2025;
  EXPECT_EQ(*insert_transaction(pool, next_year), 3);
  // A bare draw uses up a number without storing a booking: it takes 4, so the next insert gets 5.
  // The journal and year passed here have no bookings, and that does not restart the count.
  EXPECT_EQ(*next_sequence_value(pool, "acme", "VERKOOP", 2030), 4);
  EXPECT_EQ(*insert_transaction(pool, booking()), 5);
  EXPECT_FALSE(*get_transaction(pool, "acme", 999));
}

TEST(TransactionRepository, WritesJoinATransactionTheCallerOwns) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // Rollback has to come first. Both passes share one database, and the second can expect number 1
  // and insert journal KAS again only because the first left nothing behind.
  for (bool commit : {false, true}) {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    // A write by another repository joins the same transaction, so the counts below show that
    // journal, booking and lines are kept or dropped together.
    ASSERT_TRUE(insert_journal(*tx, Journal{"acme", "KAS", "Kas", JournalType::Cash}));
    auto n = insert_transaction(*tx, booking());
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 1);  // the draw is part of the transaction: a rollback gives it back
    // Read back inside the transaction, before anything is committed.
    auto inside = get_transaction(*tx, "acme", *n);
    ASSERT_TRUE(inside && *inside);
    EXPECT_EQ((*inside)->lines.size(), 2u);
    if (commit) {
      ASSERT_TRUE(tx->commit());
    } else {
      ASSERT_TRUE(tx->rollback());
    }
    // Counted only after the transaction has ended, so these are the lasting contents: nothing
    // after the rollback, one journal, one booking and two lines after the commit.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), commit ? 1 : 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), commit ? 1 : 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), commit ? 2 : 0);
  }
}

TEST(TransactionRepository, ConcurrentBookingsNeverShareANumber) {
  CompanyDatabase db;
  auto& pool = db.pool();
  constexpr int kThreads = 6, kEach = 15;
  // One vector per thread: each thread appends only to its own, so no lock is needed, and they are
  // merged only after every thread has been joined.
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        // Bookings and bare draws mixed, as the margin-scheme goods draw numbers too.
        auto n = k % 3 == 0 ? next_sequence_value(pool, "acme", "MEMO", 2024)
                            : insert_transaction(pool, booking());
        // A failed draw is left out here rather than reported from the thread; it shows up below
        // as a total under 90.
        if (n) drawn[i].push_back(*n);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::int64_t> unique;
  std::size_t total = 0;
  for (const auto& v : drawn) {
    total += v.size();
    unique.insert(v.begin(), v.end());
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(unique.size(), total);
  // Together with 90 distinct numbers, a highest number of 90 means that 1 to 90 were all used,
  // without a gap.
  EXPECT_EQ(*unique.rbegin(), kThreads * kEach);
  EXPECT_EQ(db.count("SELECT value FROM sequences WHERE company_id = 'acme'"), kThreads * kEach);
  // In each thread k = 0, 3, 6, 9 and 12 are bare draws, which makes 6 * 5 = 30 of the 90. The
  // other 60 are bookings of two lines, so 120 lines are expected.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), 2 * (kThreads * kEach - 30));
}

TEST(TransactionRepository, StoresValuesAsGivenAndReadsThemBack) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto t = booking();
  // The lines are handed over in the order 3, 1, 2, so that reading them back as 1, 2, 3 proves
  // the sorting. The amounts balance: 7 against twice 3.50.
  t.lines = {line(3, "4000", "7", DebitCredit::Debit), line(1, "1000", "3.50", DebitCredit::Credit),
             line(2, "1000", "3.50", DebitCredit::Credit)};
  auto n = insert_transaction(pool, t);
  ASSERT_TRUE(n) << n.error().text();

  // A booking without a currency is stored as EUR, yet reads back with no currency at all, as
  // checked further down.
  EXPECT_EQ(db.text("SELECT currency FROM transactions"), "EUR");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions WHERE exchange_rate IS NULL AND "
                     "reverses_id IS NULL AND is_posted = 1 AND review_status = 'open' AND "
                     "is_private = 0"),
            1);
  // Amounts are kept with the scale they were given: "7" is not padded to "7.00" and "3.50" keeps
  // its zero.
  EXPECT_EQ(db.text("SELECT amount FROM transaction_lines WHERE line_nr = 3"), "7");
  EXPECT_EQ(db.text("SELECT amount FROM transaction_lines WHERE line_nr = 1"), "3.50");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines WHERE doc_ref IS NULL AND "
                     "relation_id IS NULL AND invoice_ref IS NULL AND base_amount IS NULL"),
            3);

  auto got = get_transaction(pool, "acme", *n);
  ASSERT_TRUE(got && *got);
  const auto& g = **got;
  EXPECT_FALSE(g.currency);
  ASSERT_EQ(g.lines.size(), 3u);
  EXPECT_EQ(g.lines[0].line_nr, 1);
  EXPECT_EQ(g.lines[1].line_nr, 2);
  EXPECT_EQ(g.lines[2], t.lines[0]);

  // The counterpart of the booking above: the optional header fields and those of the first line
  // are filled, so a column that is skipped or swapped breaks the comparison of the whole record.
  auto fx = booking();
  fx.currency = "USD";
  fx.exchange_rate = dec("0.9150");
  fx.reverses_id = *n;
  fx.lines[0].doc_ref = "F-1";
  fx.lines[0].relation_id = "R1";
  fx.lines[0].invoice_ref = "2024-001";
  fx.lines[0].base_amount = dec("91.96");
  auto m = insert_transaction(pool, fx);
  ASSERT_TRUE(m);
  fx.id = *m;
  EXPECT_EQ(**get_transaction(pool, "acme", *m), fx);
}

// Lines are written several to a statement, a long booking's in large groups first: every line
// of a long booking (more than one group, the last one partial) reads back as given, and a fault
// in the last group stores nothing.
TEST(TransactionRepository, ALongBookingStoresEveryLine) {
  for (int count : {35, 1'035}) {
    CompanyDatabase db;
    auto& pool = db.pool();
    auto t = booking();
    t.lines.clear();
    for (int i = 1; i <= count; ++i) {
      auto l = line(i, i % 2 ? "4000" : "1000", std::to_string(i) + ".0" + std::to_string(i % 10),
                    i % 2 ? DebitCredit::Debit : DebitCredit::Credit);
      l.description = "regel " + std::to_string(i);
      if (i % 3 == 0) l.relation_id = "R" + std::to_string(i);
      if (i % 4 == 0) l.base_amount = dec(std::to_string(i));
      t.lines.push_back(std::move(l));
    }
    auto n = insert_transaction(pool, t);
    ASSERT_TRUE(n) << n.error().text();
    t.id = *n;
    EXPECT_EQ(**get_transaction(pool, "acme", *n), t) << count;

    t.lines.back().line_nr = count - 1;  // the last group repeats a number of an earlier one
    auto refused = insert_transaction(pool, t);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("UNIQUE constraint failed"), std::string::npos);
    // The one booking and its `count` lines are those of the first insert; no line of the refused
    // booking remains, not even those before the repeated number.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), count);
  }
}

TEST(TransactionRepository, AFailedInsertStoresNothingAndUsesNoNumber) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_EQ(*insert_transaction(pool, booking()), 1);
  auto bad = booking();
  // Both lines now carry number 1, which the unique key on the lines refuses.
  bad.lines[1].line_nr = 1;
  auto refused = insert_transaction(pool, bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<core::DomainError::Storage>());
  EXPECT_NE(refused.error().text().find("UNIQUE constraint failed"), std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), 2);
  // The refused booking had drawn 2 inside its transaction; the rollback returned it, so the next
  // booking gets 2 and the numbering has no gap.
  EXPECT_EQ(*insert_transaction(pool, booking()), 2);

  auto ghost = insert_transaction(pool, booking("ghost"));
  ASSERT_FALSE(ghost);
  EXPECT_NE(ghost.error().text().find("company_id does not reference an existing company"),
            std::string::npos);
  // Not even a sequence row is left for the unknown company, since the draw is undone along with
  // the insert.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sequences WHERE company_id = 'ghost'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'ghost'"), 0);
}

TEST(TransactionRepository, UpdateReplacesLinesAndDropsTagsThatNoLongerFit) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto t = booking();
  t.lines = {line(1, "4000", "100.50", DebitCredit::Debit),
             line(2, "1600", "21.10", DebitCredit::Debit),
             line(3, "1000", "121.60", DebitCredit::Credit)};
  t.reverses_id = 77;
  const auto n = *insert_transaction(pool, t);
  // Writes recognisable values past the repository, so the checks after the update can tell which
  // columns it touches: is_posted and created_at must stay as set here, updated_at must move.
  db.exec(
      "UPDATE transactions SET is_posted = 0, created_at = '2000-01-01 00:00:00', "
      "updated_at = '2000-01-01 00:00:00'");
  db.exec(
      "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d', 'acme', "
      "'KP', 'Kostenplaats')");
  db.exec(
      "INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v', "
      "'acme', 'd', 'NOORD', 'Noord')");
  // Tags all three lines alike, so which tags survive depends only on what the update does to each
  // line.
  for (int nr : {1, 2, 3})
    db.exec(
        "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, "
        "dimension_id, value_id) VALUES ('acme', ?1, ?2, 'd', 'v')",
        {n, nr});

  auto changed = booking();
  changed.id = n;
  changed.description = "Huur kantoor april";
  changed.period_number = 4;
  changed.currency = "USD";
  changed.lines = {line(1, "4000", "100.5", DebitCredit::Debit),  // same value, other scale
                   line(2, "1000", "100.50", DebitCredit::Credit)};
  ASSERT_TRUE(storage::update_transaction(pool, changed));

  auto got = **get_transaction(pool, "acme", n);
  EXPECT_EQ(got.description, "Huur kantoor april");
  EXPECT_EQ(got.period_number, 4);
  EXPECT_EQ(got.currency, "USD");
  // `changed` has no reverses_id, yet the stored 77 remains: an update does not write that column,
  // so it can neither set nor clear the link.
  EXPECT_EQ(got.reverses_id, 77);
  EXPECT_EQ(got.lines, changed.lines);
  EXPECT_EQ(db.count("SELECT is_posted FROM transactions"), 0);
  EXPECT_EQ(db.text("SELECT created_at FROM transactions"), "2000-01-01 00:00:00");
  EXPECT_NE(db.text("SELECT updated_at FROM transactions"), "2000-01-01 00:00:00");
  // Line 1 still books the same; line 2 now books another account; line 3 is gone.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_line_analysis"), 1);
  EXPECT_EQ(db.count("SELECT line_nr FROM transaction_line_analysis"), 1);

  // A number without a booking: lines fail the foreign key and nothing is stored; without
  // lines the update is a no-op.
  auto ghost = booking();
  ghost.id = 500;
  auto refused = storage::update_transaction(pool, ghost);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("FOREIGN KEY constraint failed"), std::string::npos);
  ghost.lines.clear();
  EXPECT_TRUE(storage::update_transaction(pool, ghost));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), 2);

  // A failed update keeps the old header and lines.
  auto bad = changed;
  bad.description = "kapot";
  // Repeats line number 1, so the update fails on the lines; the new description must then be
  // undone as well.
  bad.lines.push_back(bad.lines[0]);
  ASSERT_FALSE(storage::update_transaction(pool, bad));
  EXPECT_EQ(**get_transaction(pool, "acme", n), got);
}

TEST(TransactionRepository, DeleteTakesTheLinesAlong) {
  CompanyDatabase db;
  auto& pool = db.pool();
  const auto n = *insert_transaction(pool, booking());
  ASSERT_TRUE(storage::delete_transaction(pool, "acme", n));
  EXPECT_FALSE(*get_transaction(pool, "acme", n));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines"), 0);
  // Deleting a number that is no longer there succeeds, so a repeated delete is harmless, and
  // reading its lines gives an empty list rather than an error.
  EXPECT_TRUE(storage::delete_transaction(pool, "acme", n));
  EXPECT_TRUE(load_transaction_lines(pool, "acme", n)->empty());
}

// Keeps the order of the page, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::int64_t> numbers(const db::PaginatedResult<Transaction>& page) {
  std::vector<std::int64_t> out;
  for (const auto& t : page.items) out.push_back(t.id);
  return out;
}

TEST(TransactionRepository, ListPagesNewestFirstWithLines) {
  CompanyDatabase db;
  auto& pool = db.pool();
  for (int i = 1; i <= 120; ++i) ASSERT_TRUE(insert_transaction(pool, booking()));
  auto page = storage::list_transactions(pool, "acme", {}, ListParams{.page = 2, .per_page = 50});
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->total, 120);
  EXPECT_EQ(page->page, 2u);
  EXPECT_EQ(page->per_page, 50u);
  ASSERT_EQ(page->items.size(), 50u);
  // Newest first, page 1 holds 120 to 71, so page 2 runs from 70 to 21.
  EXPECT_EQ(page->items.front().id, 70);
  EXPECT_EQ(page->items.back().id, 21);
  for (const auto& t : page->items) {
    ASSERT_EQ(t.lines.size(), 2u) << t.id;
    EXPECT_EQ(t.lines[0].line_nr, 1);
  }
  // A page size of 0 and a page past the end (page 4 would start after 150 of 120 bookings) are no
  // errors: the items are empty and the total still counts every match.
  for (auto params :
       {ListParams{.page = 1, .per_page = 0}, ListParams{.page = 4, .per_page = 50}}) {
    auto empty = storage::list_transactions(pool, "acme", {}, params);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_EQ(empty->total, 120);
  }
  // Page 0 is read as page 1.
  auto page0 = storage::list_transactions(pool, "acme", {}, ListParams{.page = 0, .per_page = 5});
  ASSERT_TRUE(page0);
  EXPECT_EQ(numbers(*page0), (std::vector<std::int64_t>{120, 119, 118, 117, 116}));
}

TEST(TransactionRepository, ListFiltersAndSorts) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto add = [&](std::string description, std::string day, std::string journal, int period) {
    auto t = booking("acme", std::move(description), std::move(day));
    t.journal_id = std::move(journal);
    t.period_number = static_cast<std::uint8_t>(period);
    return *insert_transaction(pool, t);
  };
  add("Huur kantoor maart", "2024-03-31", "MEMO", 3);  // 1
  add("Korting 50%", "2024-03-30", "VERKOOP", 3);      // 2
  add("Order 150", "2024-04-02", "VERKOOP", 4);        // 3
  add("Beginbalans", "2024-01-01", "BEGIN", 1);        // 4
  // Booking 3 is the only unposted one, which is what the "posted only" case leaves out.
  db.exec("UPDATE transactions SET is_posted = 0 WHERE id = 3");
  // A booking of another company, which must not appear in any result or total below.
  ASSERT_TRUE(insert_transaction(pool, booking("other")));

  using V = std::vector<std::int64_t>;
  struct Case {
    std::string name;
    TransactionFilter filter;
    ListParams params;
    V expected;
  };
  // The numbers refer to the four bookings added above. Searching "50%" finds 2 and also 3,
  // because "Order 150" contains 50 and the percent sign matches anything. In the ascending
  // journal sort, bookings 2 and 3 share VERKOOP and come in ascending number.
  const std::vector<Case> cases = {
      {"default: newest first", {}, {}, {4, 3, 2, 1}},
      {"search is ASCII case-blind", {.search = "huur"}, {}, {1}},
      {"percent in a search is a wildcard", {.search = "50%"}, {}, {3, 2}},
      {"journal", {.journal_id = "VERKOOP"}, {}, {3, 2}},
      {"period", {.period_number = 3}, {}, {2, 1}},
      {"year", {.fiscal_year = 2023}, {}, {}},
      {"one day", {.date_from = date("2024-03-31"), .date_to = date("2024-03-31")}, {}, {1}},
      {"from after to", {.date_from = date("2024-04-01"), .date_to = date("2024-03-01")}, {}, {}},
      {"posted only", {.posted_only = true}, {}, {4, 2, 1}},
      {"date ascending", {}, {.sort_by = "date", .sort_dir = "asc"}, {4, 2, 1, 3}},
      {"ASC in capitals descends", {}, {.sort_by = "date", .sort_dir = "ASC"}, {3, 1, 2, 4}},
      {"journal ascending", {}, {.sort_by = "journal_id", .sort_dir = "asc"}, {4, 1, 2, 3}},
      {"unknown column sorts by number",
       {},
       {.sort_by = "amount", .sort_dir = "asc"},
       {1, 2, 3, 4}},
      {"description descending", {}, {.sort_by = "description"}, {3, 2, 1, 4}},
  };
  for (const auto& c : cases) {
    auto page = storage::list_transactions(pool, "acme", c.filter, c.params);
    ASSERT_TRUE(page) << c.name << ": " << page.error().text();
    EXPECT_EQ(numbers(*page), c.expected) << c.name;
    // The total counts the matches after filtering; it equals the number of items here because
    // every result fits on one page.
    EXPECT_EQ(page->total, static_cast<std::int64_t>(c.expected.size())) << c.name;
  }
}

TEST(TransactionRepository, AnUnreadableLineFailsTheWholeRead) {
  CompanyDatabase db;
  auto& pool = db.pool();
  const auto n = *insert_transaction(pool, booking());
  ASSERT_TRUE(insert_transaction(pool, booking()));
  db.exec("UPDATE transaction_lines SET amount = 'veel' WHERE transaction_id = ?1 AND line_nr = 2",
          {n});
  auto got = get_transaction(pool, "acme", n);
  ASSERT_FALSE(got);
  // rfind with position 0 tests for a prefix, so the rest of the message may vary.
  EXPECT_EQ(got.error().text().rfind("Storage error: Invalid amount in DB: ", 0), 0u);
  auto listed = storage::list_transactions(pool, "acme", {}, {});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), got.error().text());
}

}  // namespace
}  // namespace korvanta::journal::storage
