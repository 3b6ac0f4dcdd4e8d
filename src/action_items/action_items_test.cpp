// The dashboard's reads on a real database file: each answers its value, and a read whose
// statement fails is an error naming it, never "nothing found".
#include "action_items/action_items.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "action_items/repository.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "testing/log_capture.h"

namespace korvanta::action_items {
namespace {

// GoogleTest builds a new fixture object for each test, so each test seeds its own db_ and the
// table one test leaves renamed is not the table another reads.
class ActionItemReads : public ::testing::Test {
 protected:
  // The expected texts in the tests follow from these rows. The journal type 'Bank' is what the
  // latest-bank-booking read filters on, so the memorial booking of 2023 makes that year booked
  // without counting as bank activity.
  void SetUp() override {
    db_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
             "('acme', 'BANK', 'Bank', 'Bank'), ('acme', 'MEMO', 'Memoriaal', 'Memorial')");
    // 2023 closed, 2024 open; bookings in both, the last bank booking on 10 March 2024.
    db_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
             "start_date, end_date, status) VALUES ('acme', 2023, 12, 'December', '2023-12-01', "
             "'2023-12-31', 'Closed'), ('acme', 2024, 1, 'Januari', '2024-01-01', '2024-01-31', "
             "'Open')");
    testing::seed_booking(db_.pool(), {.journal = "MEMO", .date = "2023-06-01"});
    testing::seed_booking(db_.pool(), {.journal = "BANK", .date = "2024-03-10", .period = 3});
  }
  // Moving a table away makes any statement that names it fail, which stands in for a storage
  // failure without a fake database.
  void rename(const std::string& from, const std::string& to) {
    db_.exec("ALTER TABLE \"" + from + "\" RENAME TO \"" + to + "\"");
  }

  testing::CompanyDatabase db_;
};

// Turns results of different types into one text so that they fit a single table of cases. T has
// to be spelled out at each call, because it cannot be deduced from a lambda passed as a
// std::function. A read that succeeds but finds nothing goes through `text`, so "none" and "error"
// stay apart.
template <class T>
std::string shown(const core::Result<T>& r, const std::function<std::string(const T&)>& text) {
  return r ? text(*r) : "error";
}

TEST_F(ActionItemReads, AFailedReadIsAnErrorNamingIt) {
  db::Executor& ex = db_.pool();
  const auto year = [](const std::optional<std::int32_t>& y) {
    return y ? std::to_string(*y) : std::string("none");
  };
  struct Case {
    // Has to match the repository's wording exactly, since the log check searches for it.
    std::string what;   // as the log names the read
    std::string table;  // the table made unreadable
    // Called twice per case, before and after the rename, so it must run the statement anew each
    // time.
    std::function<std::string()> read;
    std::string intact;
  };
  // The bookings are in 2023 and 2024, so asking without a lower bound gives 2023, and asking
  // after 2024 and before 2026 gives none.
  const Case cases[] = {
      {"first booked year", "transactions",
       [&] { return shown<std::optional<std::int32_t>>(
                 storage::next_booked_year(ex, "acme", std::nullopt, 2026), year); },
       "2023"},
      {"next booked year", "transactions",
       [&] { return shown<std::optional<std::int32_t>>(
                 storage::next_booked_year(ex, "acme", 2024, 2026), year); },
       "none"},
      {"latest bank booking", "journals",
       [&] { return shown<std::optional<std::string>>(
                 storage::latest_bank_booking(ex, "acme"),
                 [](const auto& d) { return d.value_or("none"); }); },
       "2024-03-10"},
      {"years' periods", "fiscal_periods",
       [&] { return shown<std::map<std::int32_t, bool>>(
                 storage::year_states(ex, "acme"), [](const auto& m) {
                   // std::map iterates in ascending key order, which makes the joined text stable.
                   std::string out;
                   for (const auto& [y, closed] : m)
                     out += std::to_string(y) + (closed ? " closed " : " open ");
                   return out;
                 }); },
       "2023 closed 2024 open "},
      {"bookings of a closed year", "transactions",
       [&] { return shown<bool>(storage::has_bookings(ex, "acme", 2023),
                                [](bool b) { return b ? "yes" : "no"; }); },
       "yes"},
      {"pending mail", "mailbox_messages",
       [&] { return shown<std::int64_t>(storage::pending_mail(ex, "acme"),
                                        [](std::int64_t n) { return std::to_string(n); }); },
       "0"},
  };
  testing::LogCapture log("korvanta::action_items", spdlog::level::warn);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(), c.intact);
    // Counted after the intact read, so the "+ 1" below measures the failing read alone.
    const auto before = log.events().size();
    rename(c.table, "gone");
    EXPECT_EQ(c.read(), "error");
    // Restored before the next case runs, because several cases read the same table.
    rename("gone", c.table);
    const auto events = log.events();
    // An ASSERT, since back() on an empty list would be undefined.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().level, spdlog::level::err);
    EXPECT_NE(events.back().text.find("the " + c.what + " could not be read: "),
              std::string::npos)
        << events.back().text;
  }
}

TEST_F(ActionItemReads, TheListIsAnErrorWhenOneOfItsReadsFails) {
  const core::Date today = *core::Date::parse("2025-06-15");
  auto items = build(db_.pool(), "acme", today);
  ASSERT_TRUE(items) << items.error().text();
  std::string types;
  for (const auto& item : *items) types += item.type + " ";
  // Compares the order of the items as well as their presence; the trailing space comes from the
  // joining loop.
  EXPECT_EQ(types, "year_not_closed open_periods dormant_bank ");
  // Pending mail gave no item in the list above, so this shows that even a check with nothing to
  // report fails the whole list when it cannot read.
  rename("mailbox_messages", "gone");
  auto failed = build(db_.pool(), "acme", today);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<core::DomainError::Storage>()) << failed.error().text();
}

}  // namespace
}  // namespace korvanta::action_items
