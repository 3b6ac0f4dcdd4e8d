#pragma once
// The due dates of a recurring template. The recurring run books a template for every due date
// up to today; the liquidity forecast projects the same series into the future.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date.h"

namespace korvanta::templates {

// The due date after `date`. "weekly" adds 7 days; "quarterly" 3 months, "yearly" 12, any other
// text (compared exactly; callers pass "monthly" for a NULL interval) one month. The day in the
// target month is `recurring_day` (none: the day of `date`), held to 1..31 and then lowered
// until it exists in that month (31 in April gives the 30th). A target month outside the
// calendar's range gives `date` plus 30 days.
core::Date next_run_date(core::Date date, std::string_view interval,
                         std::optional<std::int32_t> recurring_day);

}  // namespace korvanta::templates
