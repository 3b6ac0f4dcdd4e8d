#pragma once
// Generation of the twelve monthly periods of a fiscal year.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods {

// The first calendar month of a fiscal year from the text of the setting
// fiscal_year_start_month: an unsigned decimal number (optionally led by '+'), clamped to
// 1..12; any other text gives 1.
unsigned start_month_from_setting(std::string_view text);

}  // namespace korvanta::periods

namespace korvanta::periods::storage {

// Creates the periods 1..12 of the fiscal year, starting in the company's start month; periods
// that exist already are left as they are, so running it again changes nothing. The missing
// ones are written in one transaction: all of them, or none when one fails.
// Inside a caller's transaction the periods are written in that transaction.
core::Status ensure_fiscal_periods(db::Executor& ex, std::string_view company_id,
                                   std::int32_t fiscal_year);

}  // namespace korvanta::periods::storage
