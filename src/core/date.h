#pragma once
// Calendar dates ("%Y-%m-%d") and points in time. Instants are system_clock time points (UTC)
// counted in 128-bit nanoseconds; local time follows the process time zone (TZ).

#include <atomic>
#include <chrono>
#include <compare>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <expected>

namespace korvanta::core {

// Stored times reach from year 0000 to 9999; 64-bit nanoseconds (the system clock's own
// time point) hold only 1677 to 2262 and wrap silently beyond. 128 bits hold every year a
// Date can name, so instants compare and subtract correctly over the whole calendar.
__extension__ using InstantRep = __int128;
using InstantTicks = std::chrono::duration<InstantRep, std::nano>;
using Instant = std::chrono::time_point<std::chrono::system_clock, InstantTicks>;

class Date {
 public:
  constexpr Date() = default;  // 1970-01-01
  // nullopt when the combination does not exist (2023-02-29, month 13, day 0).
  static std::optional<Date> from_ymd(std::int32_t year, unsigned month, unsigned day);
  static Date from_days(std::int64_t days_since_epoch);  // throws std::out_of_range
  static std::optional<Date> checked_from_days(std::int64_t days_since_epoch);

  // Reads "%Y-%m-%d" (the year may carry a sign and more than four digits, month and day one or
  // two digits, white space allowed before each number). Faults: "input is out of range",
  // "input contains invalid characters", "premature end of input", "trailing input".
  static std::expected<Date, std::string> parse(std::string_view text);

  // "%Y-%m-%d", the year zero-padded to four digits; years outside 0..9999 carry their sign
  // ("+10000-01-01", "-0001-01-01").
  std::string to_string() const;

  std::int32_t year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned day() const { return day_; }
  std::int64_t days_since_epoch() const;
  unsigned weekday() const;          // 1 = Monday ... 7 = Sunday (ISO)
  unsigned day_of_year() const;      // 1-based
  unsigned iso_week() const;

  // The supported years are -262143 to 262142. The plain forms throw std::out_of_range when
  // the result falls outside them; the checked forms answer nullopt.
  Date add_days(std::int64_t n) const;
  std::optional<Date> checked_add_days(std::int64_t n) const;
  // Adds months, clamping the day to the last day of the resulting month (Jan 31 + 1 = Feb 28).
  Date add_months(std::int32_t n) const;
  std::optional<Date> checked_add_months(std::int64_t n) const;
  Date add_years(std::int32_t n) const;
  Date first_of_month() const { return Date(year_, month_, 1); }
  Date last_of_month() const;
  static bool is_leap_year(std::int32_t year);
  static unsigned days_in_month(std::int32_t year, unsigned month);

  friend auto operator<=>(const Date&, const Date&) = default;
  friend bool operator==(const Date&, const Date&) = default;

 private:
  constexpr Date(std::int32_t y, unsigned m, unsigned d)
      : year_(y), month_(static_cast<std::uint8_t>(m)), day_(static_cast<std::uint8_t>(d)) {}
  std::int32_t year_ = 1970;
  std::uint8_t month_ = 1, day_ = 1;
};

// A wall-clock date and time without zone (what "%Y-%m-%d %H:%M:%S" stores).
struct DateTime {
  Date date;
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;

  // "%Y-%m-%d %H:%M:%S" (also accepts a 'T' separator and a fraction).
  static std::expected<DateTime, std::string> parse(std::string_view text);
  std::string to_string() const;  // "%Y-%m-%d %H:%M:%S", no fraction
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

DateTime to_utc(Instant t);  // throws std::out_of_range past the years of Date
// None where the instant lies outside the years of Date: the form for instants from outside.
std::optional<DateTime> checked_to_utc(Instant t);
DateTime to_local(Instant t);          // process time zone
Instant from_utc(const DateTime& dt);
Instant from_local(const DateTime& dt);

// RFC 3339 in UTC as sessions are stored: "2024-03-31T12:00:05+00:00", with a fraction only
// when it is not zero, in 3, 6 or 9 digits, the fewest that hold it exactly (".500",
// ".123456", ".123456789").
std::string rfc3339_utc(Instant t);
// The same form in the process time zone, with the local offset ("+01:00").
std::string rfc3339_local(Instant t);
// The UTC form of an instant from outside (a provider's count of seconds): none where its year
// lies outside 0000 to 9999, which RFC 3339 cannot write nor this system read back.
std::optional<std::string> checked_rfc3339_utc(Instant t);
std::optional<std::string> checked_rfc3339_utc_seconds(std::int64_t seconds_since_epoch);
// Reads RFC 3339 with any offset ('Z' included) into an instant.
std::expected<Instant, std::string> parse_rfc3339(std::string_view text);
// "%Y-%m-%d %H:%M:%S" of the instant in UTC, as SQLite's datetime('now') writes it.
std::string sql_datetime_utc(Instant t);
// Formats an instant in local time with a strftime pattern ("%Y-%m-%d_%H-%M-%S").
std::string format_local(Instant t, const char* strftime_pattern);
std::string format_utc(Instant t, const char* strftime_pattern);
// "januari" .. "december"; "?" for any other number.
std::string_view dutch_month_name(unsigned month);
// "30 juni": the day without a leading zero and the Dutch month name.
std::string dutch_day_month(const Date& d);

// The one clock of the system. Production reads the system clock; tests install a fixed or
// stepping clock with set_clock (before threads that read it start).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

const Clock& clock();
Instant now();                 // clock().now()
Date today_local();            // today in the process time zone
Date today_utc();
void set_clock(const Clock* c);  // nullptr restores the system clock

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Instant t) : t_(t) {}
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return t_;
  }
  // Safe while other threads read the clock (an in-process server under test).
  void set(Instant t) {
    std::lock_guard lock(mutex_);
    t_ = t;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    t_ += d;
  }

 private:
  // A 16-byte instant has no lock-free atomic on every target.
  mutable std::mutex mutex_;
  Instant t_;
};

}  // namespace korvanta::core
