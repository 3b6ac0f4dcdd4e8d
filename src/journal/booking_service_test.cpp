// The booking service on a real database file: the validation rules as one table, numbering
// without gaps (also when bookings fail or arrive at once), closed periods, the foreign-currency
// conversion, bookings that balance in the base currency and the mirror image of a reversal.
#include "journal/booking_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "testing/bookings.h"
#include "testing/database.h"
#include "journal/bookings.h"
#include "journal/exchange_rate.h"

namespace korvanta::journal {
namespace {

using testing::CompanyDatabase;

// Dereferences the parse result unchecked, so only text that parses as a decimal may be passed in.
// The scale of the text matters too: expected messages and stored amounts are compared as strings,
// so "-5.00" and "-5" are different inputs.
core::Decimal bsdec(std::string_view s) { return *core::Decimal::parse(s); }

// Builds a line that is valid on its own as long as the account, amount and side are. The relation
// and base amount are not set here, so a test that needs them sets them afterwards.
TransactionLine bsline(std::int64_t nr, std::string account, std::string amount,
                       DebitCredit side) {
  TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = *core::Date::parse("2024-03-31");
  l.description = "regel";
  l.amount = bsdec(amount);
  l.debit_credit = side;
  return l;
}

// Wraps lines in a booking of acme in journal MEMO, dated inside period 3 of 2024. Currency and
// exchange rate are not set, so the booking counts as one in the base currency until a test fills
// them in.
Transaction bsbooking(std::vector<TransactionLine> lines) {
  Transaction t;
  t.company_id = "acme";
  t.journal_id = "MEMO";
  t.description = "Huur";
  t.period_number = 3;
  t.fiscal_year = 2024;
  t.date = *core::Date::parse("2024-03-31");
  t.lines = std::move(lines);
  return t;
}

constexpr auto D = DebitCredit::Debit;
constexpr auto C = DebitCredit::Credit;

// The two companies with the accounts and journals the bookings here name, and acme's
// relation R1.
struct ChartDatabase : CompanyDatabase {
  // The rows of 'other' are there to be refused. A lookup that forgot to filter on the company
  // would find 9000, ELDERS or R2 and let an acme booking through.
  ChartDatabase() {
    exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
         "('acme', 'MEMO', 'Memoriaal', 'Memorial'), ('other', 'ELDERS', 'Elders', 'Memorial')");
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
         "('acme', '4000', 'Huur', 'ProfitLoss'), ('acme', '1100', 'Bank', 'Balance'), "
         "('other', '9000', 'Elders', 'Balance')");
    exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Verhuurder'), "
         "('other', 'R2', 'Elders')");
  }
};

