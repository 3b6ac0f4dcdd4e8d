#pragma once
// The booking-line statements of the account totals, each stepped row by row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "perf/perf.h"

namespace korvanta::perf::storage {

enum class Lines : std::uint8_t { Posted, All };

// The lines of one year, columns (account_id, debit_credit, amt).
core::Status each_line_of_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year, AccountIds ids, Lines lines,
                               const db::RowHandler& on_row);
// The lines of several years, columns (account_id, fiscal_year, debit_credit, amt).
core::Status each_line_of_years(db::Executor& ex, std::string_view company_id,
                                std::span<const std::int32_t> years, AccountIds ids, Lines lines,
                                const db::RowHandler& on_row);

}  // namespace korvanta::perf::storage
