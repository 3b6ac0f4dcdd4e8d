#pragma once
// The ledger integrity check: do the debit and credit sides of all booking lines of a company
// add up to the same total, and does every booking balance in the base currency? The outcome of
// the last check is kept in settings of the company. The check only observes: it changes no
// booking and blocks nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::integrity {

// The outcome of the last check as the status route answers it.
struct Status {
  std::string company_id;
  std::string last_check;  // empty when the company was never checked
  std::string off_amount;  // as stored; "0" when the company was never checked
  bool balanced = true;     // off by nothing and no booking out of balance in the base currency
  std::int64_t unbalanced_bookings = 0;  // as stored; 0 when the company was never checked
  std::int64_t misfiled_bookings = 0;    // as stored; 0 when the company was never checked
};

// The bookings named of those that do not balance, and in the log of those misfiled.
inline constexpr std::size_t kUnbalancedIdsShown = 10;

// What one check found.
struct Outcome {
  core::Decimal off;  // debit minus credit over every line's own amount
  // Bookings whose debit and credit differ, in their own amounts or in base amounts (a line's
  // own amount where it has none): how many, and the first of them by number.
  std::int64_t unbalanced_bookings = 0;
  std::vector<std::int64_t> unbalanced_ids;
  // Bookings filed in a stored period 1..12 whose dates do not hold the booking's date (left
  // as they are; the update route files one again): how many, and the first of them by number.
  // They say nothing about the balance.
  std::int64_t misfiled_bookings = 0;
  std::vector<std::int64_t> misfiled_ids;
};

// Sums every line of the company (debit minus credit, exact) and balances every booking on its
// own, in amounts and in base amounts; stores the time, the difference and the count of unbalanced
// bookings and of misfiled bookings in the company's settings, logs a warning for a difference
// that is not zero, one for unbalanced bookings and one for misfiled bookings (naming the first),
// and answers the outcome. A failing statement ends the check with its
// error; the later steps do not run.
core::Result<Outcome> check_company(db::Executor& ex, std::string_view company);

// The stored outcome of the company's own last check; a failed read counts as never checked.
Status read_status(db::Executor& ex, std::string_view company);

// One pass of the background check: every company in turn, a failing one logged and skipped.
void check_all_companies(db::Executor& ex);

}  // namespace korvanta::integrity
