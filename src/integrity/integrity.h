#pragma once
// The ledger integrity check: do the debit and credit sides of all booking lines of a company
// add up to the same total? The outcome of the last check is kept in two settings of the
// company. The check only observes: it changes no booking and blocks nothing.

#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::integrity {

// The outcome of the last check as the status route answers it.
struct Status {
  std::string company_id;
  std::string last_check;  // empty when the company was never checked
  std::string off_amount;  // as stored; "0" when the company was never checked
  bool balanced = true;
};

// Sums every line of the company (debit minus credit, exact), stores the time and the
// difference in the company's settings, logs a warning when the difference is not zero and
// answers it. A failing statement ends the check with its error; the later steps do not run.
core::Result<core::Decimal> check_company(db::Executor& ex, std::string_view company);

// The stored outcome of the company's own last check; a failed read counts as never checked.
Status read_status(db::Executor& ex, std::string_view company);

// One pass of the background check: every company in turn, a failing one logged and skipped.
void check_all_companies(db::Executor& ex);

}  // namespace korvanta::integrity