// Runs the rules without a database and compares whole messages, which pins both the wording and
// the order. Lines are checked one after another, a negative amount is reported before a blank
// account or the bound, and the balance comes after the lines. A single line of 0 passes because 0
// debit equals 0 credit, and 100 against 100.00 passes because the sides are compared by value and
// not by their text.
TEST(BookingValidation, RulesInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<TransactionLine> lines;
    std::string error;  // empty: valid
  } cases[] = {
      {"no lines", {}, "Validation error: Transaction must have at least one line"},
      {"a zero line", {bsline(1, "4000", "0", D)}, ""},
      {"100 against 100.00", {bsline(1, "4000", "100", D), bsline(2, "1100", "100.00", C)}, ""},
      {"unbalanced",
       {bsline(1, "4000", "100", D), bsline(2, "1100", "99.99", C)},
       "Transaction not balanced: debit 100 != credit 99.99"},
      {"negative names the line number",
       {bsline(7, "4000", "-1", D)},
       "Validation error: Line 7 has negative amount -1"},
      {"negative keeps its scale",
       {bsline(2, "4000", "-5.00", D)},
       "Validation error: Line 2 has negative amount -5.00"},
      {"blank account", {bsline(3, " \t ", "1", D)}, "Validation error: Line 3 has empty account_id"},
      {"both faults: the amount",
       {bsline(4, "  ", "-2", D)},
       "Validation error: Line 4 has negative amount -2"},
      {"first faulty line wins",
       {bsline(1, "", "5", D), bsline(2, "1100", "-5", C)},
       "Validation error: Line 1 has empty account_id"},
      {"a faulty line before the imbalance",
       {bsline(1, "4000", "5", D), bsline(2, "", "1", C)},
       "Validation error: Line 2 has empty account_id"},
      // One bound on amounts, inclusive, whatever the scale; a balanced booking past it too.
      {"the bound itself",
       {bsline(1, "4000", "999999999999.99", D), bsline(2, "1100", "999999999999.990", C)},
       ""},
      {"a cent past the bound",
       {bsline(1, "4000", "1000000000000.00", D), bsline(2, "1100", "1000000000000.00", C)},
       "Validation error: Line 1 has amount 1000000000000.00 beyond the bound of "
       "999999999999.99"},
      {"past the bound on a later line, the sides balanced",
       {bsline(1, "4000", "5", D), bsline(2, "4000", "99999999999999999999.99", D),
        bsline(3, "1100", "99999999999999999999.99", C), bsline(4, "1100", "5", C)},
       "Validation error: Line 2 has amount 99999999999999999999.99 beyond the bound of "
       "999999999999.99"},
      {"a negative amount past the bound is negative first",
       {bsline(6, "4000", "-1000000000000", D)},
       "Validation error: Line 6 has negative amount -1000000000000"},
  };
  for (const auto& c : cases) {
    // The cases share the same assertions, so the trace is what tells which row of the table
    // failed.
    SCOPED_TRACE(c.what);
    auto r = validate_transaction(bsbooking(c.lines));
    if (c.error.empty()) EXPECT_TRUE(r.has_value()) << r.error().text();
    else {
      // A failed ASSERT leaves the test here, so error() is not read from a result that holds a
      // value.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

// Two good bookings with two failing ones between them. If a failure kept its number, the last
// booking would get 3 or 4 instead of 2.
TEST(BookingService, FailedBookingsUseNoNumber) {
  ChartDatabase db;
  db::Pool& svc = db.pool();
  auto ok = bsbooking({bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)});
  ok.id = 99;  // ignored
  EXPECT_EQ(create_transaction(svc, ok).value(), 1);
  // A repeated line number fails in the store; a closed period before it.
  auto twice = bsbooking({bsline(1, "4000", "10", D), bsline(1, "1100", "10", C)});
  // Both lines carry number 1, yet 10 debit equals 10 credit, so validation lets the booking pass
  // and the failure comes later. What was done up to then, the drawn number included, must be
  // undone.
  EXPECT_FALSE(create_transaction(svc, twice).has_value());
  // Only periods 1 and 2 get a row. The rows are added after the first booking, which was accepted
  // in period 3 without one.
  db.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
          "start_date, end_date, status) VALUES ('acme', 2024, 1, 'jan', '2024-01-01', "
          "'2024-01-31', 'Open'), ('acme', 2024, 2, 'feb', '2024-02-01', '2024-02-29', "
          "'Closed')");
  auto closed = ok;
  // The date stays 2024-03-31, outside February, so the refusal must come from the period number
  // and not from the date.
  closed.period_number = 2;
  auto refused = create_transaction(svc, closed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<core::DomainError::PeriodClosed>());
  // A period without a row blocks nothing.
  auto thirteen = ok;
  thirteen.period_number = 13;
  EXPECT_EQ(create_transaction(svc, thirteen).value(), 2);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 2);
  // The sequence holds the last number given out. Two bookings and a value of 2 together show that
  // neither refused booking moved it.
  EXPECT_EQ(db.count("SELECT value FROM sequences WHERE company_id = 'acme'"), 2);
}

// Eight threads make ten bookings each on one pool, so 80 numbers are expected. A number given out
// twice would shrink the set, and a skipped one would push the highest above 80.
TEST(BookingService, ConcurrentBookingsGetDistinctGapFreeNumbers) {
  ChartDatabase db;
  db::Pool& svc = db.pool();
  std::vector<std::thread> threads;
  std::mutex m;
  std::set<std::int64_t> ids;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto id = create_transaction(
            svc, bsbooking({bsline(1, "4000", "1", D), bsline(2, "1100", "1", C)}));
        // Inside the lambda a failed ASSERT ends only this thread's work. The main thread then
        // notices the shortfall in the size check.
        ASSERT_TRUE(id.has_value()) << id.error().text();
        // The lock covers the set alone. The booking is made before it is taken, because holding
        // it earlier would queue the threads and leave nothing concurrent to test.
        std::lock_guard lock(m);
        ids.insert(*id);
      }
    });
  // The threads hold references to locals of this test and write to the set, so all must have
  // ended before the set is read without the lock.
  for (auto& t : threads) t.join();
  // 80 distinct integers with lowest 1 and highest 80 can only be 1 to 80 without a gap. This is
  // an ASSERT because begin() and rbegin() of an empty set must not be dereferenced.
  ASSERT_EQ(ids.size(), 80u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 80);
}

