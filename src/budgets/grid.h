#pragma once
// The budget grid of a company: one planned amount per fiscal year, ledger account and month.
// Amounts are stored as the client wrote them once they read as decimals; the copy stores the
// scaled amount's own text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budgets/budget_records.h"
#include "budgets/query_records.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::budgets {

// One stored cell.
struct BudgetCell {
  std::string account_id;
  std::int64_t month = 0;
  std::string amount;
  std::optional<std::string> note;
};
struct YearGrid {
  std::int32_t year = 0;
  std::vector<BudgetCell> items;  // by account id (bytes), then month
};

struct CopyOutcome {
  std::int64_t source_count = 0;
  std::int64_t copied = 0;
  core::Decimal multiplier;
};

core::Result<YearGrid> list(db::Executor& ex, std::string_view company, std::int32_t year);
// Errors: Validation "error.invalid_month|month={}", "invalid amount: {}".
core::Status upsert(db::Executor& ex, std::string_view company, const UpsertBody& body);
// All items in one transaction: months outside 1 to 12 are passed over, a blank amount removes
// the cell, an amount that is no decimal undoes the whole batch. Answers the cells saved.
core::Result<std::int64_t> bulk(db::Executor& ex, std::string_view company,
                                const BulkBody& body);
// Deleting a cell that is not there is no error.
core::Status remove(db::Executor& ex, std::string_view company, const BudgetMonthQuery& q);
// One year's cells into another, each amount times the multiplier (default 1) and rounded to
// two decimals when it has more. Without overwrite a cell already in the target stays.
core::Result<CopyOutcome> copy_from(db::Executor& ex, std::string_view company,
                                   const CopyFromBody& body);

}  // namespace korvanta::budgets

namespace korvanta {
template <>
inline constexpr auto db::row_schema<budgets::BudgetCell> =
    db::row(db::req(&budgets::BudgetCell::account_id, "account_id"),
            db::req(&budgets::BudgetCell::month, "month"),
            db::req(&budgets::BudgetCell::amount, "amount"),
            db::opt(&budgets::BudgetCell::note, "note"));
template <>
inline constexpr auto json::schema<budgets::BudgetCell> =
    json::record("BudgetCell", json::req(&budgets::BudgetCell::account_id, "account_id"),
                 json::req(&budgets::BudgetCell::month, "month"),
                 json::req(&budgets::BudgetCell::amount, "amount"),
                 json::opt(&budgets::BudgetCell::note, "note"));
template <>
inline constexpr auto json::schema<budgets::YearGrid> =
    json::record("YearGrid", json::req(&budgets::YearGrid::year, "year"),
                 json::req(&budgets::YearGrid::items, "items"));
}  // namespace korvanta
