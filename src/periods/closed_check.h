#pragma once
// Whether a booking may stand under a period: the one rule of every writer that posts, changes,
// releases or removes a booking. A period is shut when its own row is closed or when its year
// is: every period of the year closed, or the year's closing booking standing (a year closed
// before it had periods keeps no closed state in them).

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods::storage {

// Every period of the year closed, or its closing booking standing in the memo journal of the
// settings. A failed read is an error, never "open".
core::Result<bool> year_is_closed(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year);

// Refuses with period_closed when the period is closed or its year is; a period without a row
// in an open year refuses nothing.
core::Status require_open_period(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, std::uint8_t period_number);

}  // namespace korvanta::periods::storage