// Sends each bad booking through create, store and update and expects the same message from all
// three, so that no way of writing a booking skips a check. Booking 1 is the good one that the
// updates try to overwrite.
TEST(BookingService, EveryStoreRefusesJournalsAccountsAndRelationsTheCompanyLacks) {
  ChartDatabase db;
  db::Pool& svc = db.pool();
  auto ok = bsbooking({bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)});
  ASSERT_EQ(create_transaction(svc, ok).value(), 1);
  auto with_relation = [](std::vector<TransactionLine> lines, std::string relation) {
    lines.back().relation_id = std::move(relation);
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<TransactionLine> lines;
    std::string error;
    // Cases that leave this out use the valid journal, so their error comes from the lines. The
    // last case has a bad journal as well as a bad account, and the journal is reported.
    std::string journal = "MEMO";
  } cases[] = {
      {"an account of no company", {bsline(1, "4000", "10", D), bsline(2, "1199", "10", C)},
       "Validation error: account '1199' does not exist"},
      {"another company's account", {bsline(1, "9000", "10", D), bsline(2, "1100", "10", C)},
       "Validation error: account '9000' does not exist"},
      {"another company's relation",
       with_relation({bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)}, "R2"),
       "Validation error: relation 'R2' does not exist"},
      {"the first faulty line wins",
       with_relation({bsline(1, "4000", "10", D), bsline(2, "4001", "10", C)}, "R9"),
       "Validation error: account '4001' does not exist"},
      {"a journal of no company", {bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)},
       "Validation error: journal_id 'NOPE' is not a journal of the company", "NOPE"},
      {"another company's journal", {bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)},
       "Validation error: journal_id 'ELDERS' is not a journal of the company", "ELDERS"},
      {"a journal differing in case", {bsline(1, "4000", "10", D), bsline(2, "1100", "10", C)},
       "Validation error: journal_id 'memo' is not a journal of the company", "memo"},
      {"an amount past the bound on amounts",
       {bsline(1, "4000", "1000000000000", D), bsline(2, "1100", "1000000000000", C)},
       "Validation error: Line 1 has amount 1000000000000 beyond the bound of 999999999999.99"},
      {"the journal before the lines", {bsline(1, "4000", "10", D), bsline(2, "1199", "10", C)},
       "Validation error: journal_id 'NOPE' is not a journal of the company", "NOPE"},
  };
  // Taken before the refused updates, for comparison afterwards. An update that deleted the old
  // lines before it checked the new ones, and did not undo that, would show up as a difference.
  const std::string stored_lines =
      *db.text("SELECT group_concat(account_id) FROM transaction_lines WHERE transaction_id = 1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tx = bsbooking(c.lines);
    tx.journal_id = c.journal;
    auto created = create_transaction(svc, tx);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().text(), c.error);
    auto stored = store_transaction(svc, tx);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().text(), c.error);
    // Points the update at the booking that exists. With an unknown id it could fail as not found
    // and prove nothing about the checks.
    tx.id = 1;
    auto updated = update_transaction(svc, tx);
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().text(), c.error);
  }
  // Nothing stored, no number drawn, the stored booking as it was.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 1);
  // Nine cases with a create and a store each make 18 refused attempts, and the sequence still
  // stands at 1.
  EXPECT_EQ(db.count("SELECT value FROM sequences WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(*db.text("SELECT group_concat(account_id) FROM transaction_lines WHERE "
                     "transaction_id = 1"),
            stored_lines);
  EXPECT_EQ(db.text("SELECT journal_id FROM transactions WHERE id = 1"), "MEMO");
  // A blank relation names none; the check hands over what it found.
  std::vector<storage::AccountName> found;
  auto blank = bsbooking(with_relation({bsline(1, "4000", "10", D), bsline(2, "4000", "10", C)}, ""));
  ASSERT_EQ(create_transaction(svc, blank, {}, {}, &found).value(), 2);
  // Both lines are on 4000, yet the account is reported once, so the list holds distinct accounts
  // and not one entry per line.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "4000");
  EXPECT_EQ(found[0].description, "Huur");
  // store_transaction draws from the same sequence as create_transaction: 1 and 2 are taken, so it
  // gets 3.
  EXPECT_EQ(store_transaction(svc, ok).value(), 3);
}

