/*
 * Turns text, civil dates and instants into one another, with the day count from 1970-01-01 as the
 * common ground. Parsing runs through a Scanner that moves a position over the text and answers
 * fixed reason strings; the numbers it yields pass a calendar check before a Date is built.
 * Instants are split into days, seconds and nanoseconds by floor division in 128 bits. Throwing
 * forms wrap checked ones that answer nullopt. Local time depends on the process time zone, and
 * the current time on one shared clock pointer that set_clock swaps.
 */
#include "core/date.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

namespace korvanta::core {

namespace {

// The supported calendar: wide enough for any date a user may type, narrow enough that day
// counts and year arithmetic never overflow.
constexpr std::int32_t kMinYear = -262143;
constexpr std::int32_t kMaxYear = 262142;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end, where it shifts no other month.
  y -= m <= 2;
  // Eras are blocks of 400 years, rounded down. Division truncates toward zero, so negative years
  // are shifted first: -1 gives (-1 - 399) / 400 = -1, and yoe becomes 399 instead of a negative
  // number forced into unsigned.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. March is month 0 and gives (0 + 2) / 5 = 0, April (153 + 2) / 5 = 31, May
  // (306 + 2) / 5 = 61: the days that passed before each month.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 2024-03-01 the era is 5, yoe 24 and doe 8766, so 730485 + 8766 - 719468 = 19783.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// The inverse of days_from_civil; the two must change together. 19783 becomes 739251, then era 5,
// doe 8766, yoe 24 and doy 0, which is 1 March 2024. It checks no range, so the caller does where
// it matters.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0, so 10 and 11 are January and February. Those belong to the next
  // civil year, which the return statement adds back.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Because day counts are held within these bounds, checked_from_days can narrow the year to 32
// bits.
const std::int64_t kMinDays = days_from_civil(kMinYear, 1, 1);
const std::int64_t kMaxDays = days_from_civil(kMaxYear, 12, 31);

// The parser's reasons, worded as every caller reports them.
constexpr const char* kOutOfRange = "input is out of range";
// String literals live for the whole program, so bare pointers can travel as errors until the
// public parsers convert them to std::string.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";

// A strict strftime-style reader: numbers of up to the field's width, optional white space
// before a number, literal separators that must match exactly.
class Scanner {
 public:
  // Keeps a view, not a copy: the text must outlive the scanner.
  explicit Scanner(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ >= s_.size(); }
  // Has no bounds check; callers test at_end() first.
  char peek() const { return s_[pos_]; }
  void advance() { ++pos_; }

  void skip_space() {
    while (pos_ < s_.size()) {
      std::int32_t i = static_cast<std::int32_t>(pos_);
      UChar32 c;
      // Decodes one UTF-8 code point and moves i past it. A malformed sequence gives a negative c,
      // and pos_ then stays put, so the next read reports the bad byte.
      U8_NEXT(reinterpret_cast<const std::uint8_t*>(s_.data()), i,
              static_cast<std::int32_t>(s_.size()), c);
      if (c < 0 || !u_isUWhiteSpace(c)) return;
      pos_ = static_cast<std::size_t>(i);
    }
  }

  // Digits, at least `min` and at most `max` of them.
  std::expected<std::int64_t, const char*> number(std::size_t min, std::size_t max) {
    // Length is tested before content, so text shorter than `min` is reported as premature end
    // even when its characters are wrong too.
    if (s_.size() - pos_ < min) return std::unexpected(kTooShort);
    std::int64_t n = 0;
    std::size_t i = 0;
    for (; i < max && pos_ + i < s_.size(); ++i) {
      const char c = s_[pos_ + i];
      if (c < '0' || c > '9') {
        if (i < min) return std::unexpected(kInvalid);
        break;
      }
      // Tests before multiplying, since signed overflow is undefined: n * 10 + digit fits exactly
      // when n is at most (INT64_MAX - digit) / 10.
      if (n > (INT64_MAX - (c - '0')) / 10) return std::unexpected(kOutOfRange);
      n = n * 10 + (c - '0');
    }
    // The position moves on success alone; a failed read leaves it at the start of the number.
    pos_ += i;
    return n;
  }

