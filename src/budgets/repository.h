#pragma once
// The budgets table and what the variance reads of the books.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "budgets/grid.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::budgets::storage {

// The year's cells by account id, then month; every cell when `ordered` is false, in the
// table's order.
core::Result<std::vector<BudgetCell>> year_cells(db::Executor& ex, std::string_view company,
                                                 std::int32_t year, bool ordered = true);
// Stores one cell, replacing the amount and note of a stored one.
core::Status save_cell(db::Executor& ex, std::string_view company, std::int32_t year,
                       std::string_view account_id, std::int64_t month, std::string_view amount,
                       const std::optional<std::string>& note);
core::Status delete_cell(db::Executor& ex, std::string_view company, std::int32_t year,
                         std::string_view account_id, std::int64_t month);
core::Status delete_year(db::Executor& ex, std::string_view company, std::int32_t year);
// A copied cell: replacing a stored one, or passed over when one is stored. Answers the rows
// changed.
core::Result<std::int64_t> copy_cell(db::Executor& ex, bool replace, std::string_view company,
                                     std::int32_t year, const BudgetCell& cell,
                                     std::string_view amount);

// Each budget row of the year (of one account when given): account, month, amount as stored.
core::Status each_budget(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::optional<std::string>& account,
    const std::function<void(std::string_view, std::int64_t, std::string_view)>& on_row);
// Each posted line of periods 1 to 12 on a ledger account (one account when given): account,
// period, side, the base amount (else the amount) as stored. `on_line` answering false stops.
core::Status each_posted_line(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::optional<std::string>& account,
    const std::function<bool(std::string_view, std::int64_t, std::string_view, std::string_view)>&
        on_line);
// Ledger account id to description.
core::Result<std::unordered_map<std::string, std::string>> account_descriptions(
    db::Executor& ex, std::string_view company);

}  // namespace korvanta::budgets::storage