TEST(BookingService, MovedLinesGoOnlyToAnAccountTheCompanyHas) {
  ChartDatabase db;
  db::Pool& svc = db.pool();
  ASSERT_EQ(create_transaction(svc, bsbooking({bsline(1, "4000", "10", D),
                                               bsline(2, "1100", "10", C)})).value(), 1);
  // The inner query sorts by line number before the accounts are joined, so one string shows which
  // account each line has.
  auto lines = [&] {
    return *db.text("SELECT group_concat(account_id, ' ') FROM (SELECT account_id FROM "
                    "transaction_lines ORDER BY line_nr)");
  };
  // 4999 is an account of neither company and 9000 belongs to 'other'. Both give the same message,
  // so the answer does not reveal that another company has the account.
  for (const char* to : {"4999", "9000"}) {
    auto refused = move_lines(svc, "acme", {}, to, std::string("4000"));
    ASSERT_FALSE(refused.has_value()) << to;
    EXPECT_EQ(refused.error().text(), fmt::format("Validation error: account '{}' does not exist", to));
  }
  EXPECT_EQ(lines(), "4000 1100");
  // The result is the number of lines moved. The empty selection takes in every booking of acme,
  // and the last argument narrows the move to lines on 4000, which is one of the two.
  EXPECT_EQ(move_lines(svc, "acme", {}, "1100", std::string("4000")).value(), 1);
  EXPECT_EQ(lines(), "1100 1100");
}

// Runs without the accounts and journals that ChartDatabase inserts. The update must still answer
// NotFound, and not complain about a journal or account.
TEST(BookingService, DeleteAndUpdateOfAMissingBookingAreNotFound) {
  CompanyDatabase db;
  db::Pool& svc = db.pool();
  auto del = delete_transaction(svc, "acme", 5);
  ASSERT_FALSE(del.has_value());
  EXPECT_TRUE(del.error().is<core::DomainError::NotFound>());
  auto tx = bsbooking({bsline(1, "4000", "1", D), bsline(2, "1100", "1", C)});
  tx.id = 5;
  auto upd = update_transaction(svc, tx);
  ASSERT_FALSE(upd.has_value());
  EXPECT_TRUE(upd.error().is<core::DomainError::NotFound>());
  // An update of an unknown id must not turn into an insert.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 0);
}

