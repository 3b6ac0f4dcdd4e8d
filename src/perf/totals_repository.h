#pragma once
// The booking-line statements of the account totals, each stepped row by row.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "perf/perf.h"

namespace korvanta::perf::storage {

enum class Lines : std::uint8_t { Posted, All };

// A line of one year; amount is COALESCE(base_amount, amount), as stored. The texts are views
// into the statement's current row, valid while the callback runs.
struct AccountLine {
  std::string_view account_id, debit_credit, amount;
};
// A line with the fiscal year of its booking.
struct AccountYearLine {
  std::string_view account_id;
  std::int32_t fiscal_year = 0;
  std::string_view debit_credit, amount;
};
// A line reader's callback answers whether to go on.
template <class T>
using LineHandler = std::function<bool(const T&)>;

// The lines of one year.
core::Status each_line_of_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year, AccountIds ids, Lines lines,
                               const LineHandler<AccountLine>& on_line);
// The lines of several years.
core::Status each_line_of_years(db::Executor& ex, std::string_view company_id,
                                std::span<const std::int32_t> years, AccountIds ids, Lines lines,
                                const LineHandler<AccountYearLine>& on_line);

}  // namespace korvanta::perf::storage
