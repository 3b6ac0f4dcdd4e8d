#include "closing/yearend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "periods/period_generation.h"
#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::closing {
namespace {

// A close whose closing booking cannot be written must fail as a whole rather than close the
// periods with no closing booking.
TEST(YearEndClose, WhenTheClosingBookingCannotBeWrittenNothingIsClosed) {
  testing::CompanyDatabase db;
  ASSERT_TRUE(periods::storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '99998', 'Resultaat', 'Balance'), ('acme', '99997', 'Eigen vermogen', "
          "'Balance')");
  db.exec("CREATE TRIGGER refuse_bookings BEFORE INSERT ON transactions "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto closed = close_year(db.pool(), "acme", 2024, YearEndCloseQuery{}, std::nullopt);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(std::holds_alternative<core::DomainError::Storage>(closed.error().variant()))
      << closed.error().debug();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log"), 0);
}

// The rows of a table for the company, every column but the times it was written at, in key
// order: what the close's output is compared by.
std::vector<std::string> rows_of(const testing::CompanyDatabase& db, const std::string& table,
                                 const std::string& order) {
  auto columns = db.pool().fetch_all(
      "SELECT name FROM pragma_table_info(?1) WHERE name NOT IN ('created_at', 'updated_at')",
      {table});
  EXPECT_TRUE(columns) << table;
  std::string row;
  for (const auto& c : *columns) row += (row.empty() ? "" : " || '|' || ") + std::string("quote(") +
                                        *c.text(std::size_t{0}) + ")";
  auto rows = db.pool().fetch_all(
      "SELECT " + row + " FROM " + table + " WHERE company_id = 'acme' ORDER BY " + order);
  EXPECT_TRUE(rows) << table;
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(*r.text(std::size_t{0}));
  return out;
}

// A year of sales, purchases, payments and memorials on balance, debtor, creditor and result
// accounts: open items with and without a relation or a reference, an empty reference, an item
// that nets to less than 0.001, a line in another currency, amounts of several scales, a held
// booking and bookings of the years around it.
void book_fixture_year(const testing::CompanyDatabase& db, bool profit) {
  ASSERT_TRUE(periods::storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '1100', 'Bank', 'Balance'), ('acme', '1300', 'Debiteuren', 'Balance'), "
          "('acme', '1305', 'Debiteuren buitenland', 'Balance'), ('acme', '1500', 'BTW', "
          "'Balance'), ('acme', '1600', 'Crediteuren', 'Balance'), ('acme', '0500', 'Inventaris', "
          "'Balance'), ('acme', '4000', 'Kosten', 'ProfitLoss'), ('acme', '4100', 'Huur', "
          "'ProfitLoss'), ('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '99998', "
          "'Resultaat', 'Balance'), ('acme', '99997', 'Eigen vermogen', 'Balance')");
  db.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Een'), ('acme', "
          "'R2', 'Twee'), ('acme', 'R3', 'Drie')");
  using testing::SeedLine;
  // Numbered apart from what the journals' sequences give the close's own bookings.
  std::int64_t id = 1000;
  const auto book = [&](std::string date, std::vector<SeedLine> lines, bool posted = true) {
    testing::seed_booking(db.pool(), {.id = ++id, .journal = "VERK", .date = std::move(date),
                                      .posted = posted, .lines = std::move(lines)});
  };
  book("2023-06-01", {{"1300", "500.00", "Debit", "R1", {}, {}, "F2023-1"},
                      {"8000", "500.00", "Credit"}});
  book("2024-01-10", {{"1300", "121.00", "Debit", "R1", {}, {}, "F1"},
                      {"8000", "100.00", "Credit"}, {"1500", "21.00", "Credit"}});
  book("2024-02-11", {{"1300", "60.5", "Debit", "R2", {}, {}, "F2"},
                      {"8000", "50", "Credit"}, {"1500", "10.50", "Credit"}});
  book("2024-03-12", {{"1100", "100.00", "Debit"}, {"1300", "100.00", "Credit", "R1", {}, {}, "F1"}});
  book("2024-03-13", {{"1300", "0.0004", "Debit", "R3", {}, {}, "F3"},
                      {"8000", "0.0004", "Credit"}});
  book("2024-04-14", {{"1305", "260.00", "Debit", "R3", "242.00", {}, ""},
                      {"8000", "215.00", "Credit", {}, "200.00"},
                      {"1500", "42.00", "Credit"}});
  book("2024-05-15", {{"4000", "80.125", "Debit"}, {"1500", "16.80", "Debit"},
                      {"1600", "96.925", "Credit", "R2", {}, {}, "I-77"}});
  book("2024-06-16", {{"4100", "1000.00", "Debit"}, {"1600", "1000.00", "Credit", {}, {}, {}, "I-78"}});
  book("2024-07-17", {{"1600", "500.00", "Debit", {}, {}, {}, "I-78"}, {"1100", "500.00", "Credit"}});
  book("2024-08-18", {{"0500", "300.00", "Debit"}, {"1100", "300.00", "Credit"}});
  book("2024-09-19", {{"99998", "12.34", "Debit"}, {"1100", "12.34", "Credit"}});
  book("2024-10-20", {{"1300", "999.00", "Debit", "R2", {}, {}, "F9"},
                      {"8000", "999.00", "Credit"}}, false);
  if (profit) book("2024-11-22", {{"1100", "2000", "Debit"}, {"8000", "2000", "Credit"}});
  book("2025-01-21", {{"1300", "77.00", "Debit", "R1", {}, {}, "F2025-1"},
                      {"8000", "77.00", "Credit"}});
}