// Calls the conversion on its own, without storing anything. The booking's own rate comes first,
// then the latest direct rate up to the booking date, then the inverse of the opposite rate.
// Amounts round to cents, half to even: 0.05 at 2.5 is 0.125 and becomes 0.12, where rounding half
// up would give 0.13.
TEST(ExchangeRate, ConversionTable) {
  CompanyDatabase db;
  // USD has two direct rates, so that the date decides between them. GBP and CHF exist only as a
  // rate from EUR and need the inverse: 1 / 1.10 gives 0.90909091, and 10.00 times that is 9.09.
  // The CHF rate of 0 cannot be inverted, so 1 is used.
  db.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
          "('USD', 'EUR', '0.90', '2024-01-01'), ('USD', 'EUR', '0.95', '2024-03-01'), "
          "('EUR', 'GBP', '1.10', '2024-01-01'), ('EUR', 'CHF', '0', '2024-01-01')");
  struct Case {
    const char* what;
    std::optional<std::string> currency, rate;
    std::string date, amount;
    std::optional<std::string> base_amount;  // sent with the line
    std::string error;                       // empty: converted
    // Both are empty in the refused cases and in the base currency case. The loop tells these
    // apart by the error text, so a case without an error and without a wanted rate means that
    // everything was cleared.
    std::optional<std::string> want_rate, want_base;
  } cases[] = {
      {"base currency clears everything", "EUR", "1.1", "2024-02-15", "100", "5", "", {}, {}},
      {"latest direct rate before the date", "USD", {}, "2024-02-15", "100.00", {}, "", "0.90",
       "90.00"},
      {"inverse rate, 8 places", "GBP", {}, "2024-02-15", "10.00", {}, "", "0.90909091", "9.09"},
      {"zero inverse rate is one", "CHF", {}, "2024-02-15", "7", {}, "", "1", "7"},
      {"half to even", "USD", "2.5", "2024-02-15", "0.05", {}, "", "2.5", "0.12"},
      {"own base amount kept", "USD", "2", "2024-02-15", "3", "4.50", "", "2", "4.50"},
      {"lower case is foreign", "eur", {}, "2024-02-15", "1", {},
       "Validation error: error.currency.rate_not_found|currency=eur&date=2024-02-15", {}, {}},
      {"before the first rate", "USD", {}, "2023-12-31", "1", {},
       "Validation error: error.currency.rate_not_found|currency=USD&date=2023-12-31", {}, {}},
      {"zero rate refused", "USD", "0", "2024-02-15", "1", {},
       "Validation error: exchange_rate must be greater than 0, got 0", {}, {}},
      {"negative rate refused", "USD", "-1.5", "2024-02-15", "1", {},
       "Validation error: exchange_rate must be greater than 0, got -1.5", {}, {}},
      {"negative base amount refused", "USD", "2", "2024-02-15", "1", "-1", 
       "Validation error: Line 1 has negative base_amount -1", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One debit line without a credit is enough, because this step does not look at the balance.
    auto tx = bsbooking({bsline(1, "4000", c.amount, D)});
    // Only the booking date changes; the line keeps its effective date of 2024-03-31, when 0.95
    // already applies. Getting 0.90 for 2024-02-15 shows that the booking date selects the rate.
    tx.date = *core::Date::parse(c.date);
    tx.currency = c.currency;
    if (c.rate) tx.exchange_rate = bsdec(*c.rate);
    if (c.base_amount) tx.lines[0].base_amount = bsdec(*c.base_amount);
    auto r = apply_exchange_rate(db.pool(), tx);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().text();
    if (!c.want_rate) {
      // The expression is false only if all three are empty. The rate of 1.1 and the base amount
      // of 5 that were sent along must be gone, and so must the currency itself.
      EXPECT_FALSE(tx.currency || tx.exchange_rate || tx.lines[0].base_amount);
      continue;
    }
    EXPECT_EQ(tx.currency, c.currency);
    EXPECT_EQ(tx.exchange_rate->to_string(), *c.want_rate);
    EXPECT_EQ(tx.lines[0].base_amount->to_string(), *c.want_base);
  }
  // Blank and unreadable entries count as nothing and spaces around a number are ignored: 1.50 + 2
  // gives 3.50, and no entries at all give 0.
  EXPECT_EQ(parse_decimals({"1.50", "  ", "abc", " 2 "}).to_string(), "3.50");
  EXPECT_EQ(parse_decimals({}).to_string(), "0");
}

// The base amounts as stored, in line order.
std::vector<std::string> stored_base(db::Pool& pool, std::int64_t id) {
  std::vector<std::string> out;
  auto rows = pool.fetch_all("SELECT base_amount FROM transaction_lines WHERE company_id = "
                             "'acme' AND transaction_id = ?1 ORDER BY line_nr",
                             {id});
  // A missing base amount becomes a visible text instead of being dropped, so the list keeps one
  // entry per line and the comparison fails at the right place.
  for (const auto& row : rows.value()) out.push_back(row.text(0).value_or("<null>"));
  return out;
}