  // A year: without a sign at most four digits, with a sign as many as given.
  std::expected<std::int64_t, const char*> year() {
    skip_space();
    if (!at_end() && (peek() == '-' || peek() == '+')) {
      const bool negative = peek() == '-';
      advance();
      // A signed year has no digit limit, so number() guards against overflow here and make_date
      // later judges the calendar range. The value read is never negative, so negating it cannot
      // overflow.
      auto v = number(1, SIZE_MAX);
      if (!v) return v;
      return negative ? -*v : *v;
    }
    // Stops after four digits: "12345-01-01" reads 1234, and the separator check then meets '5'
    // and reports invalid characters.
    return number(1, 4);
  }

  std::expected<std::int64_t, const char*> field(std::int64_t lo, std::int64_t hi) {
    skip_space();
    // Takes at most two digits and leaves the rest: "311" reads as 31 with "1" still to come,
    // which the caller reports as trailing input.
    auto v = number(1, 2);
    if (v && (*v < lo || *v > hi)) return std::unexpected(kOutOfRange);
    return v;
  }

  std::expected<void, const char*> literal(char c) {
    if (at_end()) return std::unexpected(kTooShort);
    if (peek() != c) return std::unexpected(kInvalid);
    advance();
    return {};
  }

  // An optional '.' and one or more digits; digits beyond the ninth are read and dropped.
  std::expected<std::uint32_t, const char*> fraction() {
    // A missing fraction is not a fault and counts as zero nanoseconds; a '.' without a digit
    // after it is one.
    if (at_end() || peek() != '.') return 0u;
    advance();
    if (at_end()) return std::unexpected(kTooShort);
    if (peek() < '0' || peek() > '9') return std::unexpected(kInvalid);
    std::uint32_t nanos = 0;
    int digits = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      // Later digits are cut off, not rounded, which also keeps nanos below 1,000,000,000 and
      // within 32 bits.
      if (digits < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(peek() - '0');
        ++digits;
      }
      advance();
    }
    // Scales short fractions to nanoseconds: ".25" stops at 25 after two digits and is multiplied
    // by ten seven times, giving 250,000,000.
    for (; digits < 9; ++digits) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Numbers as read: month and day lie within 1-12 and 1-31, but the day may not exist in that month
// and the year is still unbounded.
struct Ymd {
  std::int64_t y, m, d;
};

// Leaves the scanner just after the day, so each caller decides what may follow. Whether the date
// exists is left to make_date, which lets callers report trailing text first.
std::expected<Ymd, const char*> scan_date(Scanner& sc) {
  auto y = sc.year();
  if (!y) return std::unexpected(y.error());
  if (auto r = sc.literal('-'); !r) return std::unexpected(r.error());
  auto m = sc.field(1, 12);
  if (!m) return std::unexpected(m.error());
  if (auto r = sc.literal('-'); !r) return std::unexpected(r.error());
  auto d = sc.field(1, 31);
  if (!d) return std::unexpected(d.error());
  return Ymd{*y, *m, *d};
}

std::optional<Date> make_date(const Ymd& v) {
  // Must come before the cast to 32 bits: 4294969320 is 2^32 + 2024 and would otherwise turn into
  // the year 2024.
  if (v.y < kMinYear || v.y > kMaxYear) return std::nullopt;
  return Date::from_ymd(static_cast<std::int32_t>(v.y), static_cast<unsigned>(v.m),
                        static_cast<unsigned>(v.d));
}

std::string year_text(std::int32_t y) {
  if (y >= 0 && y <= 9999) return fmt::format("{:04}", y);
  // The width of five includes the sign, so -1 becomes "-0001" and 10000 becomes "+10000".
  return fmt::format("{:+05}", y);
}

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds toward minus infinity where `/` truncates toward zero: -1 / 12 is 0, but the floor is -1.
// Month arithmetic before year 0 depends on this.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

InstantRep floor_div(InstantRep a, InstantRep b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Fraction of a second as RFC 3339 writers put it: none when zero, else 3, 6 or 9 digits, the
// fewest that hold it exactly.
std::string fraction_text(std::uint32_t nanos) {
  if (nanos == 0) return {};
  // 500,000,000 becomes ".500" and 120,512,000 becomes ".120512"; the zero padding keeps leading
  // zeros, so 5,000,000 is ".005" rather than ".5".
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

std::string time_text(const DateTime& dt) {
  return fmt::format("{:02}:{:02}:{:02}", dt.hour, dt.minute, dt.second);
}

// Fills a tm from a calendar date: years from 1900, months and year days from 0, and Sunday as 0
// through 7 % 7. tm_isdst stays 0 here, so callers set the zone fields they need.
std::tm to_tm(const DateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.date.year() - 1900;
  tm.tm_mon = static_cast<int>(dt.date.month()) - 1;
  tm.tm_mday = static_cast<int>(dt.date.day());
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  tm.tm_wday = static_cast<int>(dt.date.weekday() % 7);
  tm.tm_yday = static_cast<int>(dt.date.day_of_year()) - 1;
  return tm;
}

std::string strftime_text(const std::tm& tm, const char* pattern) {
  // strftime returns 0 both for a full buffer and for an empty result, so the empty pattern is
  // answered here instead of growing the buffer in vain.
  if (*pattern == '\0') return {};
  std::string buf(64, '\0');
  for (;;) {
    const std::size_t n = std::strftime(buf.data(), buf.size(), pattern, &tm);
    if (n > 0) {
      buf.resize(n);
      return buf;
    }
    // Sizes run from 64 to 8192 bytes, so a result longer than 8191 characters also comes back
    // empty.
    if (buf.size() > 4096) return {};  // a pattern that formats to nothing at all
    buf.resize(buf.size() * 2);
  }
}

// The whole second an instant falls in, rounded down also before 1970.
std::time_t whole_seconds(Instant t) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

std::int64_t local_offset_seconds(Instant t) {
  const std::time_t secs = whole_seconds(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // Seconds east of UTC at this very instant, summer time included; the same zone can answer
  // differently for another instant.
  return tm.tm_gmtoff;
}

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::system_clock::now(); }
};

const SystemClock kSystemClock;
// The pointer does not own its clock. Storing with release and loading with acquire lets a reader
// see the fully built clock behind it.
std::atomic<const Clock*> g_clock{&kSystemClock};

}  // namespace

// --- Date ---

std::optional<Date> Date::from_ymd(std::int32_t year, unsigned month, unsigned day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  // The private constructor checks nothing, so values must be proven valid before this point.
  return Date(year, month, day);
}

Date Date::from_days(std::int64_t days_since_epoch) {
  auto d = checked_from_days(days_since_epoch);
  if (!d) throw std::out_of_range("date out of range");
  return *d;
}

std::optional<Date> Date::checked_from_days(std::int64_t days_since_epoch) {
  if (days_since_epoch < kMinDays || days_since_epoch > kMaxDays) return std::nullopt;
  const Civil c = civil_from_days(days_since_epoch);
  return Date(static_cast<std::int32_t>(c.y), c.m, c.d);
}

std::expected<Date, std::string> Date::parse(std::string_view text) {
  Scanner sc(text);
  auto ymd = scan_date(sc);
  if (!ymd) return std::unexpected(ymd.error());
  // Trailing text is judged before the calendar, so "2024-02-30x" reports trailing input rather
  // than an impossible day.
  if (!sc.at_end()) return std::unexpected(kTooLong);
  auto d = make_date(*ymd);
  if (!d) return std::unexpected(kOutOfRange);
  return *d;
}

std::string Date::to_string() const {
  return fmt::format("{}-{:02}-{:02}", year_text(year_), month_, day_);
}

std::int64_t Date::days_since_epoch() const { return days_from_civil(year_, month_, day_); }

unsigned Date::weekday() const {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t d = days_since_epoch();
  // d % 7 runs from -6 to 6, and adding 7 keeps it positive for days before 1970. Day 0 gives (0 +
  // 7 + 3) % 7 + 1 = 4, day -1 gives 3, a Wednesday.
  return static_cast<unsigned>(((d % 7) + 7 + 3) % 7) + 1;
}

unsigned Date::day_of_year() const {
  return static_cast<unsigned>(days_since_epoch() - days_from_civil(year_, 1, 1)) + 1;
}

unsigned Date::iso_week() const {
  // The ISO week belongs to the year of its Thursday.
  const std::int64_t thursday = days_since_epoch() - weekday() + 4;
  // The Thursday may fall in another year than the date. For Sunday 2021-01-03 it is 2020-12-31,
  // 365 days after 1 January 2020, so the week is 365 / 7 + 1 = 53. Working on raw day counts also
  // holds at the calendar's ends, where that Thursday can lie outside Date's range.
  const Civil c = civil_from_days(thursday);
  return static_cast<unsigned>((thursday - days_from_civil(c.y, 1, 1)) / 7) + 1;
}

Date Date::add_days(std::int64_t n) const {
  auto d = checked_add_days(n);
  if (!d) throw std::out_of_range("date out of range");
  return *d;
}

std::optional<Date> Date::checked_add_days(std::int64_t n) const {
  const std::int64_t days = days_since_epoch();
  // Compares n with the room left instead of adding first, since days + n could overflow for a
  // huge n.
  if ((n > 0 && n > kMaxDays - days) || (n < 0 && n < kMinDays - days)) return std::nullopt;
  return checked_from_days(days + n);
}

Date Date::add_months(std::int32_t n) const {
  auto d = checked_add_months(n);
  if (!d) throw std::out_of_range("date out of range");
  return *d;
}

std::optional<Date> Date::checked_add_months(std::int64_t n) const {
  // Months are counted from January of year 0, which turns the step into one addition. 0000-01
  // minus one month gives -1; the floor is year -1, and -1 + 12 + 1 is month 12.
  const std::int64_t index = static_cast<std::int64_t>(year_) * 12 + (month_ - 1);
  if (n > 0 ? index > INT64_MAX - n : index < INT64_MIN - n) return std::nullopt;
  const std::int64_t target = index + n;
  const std::int64_t y = floor_div(target, 12);
  // Checked while still 64 bits wide, before the year is narrowed.
  if (y < kMinYear || y > kMaxYear) return std::nullopt;
  const auto m = static_cast<unsigned>(target - y * 12) + 1;
  const auto year = static_cast<std::int32_t>(y);
  const unsigned last = days_in_month(year, m);
  return Date(year, m, day_ < last ? day_ : last);
}

Date Date::add_years(std::int32_t n) const {
  // Widened first, because n * 12 can exceed 32 bits. Going through months also clamps 29 February
  // to the 28th in common years.
  auto d = checked_add_months(std::int64_t{n} * 12);
  if (!d) throw std::out_of_range("date out of range");
  return *d;
}

Date Date::last_of_month() const { return Date(year_, month_, days_in_month(year_, month_)); }

bool Date::is_leap_year(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned Date::days_in_month(std::int32_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Answers 0 for an impossible month, which also keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// --- DateTime ---

std::expected<DateTime, std::string> DateTime::parse(std::string_view text) {
  Scanner sc(text);
  auto ymd = scan_date(sc);
  if (!ymd) return std::unexpected(ymd.error());
  if (!sc.at_end() && (sc.peek() == 'T' || sc.peek() == 't')) {
    sc.advance();
  } else {
    sc.skip_space();
  }
  auto h = sc.field(0, 23);
  if (!h) return std::unexpected(h.error());
  if (auto r = sc.literal(':'); !r) return std::unexpected(r.error());
  auto mi = sc.field(0, 59);
  if (!mi) return std::unexpected(mi.error());
  if (auto r = sc.literal(':'); !r) return std::unexpected(r.error());
  // Seconds stop at 59, so a leap second written as 60 is out of range.
  auto s = sc.field(0, 59);
  if (!s) return std::unexpected(s.error());
  auto nanos = sc.fraction();
  if (!nanos) return std::unexpected(nanos.error());
  if (!sc.at_end()) return std::unexpected(kTooLong);
  // The calendar is checked last, so a fault in the time part is reported before an impossible
  // day.
  auto d = make_date(*ymd);
  if (!d) return std::unexpected(kOutOfRange);
  return DateTime{*d, static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*mi),
                  static_cast<std::uint8_t>(*s), *nanos};
}

std::string DateTime::to_string() const { return date.to_string() + " " + time_text(*this); }

// --- Instants ---

std::optional<DateTime> checked_to_utc(Instant t) {
  // Worked out in 128 bits: an instant made from an outside count of seconds may lie far
  // beyond the calendar, and must come back as none rather than wrap.
  const InstantRep ns = t.time_since_epoch().count();
  // Floor division keeps the remainder at zero or above: -500 ms gives second -1 and 500,000,000
  // nanoseconds, not second 0 with a negative fraction.
  const InstantRep secs = floor_div(ns, InstantRep{kNanosPerSecond});
  const InstantRep days = floor_div(secs, InstantRep{kSecondsPerDay});
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  const auto sod = static_cast<std::int64_t>(secs - days * kSecondsPerDay);
  DateTime dt;
  // Cannot be empty, since the range was tested just above; that test also makes the narrowing to
  // 64 bits lossless.
  dt.date = *Date::checked_from_days(static_cast<std::int64_t>(days));
  dt.hour = static_cast<std::uint8_t>(sod / 3600);
  dt.minute = static_cast<std::uint8_t>(sod / 60 % 60);
  dt.second = static_cast<std::uint8_t>(sod % 60);
  dt.nanosecond = static_cast<std::uint32_t>(ns - secs * kNanosPerSecond);
  return dt;
}

DateTime to_utc(Instant t) {
  auto dt = checked_to_utc(t);
  if (!dt) throw std::out_of_range("date out of range");
  return *dt;
}

namespace {
Instant instant_of(std::int64_t secs, std::uint32_t nanos) {
  // Widened before multiplying; in 64 bits the nanoseconds would overflow about 292 years from
  // 1970.
  return Instant(InstantTicks(InstantRep{secs} * kNanosPerSecond + nanos));
}
}  // namespace

Instant from_utc(const DateTime& dt) {
  const std::int64_t secs = dt.date.days_since_epoch() * kSecondsPerDay + dt.hour * 3600 +
                            dt.minute * 60 + dt.second;
  return instant_of(secs, dt.nanosecond);
}

DateTime to_local(Instant t) {
  // Shifts the instant by its zone offset and reads the result as if it were UTC, which keeps the
  // nanoseconds. Throws as to_utc does.
  return to_utc(t + std::chrono::seconds(local_offset_seconds(t)));
}

Instant from_local(const DateTime& dt) {
  std::tm tm = to_tm(dt);
  tm.tm_isdst = -1;  // let the zone rules decide summer time
  // mktime reads the fields as process local time. A tm holds no fraction, so the nanoseconds are
  // joined on afterwards.
  const std::time_t secs = mktime(&tm);
  return instant_of(secs, dt.nanosecond);
}

namespace {
// The offset is fixed text, so dt must already be in UTC.
std::string rfc3339_text(const DateTime& dt) {
  return dt.date.to_string() + "T" + time_text(dt) + fraction_text(dt.nanosecond) + "+00:00";
}
}  // namespace

std::string rfc3339_utc(Instant t) { return rfc3339_text(to_utc(t)); }

std::optional<std::string> checked_rfc3339_utc(Instant t) {
  auto dt = checked_to_utc(t);
  // checked_to_utc accepts years far beyond four digits, so the narrower RFC 3339 range needs its
  // own test.
  if (!dt || dt->date.year() < 0 || dt->date.year() > 9999) return std::nullopt;
  return rfc3339_text(*dt);
}

std::optional<std::string> checked_rfc3339_utc_seconds(std::int64_t seconds_since_epoch) {
  return checked_rfc3339_utc(Instant(InstantTicks(InstantRep{seconds_since_epoch} * kNanosPerSecond)));
}

std::string rfc3339_local(Instant t) {
  const std::int64_t off = local_offset_seconds(t);
  const DateTime dt = to_utc(t + std::chrono::seconds(off));
  // The sign is written separately, so hours and minutes come from the absolute value: -9000 gives
  // 2 and 30, hence "-02:30".
  const std::int64_t a = off < 0 ? -off : off;
  return fmt::format("{}T{}{}{}{:02}:{:02}", dt.date.to_string(), time_text(dt),
                     fraction_text(dt.nanosecond), off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
}

std::expected<Instant, std::string> parse_rfc3339(std::string_view text) {
  Scanner sc(text);
  // RFC 3339 has fixed widths: four-digit years and two-digit fields, no blanks.
  auto fixed = [&](std::size_t width, std::int64_t lo,
                   std::int64_t hi) -> std::expected<std::int64_t, const char*> {
    // Equal minimum and maximum force the exact width: for the month in "2024-3-31" the second
    // character is '-', an invalid character.
    auto v = sc.number(width, width);
    if (v && (*v < lo || *v > hi)) return std::unexpected(kOutOfRange);
    return v;
  };
  auto y = fixed(4, 0, 9999);
  if (!y) return std::unexpected(y.error());
  if (auto r = sc.literal('-'); !r) return std::unexpected(r.error());
  auto mo = fixed(2, 1, 12);
  if (!mo) return std::unexpected(mo.error());
  if (auto r = sc.literal('-'); !r) return std::unexpected(r.error());
  auto d = fixed(2, 1, 31);
  if (!d) return std::unexpected(d.error());
  // peek() needs a character to look at, so the end is ruled out first.
  if (sc.at_end()) return std::unexpected(kTooShort);
  if (sc.peek() != 'T' && sc.peek() != 't' && sc.peek() != ' ') return std::unexpected(kInvalid);
  sc.advance();
  auto h = fixed(2, 0, 23);
  if (!h) return std::unexpected(h.error());
  if (auto r = sc.literal(':'); !r) return std::unexpected(r.error());
  auto mi = fixed(2, 0, 59);
  if (!mi) return std::unexpected(mi.error());
  if (auto r = sc.literal(':'); !r) return std::unexpected(r.error());
  auto s = fixed(2, 0, 59);
  if (!s) return std::unexpected(s.error());
  auto nanos = sc.fraction();
  if (!nanos) return std::unexpected(nanos.error());
  if (sc.at_end()) return std::unexpected(kTooShort);
  std::int64_t offset = 0;
  if (sc.peek() == 'Z' || sc.peek() == 'z') {
    sc.advance();
  } else if (sc.peek() == '+' || sc.peek() == '-') {
    const bool negative = sc.peek() == '-';
    sc.advance();
    auto oh = fixed(2, 0, 23);
    if (!oh) return std::unexpected(oh.error());
    if (auto r = sc.literal(':'); !r) return std::unexpected(r.error());
    auto om = fixed(2, 0, 59);
    if (!om) return std::unexpected(om.error());
    offset = (*oh * 60 + *om) * 60 * (negative ? -1 : 1);
  } else {
    return std::unexpected(kInvalid);
  }
  if (!sc.at_end()) return std::unexpected(kTooLong);
  auto date = make_date(Ymd{*y, *mo, *d});
  if (!date) return std::unexpected(kOutOfRange);
  const DateTime dt{*date, static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*mi),
                    static_cast<std::uint8_t>(*s), *nanos};
  // A local time ahead of UTC has a positive offset, which is subtracted: 09:30:05-02:30 has
  // offset -9000 and becomes 12:00:05. The result may fall in year -1, which an Instant can hold.
  return from_utc(dt) - std::chrono::seconds(offset);
}

std::string sql_datetime_utc(Instant t) { return to_utc(t).to_string(); }

std::string format_local(Instant t, const char* strftime_pattern) {
  const std::time_t secs = whole_seconds(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return strftime_text(tm, strftime_pattern);
}

std::string format_utc(Instant t, const char* strftime_pattern) {
  std::tm tm = to_tm(to_utc(t));
  // Set by hand because the fields come from to_tm, not from the C library; %z and %Z read them.
  tm.tm_isdst = 0;
  tm.tm_gmtoff = 0;
  tm.tm_zone = "UTC";
  return strftime_text(tm, strftime_pattern);
}

// --- Clock ---

const Clock& clock() { return *g_clock.load(std::memory_order_acquire); }
Instant now() { return clock().now(); }
Date today_local() { return to_local(now()).date; }
Date today_utc() { return to_utc(now()).date; }

void set_clock(const Clock* c) {
  // The caller keeps ownership: the installed clock must live until it is replaced and no thread
  // still uses it.
  g_clock.store(c != nullptr ? c : &kSystemClock, std::memory_order_release);
}

std::string_view dutch_month_name(unsigned month) {
  static constexpr std::string_view kNames[] = {
      "januari", "februari", "maart",     "april",   "mei",      "juni",
      "juli",    "augustus", "september", "oktober", "november", "december"};
  if (month < 1 || month > 12) return "?";
  return kNames[month - 1];
}

std::string dutch_day_month(const Date& d) {
  return std::to_string(d.day()) + " " + std::string(dutch_month_name(d.month()));
}

}  // namespace korvanta::core
