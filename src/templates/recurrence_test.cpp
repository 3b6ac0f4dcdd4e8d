// The due-date steps of recurring templates, one table of dates across month ends, leap years
// and the interval texts.

#include "templates/recurrence.h"

#include <gtest/gtest.h>

namespace korvanta::templates {
namespace {

core::Date d(const char* text) { return *core::Date::parse(text); }

TEST(NextRunDate, StepsAsTheIntervalAndDaySay) {
  struct Case {
    const char* from;
    const char* interval;
    std::optional<std::int32_t> day;
    const char* next;
  };
  const Case cases[] = {
      // Day 31 is held back to the month's last day, and comes back in a long month.
      {"2025-01-31", "monthly", 31, "2025-02-28"},
      {"2025-02-28", "monthly", 31, "2025-03-31"},
      {"2025-03-31", "monthly", 31, "2025-04-30"},
      // Without a day the day of the stepped date is kept, so it stays at 28 after February.
      {"2025-01-31", "monthly", std::nullopt, "2025-02-28"},
      {"2025-02-28", "monthly", std::nullopt, "2025-03-28"},
      {"2024-01-31", "monthly", std::nullopt, "2024-02-29"},
      // Days below 1 become 1, above 31 become 31.
      {"2025-01-15", "monthly", 0, "2025-02-01"},
      {"2025-01-15", "monthly", -5, "2025-02-01"},
      {"2025-01-15", "monthly", 40, "2025-02-28"},
      {"2025-12-15", "monthly", 1, "2026-01-01"},
      // Weekly ignores the day.
      {"2025-01-31", "weekly", 1, "2025-02-07"},
      {"2024-12-28", "weekly", std::nullopt, "2025-01-04"},
      {"2025-11-30", "quarterly", 30, "2026-02-28"},
      {"2025-10-15", "quarterly", 15, "2026-01-15"},
      {"2024-02-29", "yearly", std::nullopt, "2025-02-28"},
      {"2023-02-28", "yearly", 29, "2024-02-29"},
      // Any other text, also one differing only in case, steps a month.
      {"2025-03-10", "Monthly", std::nullopt, "2025-04-10"},
      {"2025-03-10", "WEEKLY", std::nullopt, "2025-04-10"},
      {"2025-03-10", "", 5, "2025-04-05"},
      {"0000-12-01", "monthly", 1, "0001-01-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_run_date(d(c.from), c.interval, c.day).to_string(), c.next)
        << c.from << " " << c.interval << " " << c.day.value_or(-99);
}

TEST(NextRunDate, BeyondTheCalendarAddsThirtyDays) {
  const auto last_month = *core::Date::from_ymd(262142, 12, 1);
  EXPECT_EQ(next_run_date(last_month, "monthly", 1), last_month.add_days(30));
}

}  // namespace
}  // namespace korvanta::templates