// The foreign amounts balance, but each line is rounded to cents on its own, so the base amounts
// can drift apart. The difference goes to the largest converted line of the short side. At
// 1.1702561 the debits come to 2452.33 and the credits to 387.00 + 2065.31 = 2452.31, so the
// larger credit becomes 2065.33. The room for this is half a cent per converted line; anything
// beyond that is refused.
TEST(BookingService, ForeignBookingsBalanceInTheBaseCurrency) {
  struct Line {
    const char* amount;
    DebitCredit side;
    // A given base amount is never altered. In the case with 74.07 the credits are short, 74.07 +
    // 49.38 = 123.45 against 123.46, and the cent goes to the smaller line because that one was
    // converted. If all amounts are given there is no room at all, and a single cent apart is
    // refused.
    std::optional<std::string> base = {};  // given by the caller
  };
  struct Case {
    const char* what;
    const char* rate;
    std::vector<Line> lines;
    // In the last case the given amounts do balance, as 999999999999.99 + 0.01 equals the credit
    // of 1000000000000.00. Only the bound can refuse it.
    std::vector<std::string> want;  // the stored base amounts; empty: refused with `error`
    std::string error = {};
  } cases[] = {
      // 3287.51 against 1133.69 + 2153.83 = 3287.52: the debit side is short.
      {"credits round up apart", "0.9183",
       {{"3580.00", D}, {"1234.55", C}, {"2345.45", C}},
       {"3287.52", "1133.69", "2153.83"}},
      {"two cents, the short credits' largest line", "1.1702561",
       {{"230.92", D}, {"960.48", D}, {"904.14", D}, {"330.70", C}, {"1764.84", C}},
       {"270.24", "1124.01", "1058.08", "387.00", "2065.33"}},
      {"two cents, the short debits' largest line", "1.1702561",
       {{"288.93", D}, {"628.55", D}, {"87.13", D}, {"497.93", C}, {"506.68", C}},
       {"338.12", "735.58", "101.96", "582.71", "592.95"}},
      {"a small rate of eight decimals", "0.00043210",
       {{"153.25", D}, {"706.72", D}, {"9.91", C}, {"608.41", C}, {"241.65", C}},
       {"0.07", "0.31", "0.00", "0.28", "0.10"}},
      {"lines that already balance stay", "0.91827346",
       {{"1234.56", D}, {"789.01", D}, {"0.99", D}, {"1000.00", C}, {"1024.56", C}},
       {"1133.66", "724.53", "0.91", "918.27", "940.83"}},
      {"a caller's base amount within the rounding", "1.23456789",
       {{"100.00", D}, {"60.00", C, "74.07"}, {"40.00", C}},
       {"123.46", "74.07", "49.39"}},
      // The short side has no converted line: the long side's largest gives the cent back.
      {"a caller's base amount on the short side", "1.2347",
       {{"10.00", D, "12.33"}, {"3.00", C}, {"7.00", C}},
       {"12.33", "3.70", "8.63"}},
      {"base amounts all given and balanced are kept", "1.5",
       {{"10.00", D, "14.99"}, {"4.00", C, "6.00"}, {"6.00", C, "8.99"}},
       {"14.99", "6.00", "8.99"}},
      {"a caller's base amount out of balance", "1.23456789",
       {{"100.00", D}, {"100.00", C, "120.00"}},
       {},
       "Validation error: Base amounts do not balance: debit 123.46, credit 120.00"},
      {"given base amounts a cent apart", "1.5",
       {{"10.00", D, "15.00"}, {"10.00", C, "15.01"}},
       {},
       "Validation error: Base amounts do not balance: debit 15.00, credit 15.01"},
      // 12.347 rounds to 12.35, a cent from the given 12.34: more than the half cent one
      // converted line can be off.
      {"a given amount beyond one line's rounding", "1.2347",
       {{"10.00", D, "12.34"}, {"10.00", C}},
       {},
       "Validation error: Base amounts do not balance: debit 12.34, credit 12.35"},
      // The bound on amounts holds for the converted amount too, and for one the caller gave.
      {"converted past the bound", "2",
       {{"999999999999.99", D}, {"999999999999.99", C}},
       {},
       "Validation error: Line 1 has base_amount 1999999999999.98 beyond the bound of "
       "999999999999.99"},
      {"a given base amount past the bound", "1",
       {{"10.00", D, "999999999999.99"}, {"10.00", C, "1000000000000.00"}, {"0", D, "0.01"}},
       {},
       "Validation error: Line 2 has base_amount 1000000000000.00 beyond the bound of "
       "999999999999.99"},
  };
  ChartDatabase db;
  db::Pool& svc = db.pool();
  // All cases share one database, so this counts the accepted bookings. A refused case must leave
  // the table at exactly this number.
  std::int64_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TransactionLine> lines;
    for (const auto& l : c.lines) {
      // Numbers the lines from 1 in table order. stored_base sorts by line number, so its entries
      // match the wanted amounts and c.lines by index.
      lines.push_back(bsline(static_cast<std::int64_t>(lines.size()) + 1,
                             l.side == D ? "1100" : "4000", l.amount, l.side));
      if (l.base) lines.back().base_amount = bsdec(*l.base);
    }
    auto tx = bsbooking(lines);
    tx.currency = "USD";
    tx.exchange_rate = bsdec(c.rate);
    auto id = create_transaction(svc, tx);
    if (c.want.empty()) {
      ASSERT_FALSE(id.has_value());
      EXPECT_EQ(id.error().text(), c.error);
      EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), stored);
      continue;
    }
    ASSERT_TRUE(id.has_value()) << id.error().text();
    ++stored;
    auto base = stored_base(svc, *id);
    EXPECT_EQ(base, c.want);
    // The booking counts the same on both sides of the ledger.
    core::Decimal debit, credit;
    for (std::size_t i = 0; i < base.size(); ++i)
      (c.lines[i].side == D ? debit : credit) += bsdec(base[i]);
    EXPECT_EQ(debit, credit);

    // The update settles a changed booking the same way: the first case's lines replace these.
    auto changed = bsbooking({bsline(1, "1100", "3580.00", D), bsline(2, "4000", "1234.55", C),
                              bsline(3, "4000", "2345.45", C)});
    // Reuses the id just stored, so each accepted case is overwritten by the same booking whatever
    // its lines, rate and given amounts were.
    changed.id = *id;
    changed.currency = "USD";
    changed.exchange_rate = bsdec("0.9183");
    ASSERT_TRUE(update_transaction(svc, changed).has_value());
    // Exactly three entries also show that the old lines are gone, even where the booking had
    // five.
    EXPECT_EQ(stored_base(svc, *id), (std::vector<std::string>{"3287.52", "1133.69", "2153.83"}));
    // Base amounts given to the update must balance as well; the stored state stays.
    changed.lines[0].base_amount = bsdec("3287.50");
    // 3287.50 stands against 1133.69 + 2153.83 = 3287.52. Two converted lines leave room for one
    // cent, so a gap of two is refused instead of being put on a credit line.
    auto refused = update_transaction(svc, changed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "Validation error: Base amounts do not balance: debit 3287.50, credit 3287.52");
    EXPECT_EQ(stored_base(svc, *id), (std::vector<std::string>{"3287.52", "1133.69", "2153.83"}));
  }
}