std::string answer_text(const CloseAnswer& a) {
  return fmt::format("{} {} memo={} opening={} result={} booking={} next={} generated={}",
                     a.status, a.year, a.reused_memo, a.reused_opening, a.net_result,
                     a.result_booking_id, a.next_year, a.opening_balance_generated);
}

// Every row of the bookings, their lines and the journals, as above, and per fiscal year how
// many periods have which status.
std::vector<std::string> close_rows(const testing::CompanyDatabase& db) {
  std::vector<std::string> out;
  for (auto t : {std::pair{"transactions", "id"}, {"transaction_lines", "transaction_id, line_nr"},
                 {"journals", "id"}}) {
    auto rows = rows_of(db, t.first, t.second);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  auto periods = db.pool().fetch_all(
      "SELECT fiscal_year || ': ' || COUNT(*) || ' ' || status FROM fiscal_periods WHERE "
      "company_id = 'acme' GROUP BY fiscal_year, status ORDER BY fiscal_year, status");
  EXPECT_TRUE(periods);
  for (const auto& r : *periods) out.push_back(*r.text(std::size_t{0}));
  return out;
}

// The close of a fixture year with an opening made, straight or after a close that skipped the
// opening, at a loss and at a profit: its answer, every row it adds and that no other row changed
// or went, as they were before the close read its year in one pass.
TEST(YearEndClose, AnswerAndRowsOfAFixtureYear) {
  // The opening differs between a loss and a profit in the bank's and the capital's lines only.
  const auto booked = [](const char* closing_side, const char* closing_other, const char* bank,
                         const char* capital) {
    return std::vector<std::string>{
        "'acme'|1|'MEMO'|'Year-end closing 2024 - result to equity'|12|2024|'2024-12-31'|'EUR'|NULL|NULL|'open'|NULL|NULL|NULL|1|0",
        "'acme'|2|'BEGIN'|'Opening balance 2025'|0|2025|'2025-01-01'|'EUR'|NULL|NULL|'open'|NULL|NULL|NULL|1|0",
        closing_side,
        closing_other,
        "'acme'|2|1|'0500'|NULL|'2025-01-01'|'Opening balance'|'300.00'|'Debit'|NULL|NULL|NULL",
        bank,
        "'acme'|2|3|'1300'|NULL|'2025-01-01'|'Opening balance'|'21.00'|'Debit'|'R1'|'F1'|NULL",
        "'acme'|2|4|'1300'|NULL|'2025-01-01'|'Opening balance'|'60.5'|'Debit'|'R2'|'F2'|NULL",
        "'acme'|2|5|'1305'|NULL|'2025-01-01'|'Opening balance'|'242.00'|'Debit'|'R3'|NULL|NULL",
        "'acme'|2|6|'1500'|NULL|'2025-01-01'|'Opening balance'|'56.70'|'Credit'|NULL|NULL|NULL",
        "'acme'|2|7|'1600'|NULL|'2025-01-01'|'Opening balance'|'500.00'|'Credit'|NULL|'I-78'|NULL",
        "'acme'|2|8|'1600'|NULL|'2025-01-01'|'Opening balance'|'96.925'|'Credit'|'R2'|'I-77'|NULL",
        capital,
        "'acme'|2|10|'99998'|NULL|'2025-01-01'|'Opening balance'|'12.3404'|'Debit'|NULL|NULL|NULL",
        "'acme'|'BEGIN'|'Opening balance'|'Opening'",
        "'acme'|'MEMO'|'Memoriaal'|'Memorial'",
        "2024: 12 Closed",
        "2025: 12 Open"};
  };
  const std::vector<std::string> loss_rows = booked(
      "'acme'|1|1|'99997'|NULL|'2024-12-31'|'Loss 2024'|'730.1246'|'Debit'|NULL|NULL|NULL",
      "'acme'|1|2|'99998'|NULL|'2024-12-31'|'Loss 2024 to equity'|'730.1246'|'Credit'|NULL|NULL|NULL",
      "'acme'|2|2|'1100'|NULL|'2025-01-01'|'Opening balance'|'712.34'|'Credit'|NULL|NULL|NULL",
      "'acme'|2|9|'99997'|NULL|'2025-01-01'|'Opening balance'|'730.1246'|'Debit'|NULL|NULL|NULL");
  const std::vector<std::string> profit_rows = booked(
      "'acme'|1|1|'99998'|NULL|'2024-12-31'|'Result 2024'|'1269.8754'|'Debit'|NULL|NULL|NULL",
      "'acme'|1|2|'99997'|NULL|'2024-12-31'|'Result 2024 to equity'|'1269.8754'|'Credit'|NULL|NULL|NULL",
      "'acme'|2|2|'1100'|NULL|'2025-01-01'|'Opening balance'|'1287.66'|'Debit'|NULL|NULL|NULL",
      "'acme'|2|9|'99997'|NULL|'2025-01-01'|'Opening balance'|'1269.8754'|'Credit'|NULL|NULL|NULL");
  struct Case {
    const char* name;
    bool profit, skip_first;
    std::string answer;
    const std::vector<std::string>& added;
  };
  for (const Case& c : std::vector<Case>{
           {"at a loss", false, false,
            "closed 2024 memo=false opening=false result=-730.1246 booking=1 next=2025 "
            "generated=true",
            loss_rows},
           {"at a loss, after a close without opening", false, true,
            "already_closed 2024 memo=true opening=false result=-730.1246 booking=1 next=2025 "
            "generated=true",
            loss_rows},
           {"at a profit", true, false,
            "closed 2024 memo=false opening=false result=1269.8754 booking=1 next=2025 "
            "generated=true",
            profit_rows},
       }) {
    SCOPED_TRACE(c.name);
    testing::CompanyDatabase db;
    book_fixture_year(db, c.profit);
    const std::vector<std::string> before = close_rows(db);
    if (c.skip_first) {
      YearEndCloseQuery skip;
      skip.skip_opening_balance = true;
      ASSERT_TRUE(close_year(db.pool(), "acme", 2024, skip, std::nullopt));
    }
    auto closed = close_year(db.pool(), "acme", 2024, YearEndCloseQuery{}, std::nullopt);
    ASSERT_TRUE(closed) << closed.error().debug();
    ASSERT_TRUE(std::holds_alternative<CloseAnswer>(*closed));
    EXPECT_EQ(answer_text(std::get<CloseAnswer>(*closed)), c.answer);
    const std::vector<std::string> after = close_rows(db);
    std::vector<std::string> added, gone;
    for (const auto& r : after)
      if (std::find(before.begin(), before.end(), r) == before.end()) added.push_back(r);
    for (const auto& r : before)
      if (std::find(after.begin(), after.end(), r) == after.end()) gone.push_back(r);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(gone, std::vector<std::string>{"2024: 12 Open"});
  }
}

// An amount that does not read stops the close naming its booking, on a profit-and-loss account
// (whose amounts count as stored) and on a balance account alike, rather than counting as 0.
TEST(YearEndClose, AnAmountThatDoesNotReadStopsTheCloseNamingTheBooking) {
  for (const auto& [account, amount] : std::vector<std::pair<std::string, std::string>>{
           {"8000", "12,50"}, {"8000", " 12.50"}, {"8000", ""}, {"1100", "12.5.0"}}) {
    SCOPED_TRACE(account + " '" + amount + "'");
    testing::CompanyDatabase db;
    book_fixture_year(db, false);
    testing::seed_booking(db.pool(), {.id = 2001, .journal = "VERK", .date = "2024-12-01",
                                      .lines = {{account, amount, "Credit"},
                                                {"1300", "12.50", "Debit"}}});
    const std::int64_t bookings = db.count("SELECT COUNT(*) FROM transactions");
    auto closed = close_year(db.pool(), "acme", 2024, YearEndCloseQuery{}, std::nullopt);
    ASSERT_FALSE(closed);
    const auto* storage = std::get_if<core::DomainError::Storage>(&closed.error().variant());
    ASSERT_NE(storage, nullptr) << closed.error().debug();
    EXPECT_NE(storage->text.find("booking 2001"), std::string::npos) << storage->text;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), bookings);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log"), 0);
  }
}

}  // namespace
}  // namespace korvanta::closing
