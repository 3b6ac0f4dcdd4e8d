#pragma once
// What the small-business scheme stores and reads: its settings rows and the revenue lines.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::vat::storage {

// Insert-or-replace of the company's row for the key, keeping that row's description (the
// empty text for a new row or a NULL description).
core::Status write_kor_setting(db::Executor& ex, std::string_view company_id,
                              std::string_view key, std::string_view value);

// The three settings of an enable in one write transaction: all of them or none.
core::Status write_kor_enable(db::Executor& ex, std::string_view company_id,
                              std::string_view start_date, std::string_view threshold);

// kor_enabled "false" and the scheme's last day in one write transaction.
core::Status write_kor_disable(db::Executor& ex, std::string_view company_id,
                               std::string_view end_date);

// Hands (side, amount) of every posted line of the year on a ledger account of the company
// whose id begins with "8" to `on_line`, as the statement steps: the lines of the bookings
// dated in calendar year `year`, or (`by_date` false) of those filed in fiscal year `year`.
core::Status each_revenue_line(
    db::Executor& ex, std::string_view company_id, std::int32_t year, bool by_date,
    const std::function<bool(std::string_view side, std::string_view amount)>& on_line);

}  // namespace korvanta::vat::storage