// The booking is seeded straight into the tables because creating it would settle the cent between
// 3287.51 and 3287.52. The reversal must copy the base amounts without that settling; otherwise
// the original and its reversal would leave a cent on an account.
TEST(BookingService, AReversalMirrorsABookingStoredOutOfBalance) {
  ChartDatabase db;
  // As stored before bookings balanced in the base currency.
  testing::seed_booking(db.pool(),
                        testing::SeedBooking{.company = "acme", .id = 5, .journal = "MEMO",
                                             .date = "2024-03-31", .period = 3,
                                             .currency = "USD",
                                             .lines = {{.account = "1100", .amount = "3580.00",
                                                        .side = "Debit",
                                                        .base_amount = "3287.51"},
                                                       {.account = "4000", .amount = "3580.00",
                                                        .side = "Credit",
                                                        .base_amount = "3287.52"}}});
  auto r = reverse_transaction(db.pool(), "acme", 5, std::nullopt, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // Line for line the mirror image, so that the pair cancels out in the ledger.
  EXPECT_EQ(stored_base(db.pool(), r->reversal_id),
            (std::vector<std::string>{"3287.51", "3287.52"}));
}

// Only the side, the date and the description change. Base amounts are copied and not converted
// again, since a newer rate would keep the pair from cancelling out. Line numbers stay, and the
// effective date is the one passed in, not that of the source.
TEST(Reversal, MirrorLinesSwapSidesAndKeepAmounts) {
  auto source = bsline(1, "4000", "100.00", D);
  source.description = "Huur";
  source.base_amount = bsdec("90.00");
  source.invoice_ref = "F1";
  const auto today = *core::Date::parse("2025-06-02");
  auto out = mirror_lines({source, bsline(2, "1100", "100.00", C)}, today);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].debit_credit, C);
  EXPECT_EQ(out[1].debit_credit, D);
  EXPECT_EQ(out[0].description, "Storno — Huur");
  EXPECT_EQ(out[0].amount.to_string(), "100.00");
  EXPECT_EQ(out[0].base_amount->to_string(), "90.00");
  EXPECT_EQ(out[0].invoice_ref, "F1");
  EXPECT_EQ(out[0].effective_date, today);
  EXPECT_EQ(out[1].line_nr, 2);
}

