/*
 * Checks parsing, calendar arithmetic, RFC 3339 text, local time and the replaceable clock, mostly
 * through tables of input and expected output. The utc() helper builds the instants that many
 * tests compare with. Two pieces of process-wide state are touched: the TZ variable, which the
 * LocalTime fixture saves and puts back, and the installed clock, which its test resets before the
 * local clock object dies.
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace korvanta::core {
namespace {

using namespace std::chrono_literals;

// The date must exist, because the optional is dereferenced unchecked, and frac must be a
// non-negative part of one second, as it goes straight into the nanosecond field.
Instant utc(int y, unsigned m, unsigned d, int hh, int mm, int ss,
            std::chrono::nanoseconds frac = 0ns) {
  return from_utc(DateTime{*Date::from_ymd(y, m, d), static_cast<std::uint8_t>(hh),
                           static_cast<std::uint8_t>(mm), static_cast<std::uint8_t>(ss),
                           static_cast<std::uint32_t>(frac.count())});
}

TEST(DateParse, AcceptsCalendarDates) {
  // Besides plain dates, the table covers one-digit fields, blanks before numbers, and signs. The
  // output is canonical, so "+2024" loses its sign while "+12345" keeps it.
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"2024-03-31", "2024-03-31"},   {"2024-3-5", "2024-03-05"},
      {"2024-02-29", "2024-02-29"},   {"2000-02-29", "2000-02-29"},
      {" 2024- 1-07", "2024-01-07"},  {"+2024-01-01", "2024-01-01"},
      {"-0001-12-31", "-0001-12-31"}, {"+12345-06-30", "+12345-06-30"},
      {"0000-01-01", "0000-01-01"},
  };
  for (const auto& c : cases) {
    auto d = Date::parse(c.text);
    // An ASSERT leaves the test on failure, so the dereference below is valid. The streamed
    // d.error() is evaluated just in the failing case, when an error exists.
    ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error();
    EXPECT_EQ(d->to_string(), c.canonical) << c.text;
  }
}

TEST(DateParse, FaultsNameTheReason) {
  // Range faults arise at different stages: month 13 fails in the field, 30 February in the
  // calendar check, year 300000 at the supported years, and the twenty-digit year on 64-bit
  // overflow while its digits are read.
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"2024-02-30", "input is out of range"},
      {"2023-02-29", "input is out of range"},
      {"1900-02-29", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"2024-00-10", "input is out of range"},
      {"2024-04-31", "input is out of range"},
      {"2024-01-00", "input is out of range"},
      {"+300000-01-01", "input is out of range"},
      {"+99999999999999999999-01-01", "input is out of range"},
      {"", "premature end of input"},
      {"2024-3", "premature end of input"},
      {"2024-03-", "premature end of input"},
      {"-", "premature end of input"},
      {"2024/03/31", "input contains invalid characters"},
      {"abcd-01-01", "input contains invalid characters"},
      {"20240331", "input contains invalid characters"},
      {"12345-01-01", "input contains invalid characters"},
      {"2024-xx-01", "input contains invalid characters"},
      // A day-first date reads as year 31, month 3, day 20 and leaves "24" over.
      {"31-03-2024", "trailing input"},
      {"2024-03-31T00:00", "trailing input"},
      {"2024-03-311", "trailing input"},
      {"2024-03-31 ", "trailing input"},
      // Text after the day is reported before an impossible day.
      {"2024-02-30x", "trailing input"},
  };
  for (const auto& c : cases) {
    auto d = Date::parse(c.text);
    // Here the roles are reversed: d->to_string() is evaluated when parsing wrongly succeeded, so
    // a value is present.
    ASSERT_FALSE(d.has_value()) << c.text << " parsed as " << d->to_string();
    EXPECT_EQ(d.error(), c.reason) << c.text;
  }
}

TEST(DateCalendar, AgreesWithTheStandardCalendarOverCenturies) {
  namespace ch = std::chrono;
  // The span covers two full 400-year cycles, with leap centuries such as 1600 and 2000, common
  // ones such as 1700 and 1900, and many negative day counts before 1970.
  const auto first = ch::sys_days{ch::year{1592} / 1 / 1};
  const auto last = ch::sys_days{ch::year{2412} / 12 / 31};
  for (auto day = first; day <= last; day += ch::days{1}) {
    const ch::year_month_day ymd{day};
    const std::int64_t n = day.time_since_epoch().count();
    // Each day is converted to a Date and back to its count, so both directions are held against
    // std::chrono as well as each other.
    const Date d = Date::from_days(n);
    // ASSERT stops at the first wrong day; EXPECT could print a failure for each of some 300,000
    // days.
    ASSERT_EQ(d.year(), static_cast<int>(ymd.year()));
    ASSERT_EQ(d.month(), static_cast<unsigned>(ymd.month()));
    ASSERT_EQ(d.day(), static_cast<unsigned>(ymd.day()));
    ASSERT_EQ(d.days_since_epoch(), n);
    ASSERT_EQ(d.weekday(), ch::weekday{day}.iso_encoding());
    ASSERT_EQ(d.last_of_month().day(),
              static_cast<unsigned>((ymd.year() / ymd.month() / ch::last).day()));
  }
}

TEST(DateCalendar, WeeksAndDaysOfYear) {
  // The dates sit around New Year, where the ISO year and the calendar year part. For Monday
  // 2024-12-30 the Thursday is 2025-01-02, one day after 1 January, so the week is 1 / 7 + 1 = 1.
  struct Case {
    const char* date;
    unsigned iso_week, day_of_year;
  } cases[] = {
      {"2021-01-03", 53, 3},   // belongs to the last week of 2020
      {"2024-12-30", 1, 365},  // belongs to the first week of 2025
      {"2026-01-01", 1, 1},    {"2024-12-31", 1, 366}, {"2020-12-31", 53, 366},
      {"2023-06-15", 24, 166},
  };
  for (const auto& c : cases) {
    const Date d = *Date::parse(c.date);
    EXPECT_EQ(d.iso_week(), c.iso_week) << c.date;
    EXPECT_EQ(d.day_of_year(), c.day_of_year) << c.date;
  }
}

TEST(DateArithmetic, MonthEndsAndLeapYears) {
  // Covers clamping to shorter months, steps over a year's end and a step below year 0. For
  // 2024-01-15 minus 13 months the index is 24288 - 13 = 24275, which is year 2022 with remainder
  // 11: December.
  struct Case {
    const char* from;
    std::int32_t months;
    const char* to;
  } cases[] = {
      {"2024-01-31", 1, "2024-02-29"},  {"2023-01-31", 1, "2023-02-28"},
      {"2024-03-31", -1, "2024-02-29"}, {"2024-02-29", 12, "2025-02-28"},
      {"2024-02-29", 48, "2028-02-29"}, {"2024-01-15", -13, "2022-12-15"},
      {"2024-12-31", 1, "2025-01-31"},  {"2024-10-31", 1, "2024-11-30"},
      {"0000-01-31", -1, "-0001-12-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date::parse(c.from)->add_months(c.months).to_string(), c.to)
        << c.from << " + " << c.months;
  }
  // Years go through the month path, so 29 February is clamped in a common year.
  EXPECT_EQ(Date::parse("2024-02-29")->add_years(-1).to_string(), "2023-02-28");
  EXPECT_EQ(Date::parse("2023-12-31")->add_days(1).to_string(), "2024-01-01");
  EXPECT_EQ(Date::parse("2024-03-01")->add_days(-1).to_string(), "2024-02-29");
  // 366 days, because 2024 is a leap year; 365 would stop at 31 December.
  EXPECT_EQ(Date::parse("2024-01-01")->add_days(366).to_string(), "2025-01-01");
}

TEST(DateArithmetic, LeavingTheCalendarIsReported) {
  // The last and first supported days, so a single step in the wrong direction must fail.
  const Date last = *Date::from_ymd(262142, 12, 31);
  const Date first = *Date::from_ymd(-262143, 1, 1);
  EXPECT_FALSE(last.checked_add_days(1).has_value());
  EXPECT_FALSE(first.checked_add_days(-1).has_value());
  EXPECT_FALSE(last.checked_add_months(1).has_value());
  // The extreme value checks the overflow guard: adding INT64_MIN to an already negative month
  // index would overflow before any year could be compared.
  EXPECT_FALSE(first.checked_add_months(INT64_MIN).has_value());
  EXPECT_EQ(last.checked_add_days(-1)->to_string(), "+262142-12-30");
  // The plain form throws where the checked form above answers nullopt.
  EXPECT_THROW((void)last.add_days(1), std::out_of_range);
  EXPECT_FALSE(Date::from_ymd(262143, 1, 1).has_value());
  EXPECT_FALSE(Date::from_ymd(2024, 2, 30).has_value());
}

// Instants from outside (a provider's count of seconds) come back as none past the calendar,
// at the very ends of 64 bits included, and RFC 3339 is written only for the years 0000 to 9999.
TEST(Rfc3339, InstantsFromOutsideBeyondTheYearsAreNone) {
  struct Case {
    std::int64_t seconds;
    std::optional<std::string> text;
  };
  // Two limits are tested. 253402300800 is the first second of year 10000: Date can hold it, but
  // the four-digit year test refuses it. -8400000000000 lies about 266,000 years before 1970 and
  // already fails in checked_to_utc.
  for (const Case& c : std::vector<Case>{
           {0, "1970-01-01T00:00:00+00:00"},
           {253402300799, "9999-12-31T23:59:59+00:00"},
           {-62167219200, "0000-01-01T00:00:00+00:00"},
           {253402300800, std::nullopt},
           {-62167219201, std::nullopt},
           {99999999999999, std::nullopt},
           {-8400000000000, std::nullopt},
           {INT64_MAX, std::nullopt},
           {INT64_MIN, std::nullopt}}) {
    EXPECT_EQ(checked_rfc3339_utc_seconds(c.seconds), c.text) << c.seconds;
  }
  // Multiplied in 128 bits, as 64 would overflow. The same instant must give none in the checked
  // form and an exception in the plain one.
  const Instant far(InstantTicks(InstantRep{INT64_MIN} * 1'000'000'000));
  EXPECT_FALSE(checked_to_utc(far).has_value());
  EXPECT_THROW((void)to_utc(far), std::out_of_range);
  // 99999999999 seconds exceed what 64-bit nanoseconds can count, yet the year is well inside the
  // calendar.
  EXPECT_EQ(checked_to_utc(Instant(std::chrono::seconds(99999999999)))->date.to_string(),
            "5138-11-16");
}

TEST(DateTimeParse, ReadsStoredTimestamps) {
  auto a = DateTime::parse("2024-03-31 12:00:05");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->to_string(), "2024-03-31 12:00:05");
  // A 'T' separator and a short fraction: .25 is scaled to nine digits, and to_string() then
  // leaves it out.
  auto b = DateTime::parse("2024-03-31T07:08:09.25");
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->hour, 7);
  EXPECT_EQ(b->nanosecond, 250'000'000u);
  EXPECT_EQ(b->to_string(), "2024-03-31 07:08:09");

  // 30 February carries a valid time, so it passes the scanner and fails at the final date check.
  // The "Z" is trailing input because this form has no zone.
  struct Case {
    const char* text;
    const char* reason;
  } faults[] = {
      {"2024-03-31 24:00:00", "input is out of range"},
      {"2024-03-31 12:60:00", "input is out of range"},
      {"2024-02-30 12:00:00", "input is out of range"},
      {"2024-03-31 12:00", "premature end of input"},
      {"2024-03-31 12:00:05.", "premature end of input"},
      {"2024-03-31 12:00:05Z", "trailing input"},
      {"2024-03-31 12-00-05", "input contains invalid characters"},
  };
  for (const auto& c : faults) {
    auto r = DateTime::parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

TEST(Rfc3339, WritesTheFewestWholeFractionGroups) {
  // Fractions grow in groups of three: 120 ms keeps its last zero as ".120", while a single
  // nanosecond needs nine digits.
  struct Case {
    std::chrono::nanoseconds frac;
    const char* text;
  } cases[] = {
      {0ns, "2024-03-31T12:00:05+00:00"},
      {500ms, "2024-03-31T12:00:05.500+00:00"},
      {120ms, "2024-03-31T12:00:05.120+00:00"},
      {123456us, "2024-03-31T12:00:05.123456+00:00"},
      {120512us, "2024-03-31T12:00:05.120512+00:00"},
      {1ns, "2024-03-31T12:00:05.000000001+00:00"},
      {999999999ns, "2024-03-31T12:00:05.999999999+00:00"},
  };
  for (const auto& c : cases) {
    const Instant t = utc(2024, 3, 31, 12, 0, 5, c.frac);
    EXPECT_EQ(rfc3339_utc(t), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error();
    // Reading the text back must give the identical instant, so no digit is lost either way.
    EXPECT_EQ(*back, t) << c.text;
  }
  // Before 1970 the fraction still counts forward from the whole second.
  EXPECT_EQ(rfc3339_utc(Instant{} - 500ms), "1969-12-31T23:59:59.500+00:00");
  // The SQL form has no fraction, so the 5 ms disappear.
  EXPECT_EQ(sql_datetime_utc(utc(2024, 3, 31, 12, 0, 5, 5ms)), "2024-03-31 12:00:05");
}

TEST(Rfc3339, ReadsAnyOffset) {
  const Instant t = utc(2024, 3, 31, 12, 0, 5);
  // Four spellings of one instant. 14:00:05+02:00 loses two hours, 09:30:05-02:30 gains two and a
  // half; a small 't' and a blank also serve as separators.
  for (const char* text : {"2024-03-31T12:00:05Z", "2024-03-31T14:00:05+02:00",
                           "2024-03-31t09:30:05-02:30", "2024-03-31 12:00:05+00:00"}) {
    auto r = parse_rfc3339(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(*r, t) << text;
  }
  // Stricter than DateTime::parse: the zone is required, its colon too, and the month needs two
  // digits.
  struct Case {
    const char* text;
    const char* reason;
  } faults[] = {
      {"2024-03-31", "premature end of input"},
      {"2024-03-31T12:00:05", "premature end of input"},
      {"2024-03-31T12:00:05+0200", "input contains invalid characters"},
      {"2024-3-31T12:00:05Z", "input contains invalid characters"},
      {"2024-02-30T12:00:05Z", "input is out of range"},
      {"2024-03-31T12:00:05Zx", "trailing input"},
  };
  for (const auto& c : faults) {
    auto r = parse_rfc3339(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

TEST(Rfc3339, EveryYearReadRoundTripsAndComparesInOrder) {
  // In ascending order; the 64-bit nanoseconds of the system clock wrap outside 1677-2262.
  struct Case {
    // The 1677 and 2262 rows lie one nanosecond outside what a signed 64-bit count from 1970 can
    // hold, so a narrower type would wrap there.
    const char* text;
    const char* utc;
  } cases[] = {
      {"0000-01-01T00:30:00+01:00", "-0001-12-31T23:30:00+00:00"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
      {"1500-06-01T00:00:00+00:00", "1500-06-01T00:00:00+00:00"},
      {"1600-01-01T00:00:00.5+01:00", "1599-12-31T23:00:00.500+00:00"},
      {"1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145224191+00:00"},
      {"2025-03-01T12:00:00Z", "2025-03-01T12:00:00+00:00"},
      {"2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:16.854775808+00:00"},
      {"3000-01-01T00:00:00Z", "3000-01-01T00:00:00+00:00"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
  };
  std::optional<Instant> previous;
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error();
    EXPECT_EQ(rfc3339_utc(*t), c.utc) << c.text;
    if (c.utc[0] != '-') {  // a year before 0000 is written but not read back
      EXPECT_EQ(parse_rfc3339(c.utc), t) << c.text;
    }
    // Strictly ascending rows make a wrapped value visible as a break in the order. The first row
    // has nothing before it to compare with.
    if (previous) {
      EXPECT_LT(*previous, *t) << c.text;
    }
    previous = *t;
  }
  const Instant far = *parse_rfc3339("3000-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(far + std::chrono::hours(24)), "3000-01-02T00:00:00+00:00");
  // One nanosecond before midnight must fall in the previous second, day and year.
  EXPECT_EQ(to_utc(far - std::chrono::nanoseconds(1)).to_string(), "2999-12-31 23:59:59");
}

// Pins the process time zone for each test and restores it afterwards. The environment is shared
// by the whole process, so these tests must not run beside threads that read local time.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since the pointer from getenv may no longer be valid after setenv. An
    // unset TZ leaves saved_ empty, which differs from a TZ set to an empty string.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // Central European time written as a rule, so no zone database is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // localtime_r need not reread TZ by itself, so the change is applied here.
    tzset();
  }
  void TearDown() override {
    // Restores the exact former state: the old value if there was one, otherwise no variable at
    // all.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, FollowsTheZoneRulesBothWays) {
  // Winter, summer and the moment of change itself: at 01:00 UTC on 31 March 2024 the clock jumps
  // from 02:00 to 03:00, so the local time reads 03:00 with offset +02:00.
  struct Case {
    Instant t;
    const char* local;
    const char* rfc3339;
  } cases[] = {
      {utc(2024, 1, 15, 23, 30, 0), "2024-01-16 00:30:00", "2024-01-16T00:30:00+01:00"},
      {utc(2024, 7, 1, 10, 0, 0, 250ms), "2024-07-01 12:00:00", "2024-07-01T12:00:00.250+02:00"},
      {utc(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00", "2024-03-31T03:00:00+02:00"},
  };
  for (const auto& c : cases) {
    const DateTime local = to_local(c.t);
    EXPECT_EQ(local.to_string(), c.local);
    // The way back works because none of these local times lies in the repeated hour at the end of
    // summer time, where one wall-clock time names two instants.
    EXPECT_EQ(from_local(local), c.t) << c.local;
    EXPECT_EQ(rfc3339_local(c.t), c.rfc3339);
  }
  const Instant t = utc(2024, 7, 1, 10, 0, 0);
  EXPECT_EQ(format_local(t, "%Y-%m-%d_%H-%M-%S"), "2024-07-01_12-00-00");
  // The %a depends on the weekday worked out by to_tm, not by the C library.
  EXPECT_EQ(format_utc(t, "%Y-%m-%d_%H-%M-%S %a"), "2024-07-01_10-00-00 Mon");
}

TEST(Clock, InstalledClockIsWhatEveryoneReads) {
  FixedClock fixed(utc(2024, 12, 31, 23, 59, 59));
  // Installs a pointer to a local object, so it must be replaced before this test returns. The
  // checks up to that point are EXPECTs, which do not leave the test early.
  set_clock(&fixed);
  EXPECT_EQ(now(), utc(2024, 12, 31, 23, 59, 59));
  EXPECT_EQ(today_utc().to_string(), "2024-12-31");
  // One second carries the date over the year's end, which shows that each call reads the clock
  // anew.
  fixed.advance(1s);
  EXPECT_EQ(today_utc().to_string(), "2025-01-01");
  set_clock(nullptr);
  // Holds while the machine's own clock is past 1 January 2025.
  EXPECT_GT(now(), utc(2025, 1, 1, 0, 0, 0));
  EXPECT_NE(&clock(), &fixed);
}

}  // namespace
}  // namespace korvanta::core
