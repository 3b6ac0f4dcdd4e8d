#include "templates/recurrence.h"

#include <algorithm>
#include <limits>

namespace korvanta::templates {

core::Date next_run_date(core::Date date, std::string_view interval,
                         std::optional<std::int32_t> recurring_day) {
  // At the very end of the calendar there is no later date; the series then stands still and
  // the run's own cap on bookings ends it.
  if (interval == "weekly") return date.checked_add_days(7).value_or(date);

  const std::int64_t months = interval == "quarterly" ? 3 : interval == "yearly" ? 12 : 1;
  const std::int64_t index = std::int64_t{date.year()} * 12 + (date.month() - 1) + months;
  const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);  // floor, for BC years
  const unsigned month = static_cast<unsigned>(index - year * 12) + 1;
  const std::int32_t wanted =
      std::clamp<std::int32_t>(recurring_day.value_or(static_cast<std::int32_t>(date.day())), 1, 31);
  if (year >= std::numeric_limits<std::int32_t>::min() &&
      year <= std::numeric_limits<std::int32_t>::max()) {
    for (std::int32_t day = wanted; day >= 1; --day)
      if (auto d = core::Date::from_ymd(static_cast<std::int32_t>(year), month,
                                         static_cast<unsigned>(day)))
        return *d;
  }
  return date.checked_add_days(30).value_or(date);
}

}  // namespace korvanta::templates