// The duplicate search: window, reference line, debit total, order and cap, in one table of
// stored bookings against one new booking (2024-03-31, debit 1300 100.00 + 4000 50.00).
TEST(DuplicateSearch, FindsLookalikesByReferenceLineAndDebitTotal) {
  CompanyDatabase db;
  struct Stored {
    const char* date;
    const char* description;
    std::vector<korvanta::testing::SeedLine> lines;
  };
    // The rows are not in date order, so the expected order can only come from sorting. Four of
    // them qualify, and with the newest first the cap of three drops 2024-03-28.
    const Stored stored[] = {
      // same reference line and total: candidates, newest first, at most three
      {"2024-03-28", "three days before", {{"1300", "100.00"}, {"4000", "50.00"}, {"8000", "150.00", "Credit"}}},
      {"2024-04-03", "three days after", {{"1300", "100.00"}, {"4000", "50"}, {"8000", "150", "Credit"}}},
      {"2024-03-31", "same day", {{"1300", "100.00"}, {"4100", "50.00"}, {"8000", "150.00", "Credit"}}},
      {"2024-03-30", "a fourth, past the cap", {{"1300", "100.00"}, {"4000", "50.00"}, {"8000", "150.00", "Credit"}}},
      // no candidate
      {"2024-03-27", "four days before", {{"1300", "100.00"}, {"4000", "50.00"}, {"8000", "150.00", "Credit"}}},
      {"2024-03-31", "other debit total", {{"1300", "100.00"}, {"4000", "60.00"}, {"8000", "160.00", "Credit"}}},
      {"2024-03-31", "amount written otherwise", {{"1300", "100.0"}, {"4000", "50.00"}, {"8000", "150.00", "Credit"}}},
      {"2024-03-31", "reference on the credit side", {{"8000", "100.00"}, {"4000", "50.00"}, {"1300", "150.00", "Credit"}}},
  };
  for (const auto& s : stored)
    korvanta::testing::seed_booking(db.pool(), {.date = s.date, .description = s.description, .period = 3,
                                      .lines = s.lines});

  // The reference line is the largest debit, here the second line: 1300 with 100.00. That is why
  // the stored booking with 4100 instead of 4000 still matches. Its amount is compared as text, so
  // 100.0 does not match, while the debit total is compared by value: 100.00 + 50 equals 150.00.
  Transaction tx = bsbooking({bsline(1, "4000", "50.00", D), bsline(2, "1300", "100.00", D),
                              bsline(3, "8000", "150.00", C)});
  auto found = find_duplicate_candidates(db.pool(), "acme", tx);
  ASSERT_TRUE(found) << found.error().text();
  std::vector<std::string> seen;
  for (const auto& c : *found) {
    seen.push_back(c.date + " " + c.description);
    // This is the debit total of the candidate, not the amount of its reference line.
    EXPECT_EQ(c.amount, "150.00");
    EXPECT_EQ(c.journal_id, "MEMO");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-04-03 three days after", "2024-03-31 same day",
                                            "2024-03-30 a fourth, past the cap"}));

  // Another company's lookalike is none of this company's.
  EXPECT_TRUE(find_duplicate_candidates(db.pool(), "other", tx)->empty());
  // A booking of nothing has no lookalikes.
  Transaction zero = bsbooking({bsline(1, "1300", "0", D), bsline(2, "8000", "0", C)});
  EXPECT_TRUE(find_duplicate_candidates(db.pool(), "acme", zero)->empty());
}

// A rejected booking is none to look like: ten of them, newer than the one booking that counts,
// take no place of it among the bookings looked at. A held one still counts while its hard
// request is pending.
TEST(DuplicateSearch, LeavesRejectedBookingsOut) {
  CompanyDatabase db;
  // Returns the id of the new booking so that held can change it. All bookings made here have the
  // same lines and differ only in date, description and state.
  const auto stored = [&](const char* date, const char* description) {
    return korvanta::testing::seed_booking(
        db.pool(), {.date = date, .description = description, .period = 3,
                    .lines = {{"4000", "50.00"}, {"1100", "50.00", "Credit"}}});
  };
  // Takes the booking out of the posted state and attaches a hard approval request with the given
  // status. It serves the pending and the rejected bookings alike, so the status is the only thing
  // that separates them for the search.
  const auto held = [&](std::int64_t id, std::string_view request) {
    db.exec("UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = ?1", {id});
    db.exec("INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
            "status) VALUES (?1, 'acme', ?2, 'r1', 'hard', ?3)",
            {"q" + std::to_string(id), id, request});
  };
  stored("2024-03-28", "posted");
  held(stored("2024-03-29", "held"), "pending");
  for (int i = 0; i < 10; ++i) held(stored("2024-03-30", "rejected"), "rejected");

  Transaction tx = bsbooking({bsline(1, "4000", "50.00", D), bsline(2, "1100", "50.00", C)});
  auto found = find_duplicate_candidates(db.pool(), "acme", tx);
  ASSERT_TRUE(found) << found.error().text();
  std::vector<std::string> seen;
  for (const auto& c : *found) seen.push_back(c.date + " " + c.description);
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-03-29 held", "2024-03-28 posted"}));
}

}  // namespace
}  // namespace korvanta::journal
