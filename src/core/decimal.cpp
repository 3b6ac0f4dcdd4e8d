#include "core/decimal.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace korvanta::core {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u128 kMaxMantissa = (u128(1) << 96) - 1;

constexpr u64 kPow10[20] = {1ULL,
                            10ULL,
                            100ULL,
                            1000ULL,
                            10000ULL,
                            100000ULL,
                            1000000ULL,
                            10000000ULL,
                            100000000ULL,
                            1000000000ULL,
                            10000000000ULL,
                            100000000000ULL,
                            1000000000000ULL,
                            10000000000000ULL,
                            100000000000000ULL,
                            1000000000000000ULL,
                            10000000000000000ULL,
                            100000000000000000ULL,
                            1000000000000000000ULL,
                            10000000000000000000ULL};

// 10^k for k <= 38 (10^38 < 2^128).
constexpr u128 pow10(unsigned k) {
  return k < 20 ? u128(kPow10[k]) : u128(kPow10[19]) * kPow10[k - 19];
}

// A 192-bit unsigned integer: wide enough for the product of two mantissas and for a mantissa
// scaled up by 10^28, so no intermediate result ever wraps.
struct Wide {
  u64 w[3] = {0, 0, 0};

  static Wide of(u128 v) { return Wide{{static_cast<u64>(v), static_cast<u64>(v >> 64), 0}}; }
  static Wide product(u128 a, u128 b) {  // both below 2^96
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0;
    const u128 p11 = u128(a1) * b1;
    const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    const u128 top = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
    return Wide{{static_cast<u64>(p00), static_cast<u64>(mid), static_cast<u64>(top)}};
  }

  bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }
  bool fits96() const { return w[2] == 0 && (w[1] >> 32) == 0; }
  u128 low128() const { return (u128(w[1]) << 64) | w[0]; }

  void mul_small(u64 m) {
    u128 carry = 0;
    for (u64& limb : w) {
      const u128 p = u128(limb) * m + carry;
      limb = static_cast<u64>(p);
      carry = p >> 64;
    }
  }
  // Callers keep the product below 2^192 (a mantissa times at most 10^28).
  void mul_pow10(unsigned k) {
    while (k > 0) {
      const unsigned step = std::min(k, 19u);
      mul_small(kPow10[step]);
      k -= step;
    }
  }
  u64 div_small(u64 d) {
    u128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      const u128 cur = (rem << 64) | w[i];
      const u128 q = cur / d;
      w[i] = static_cast<u64>(q);
      rem = cur - q * d;
    }
    return static_cast<u64>(rem);
  }
  void add(const Wide& o) {
    u128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const u128 s = u128(w[i]) + o.w[i] + carry;
      w[i] = static_cast<u64>(s);
      carry = s >> 64;
    }
  }
  void sub(const Wide& o) {  // *this >= o
    u64 borrow = 0;
    for (int i = 0; i < 3; ++i) {
      const u128 s = u128(w[i]) - o.w[i] - borrow;
      w[i] = static_cast<u64>(s);
      borrow = (s >> 64) != 0 ? 1 : 0;
    }
  }
  int compare(const Wide& o) const {
    for (int i = 2; i >= 0; --i) {
      if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
    }
    return 0;
  }
};

// Whether a truncated mantissa goes up one unit, given the first dropped digit (-1: none) and
// whether any digit below it was non-zero.
bool rounds_up(Rounding mode, bool negative, u128 truncated, int digit, bool sticky) {
  if (digit < 0) digit = 0;
  if (digit == 0 && !sticky) return false;  // nothing was lost
  switch (mode) {
    case Rounding::HalfEven:
      return digit > 5 || (digit == 5 && (sticky || (truncated & 1) != 0));
    case Rounding::HalfAwayFromZero:
      return digit >= 5;
    case Rounding::TowardZero:
      return false;
    case Rounding::AwayFromZero:
      return true;
    case Rounding::Floor:
      return negative;
    case Rounding::Ceiling:
      return !negative;
  }
  return false;
}

struct Fitted {
  u128 mantissa;
  std::uint32_t scale;
};

// Rounds value * 10^-scale half to even to the largest scale, at most `target`, whose mantissa
// fits in 96 bits. `sticky` says that digits below the value were already dropped and were not
// all zero. nullopt when not even the integer part fits. Always rounds from the exact digits,
// so a second rounding never builds on the first.
std::optional<Fitted> fit(Wide v, long scale, long target, bool sticky) {
  int digit = -1;
  auto drop = [&](long k) {
    if (k <= 0) return;
    sticky = sticky || digit > 0;
    if (k > 1) {
      long below = k - 1;
      if (below >= 58) {  // more digits than 192 bits hold: all of them fall below
        sticky = sticky || !v.is_zero();
        v = Wide{};
      } else {
        while (below > 0) {
          const long step = std::min(below, 19L);
          const u64 rest = v.div_small(kPow10[step]);
          sticky = sticky || rest != 0;
          below -= step;
        }
      }
    }
    digit = static_cast<int>(v.div_small(10));
  };
  if (scale > target) {
    drop(scale - target);
    scale = target;
  }
  for (;;) {
    while (!v.fits96()) {
      if (scale == 0) return std::nullopt;
      drop(1);
      --scale;
    }
    u128 m = v.low128();
    if (rounds_up(Rounding::HalfEven, false, m, digit, sticky)) ++m;
    if (m <= kMaxMantissa) return Fitted{m, static_cast<std::uint32_t>(scale)};
    if (scale == 0) return std::nullopt;
    drop(1);  // the carry reached 2^96: one decimal less, rounded again from the exact digits
    --scale;
  }
}

// Removes trailing fraction zeros down to `floor` decimals; a zero keeps `floor` decimals.
void strip_trailing_zeros(u128& m, std::uint32_t& scale, std::uint32_t floor = 0) {
  if (scale <= floor) return;
  if (m == 0) {
    scale = floor;
    return;
  }
  while (scale > floor) {
    if (m >> 64 == 0) {
      u64 small = static_cast<u64>(m);
      while (scale > floor && small % 10 == 0) {
        small /= 10;
        --scale;
      }
      m = small;
      return;
    }
    const u128 q = m / 10;
    if (m - q * 10 != 0) return;
    m = q;
    --scale;
  }
}

// -1, 0, 1 for |a| against |b|, each with its own scale.
int compare_magnitude(u128 a, std::uint32_t sa, u128 b, std::uint32_t sb) {
  if (sa != sb) {
    const bool a_up = sa < sb;
    const unsigned k = a_up ? sb - sa : sa - sb;
    if (k <= 9) {  // 2^96 * 10^9 stays below 2^128
      (a_up ? a : b) *= kPow10[k];
    } else {
      Wide wa = Wide::of(a), wb = Wide::of(b);
      (a_up ? wa : wb).mul_pow10(k);
      return wa.compare(wb);
    }
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

constexpr const char* kEmpty = "Invalid decimal: empty";
constexpr const char* kUnknownChar = "Invalid decimal: unknown character";
constexpr const char* kTwoPoints = "Invalid decimal: two decimal points";
constexpr const char* kLeadNumber = "Invalid decimal: must start lead with a number";
constexpr const char* kNoDigits = "Invalid decimal: no digits found";
constexpr const char* kTooManyDigits = "Invalid decimal: overflow from too many digits";
constexpr const char* kAfterRounding = "Invalid decimal: overflow from mantissa after rounding";
constexpr const char* kMissingExponent = "Invalid decimal: missing exponent";
constexpr const char* kBadExponent = "Invalid decimal: invalid exponent";

}  // namespace

struct DecimalAccess {
  static u128 mantissa(const Decimal& d) {
    return (u128(d.hi_) << 64) | (u128(d.mid_) << 32) | d.lo_;
  }
  static Decimal make(u128 m, bool negative, std::uint32_t scale) {
    Decimal d;
    d.lo_ = static_cast<std::uint32_t>(m);
    d.mid_ = static_cast<std::uint32_t>(m >> 32);
    d.hi_ = static_cast<std::uint32_t>(m >> 64);
    d.negative_ = negative;
    d.scale_ = scale;
    return d;
  }

  // Reads the plain notation of `text` and applies `exponent` to the digits as written.
  //
  // Every digit is kept while the mantissa has fewer than 38 significant digits (exact in 128
  // bits); later digits only mark that something non-zero was dropped (and, left of the point,
  // shift the value by a power of ten). The kept value is then rounded half to even to the
  // largest scale of at most 28 whose mantissa fits in 96 bits. A value whose integer part does
  // not fit in 96 bits is "overflow from too many digits"; one whose integer part fits but
  // whose rounding carries past 2^96 - 1 at scale 0 is "overflow from mantissa after
  // rounding". The whole text is checked for its characters before any overflow is judged.
  static std::expected<Decimal, std::string> read(std::string_view text, long exponent) {
    if (text.empty()) return std::unexpected(kEmpty);
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
      negative = text[0] == '-';
      i = 1;
    }
    bool seen_digit = false, seen_point = false, sticky = false;
    u128 m = 0;
    unsigned significant = 0;
    long kept_fraction = 0, dropped_integer = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        seen_digit = true;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (significant < 38) {
          m = m * 10 + d;
          if (m != 0) ++significant;
          if (seen_point) ++kept_fraction;
        } else {
          sticky = sticky || d != 0;
          if (!seen_point) ++dropped_integer;
        }
      } else if (c == '.') {
        if (seen_point) return std::unexpected(kTwoPoints);
        seen_point = true;
      } else if (c == '_') {
        if (!seen_digit) return std::unexpected(kLeadNumber);
      } else {
        return std::unexpected(kUnknownChar);
      }
    }
    if (!seen_digit) return std::unexpected(kNoDigits);

    const long scale = kept_fraction - dropped_integer - exponent;
    if (scale < 0) {
      if (m == 0) return make(0, negative, 0);
      if (sticky) return std::unexpected(kTooManyDigits);
      for (long k = 0; k < -scale; ++k) {
        if (m > kMaxMantissa / 10) return std::unexpected(kTooManyDigits);
        m *= 10;
      }
      return make(m, negative, 0);
    }
    if (scale <= static_cast<long>(Decimal::kMaxScale) && m <= kMaxMantissa && !sticky) {
      return make(m, negative, static_cast<std::uint32_t>(scale));
    }
    if (auto f = fit(Wide::of(m), scale, Decimal::kMaxScale, sticky)) {
      return make(f->mantissa, negative, f->scale);
    }
    // Only a value of at least 2^96 - 1 gets here; tell which limit it hit.
    Wide integer = Wide::of(m);
    for (long k = scale; k > 0 && !integer.is_zero(); k -= std::min(k, 19L)) {
      integer.div_small(kPow10[std::min(k, 19L)]);
    }
    const bool integer_fits = integer.fits96() && integer.low128() <= kMaxMantissa;
    return std::unexpected(integer_fits ? kAfterRounding : kTooManyDigits);
  }

  static std::optional<Decimal> add(const Decimal& a, const Decimal& b, bool negate_b) {
    const u128 ma = mantissa(a), mb = mantissa(b);
    const bool na = a.negative_ && ma != 0;
    const bool nb = (b.negative_ != negate_b) && mb != 0;
    const std::uint32_t scale = std::max(a.scale_, b.scale_);
    const unsigned k = a.scale_ > b.scale_ ? a.scale_ - b.scale_ : b.scale_ - a.scale_;
    if (k <= 9) {  // both aligned mantissas and their sum stay below 2^127
      const u128 x = a.scale_ < scale ? ma * kPow10[k] : ma;
      const u128 y = b.scale_ < scale ? mb * kPow10[k] : mb;
      u128 r;
      bool negative;
      if (na == nb) {
        r = x + y;
        negative = na;
      } else if (x >= y) {
        r = x - y;
        negative = na;
      } else {
        r = y - x;
        negative = nb;
      }
      if (r <= kMaxMantissa) return make(r, negative && r != 0, scale);
      return finish(Wide::of(r), negative, scale, scale);
    }
    Wide x = Wide::of(ma), y = Wide::of(mb);
    (a.scale_ < scale ? x : y).mul_pow10(k);
    bool negative;
    if (na == nb) {
      x.add(y);
      negative = na;
    } else if (x.compare(y) >= 0) {
      x.sub(y);
      negative = na;
    } else {
      y.sub(x);
      x = y;
      negative = nb;
    }
    return finish(x, negative, scale, scale);
  }

  static std::optional<Decimal> mul(const Decimal& a, const Decimal& b) {
    const u128 ma = mantissa(a), mb = mantissa(b);
    if (ma == 0 || mb == 0) return Decimal();  // plain zero
    const bool negative = a.negative_ != b.negative_;
    const std::uint32_t scale = a.scale_ + b.scale_;
    if ((ma >> 64) == 0 && (mb >> 64) == 0) {
      const u128 p = ma * mb;
      if (scale <= Decimal::kMaxScale && p <= kMaxMantissa) return make(p, negative, scale);
      return finish(Wide::of(p), negative, scale, Decimal::kMaxScale);
    }
    return finish(Wide::product(ma, mb), negative, scale, Decimal::kMaxScale);
  }

  // The quotient to the most decimals (at most 28) at which its mantissa fits in 96 bits,
  // rounded half to even, then without trailing zeros below the dividend's scale minus the
  // divisor's: 1/4 = 0.25, 6/2 = 3, 1000.00/5 = 200.00, 1.00/0.50 = 2,
  // 1/3 = 0.3333333333333333333333333333, 10/3 = 3.3333333333333333333333333333.
  static std::optional<Decimal> div(const Decimal& a, const Decimal& b) {
    const u128 ma = mantissa(a), mb = mantissa(b);
    if (mb == 0) return std::nullopt;
    if (ma == 0) return make(0, false, a.scale_ > b.scale_ ? a.scale_ - b.scale_ : 0);
    const bool negative = a.negative_ != b.negative_;
    // a / b = (ma / mb) * 10^shift; the result's scale is the number of digits taken after
    // the point of ma / mb, minus shift.
    const long shift = static_cast<long>(b.scale_) - static_cast<long>(a.scale_);
    const long wanted = static_cast<long>(Decimal::kMaxScale) + shift;
    u128 m = ma / mb;
    u128 rem = ma - m * mb;
    long taken = 0;
    int digit = -1;
    bool sticky = false;
    while (rem != 0) {
      rem *= 10;  // rem < mb < 2^96
      const u128 q = rem / mb;
      const unsigned d = static_cast<unsigned>(q);
      rem -= q * mb;
      if (taken == wanted || m > (kMaxMantissa - d) / 10) {
        digit = static_cast<int>(d);
        sticky = rem != 0;
        break;
      }
      m = m * 10 + d;
      ++taken;
    }
    long scale = taken - shift;
    if (digit < 0) {  // exact
      for (; scale < 0; ++scale) {
        if (m > kMaxMantissa / 10) return std::nullopt;
        m *= 10;
      }
    } else {
      if (scale < 0) return std::nullopt;
      if (rounds_up(Rounding::HalfEven, false, m, digit, sticky)) {
        if (m == kMaxMantissa) {  // the carry does not fit: one decimal less
          if (scale == 0) return std::nullopt;
          sticky = sticky || digit > 0;
          digit = static_cast<int>(m % 10);
          m /= 10;
          --scale;
          if (rounds_up(Rounding::HalfEven, false, m, digit, sticky)) ++m;
        } else {
          ++m;
        }
      }
    }
    auto s = static_cast<std::uint32_t>(scale);
    const long floor = std::max(-shift, 0L);  // a quotient never has fewer decimals than this
    strip_trailing_zeros(m, s, static_cast<std::uint32_t>(floor));
    return make(m, negative && m != 0, s);
  }

  // a - b * trunc(a / b): the sign of a and the larger scale; |result| < |b| and <= |a|, so
  // it always fits.
  static std::optional<Decimal> rem(const Decimal& a, const Decimal& b) {
    const u128 ma = mantissa(a), mb = mantissa(b);
    if (mb == 0) return std::nullopt;
    const std::uint32_t scale = std::max(a.scale_, b.scale_);
    u128 r;
    if (a.scale_ >= b.scale_) {
      Wide divisor = Wide::of(mb);
      divisor.mul_pow10(a.scale_ - b.scale_);
      if (divisor.compare(Wide::of(ma)) > 0) {
        r = ma;
      } else {
        r = ma % divisor.low128();
      }
    } else {
      r = ma % mb;
      for (unsigned k = b.scale_ - a.scale_; k > 0;) {
        const unsigned step = std::min(k, 9u);  // r * 10^9 < 2^126
        r = (r * kPow10[step]) % mb;
        k -= step;
      }
    }
    return make(r, a.negative_ && r != 0, scale);
  }

  static std::optional<Decimal> finish(const Wide& v, bool negative, long scale, long target) {
    auto f = fit(v, scale, target, false);
    if (!f) return std::nullopt;
    return make(f->mantissa, negative && f->mantissa != 0, f->scale);
  }
};

using DA = DecimalAccess;

Decimal::Decimal(std::int64_t value) {
  const bool negative = value < 0;
  const u64 magnitude = negative ? u64(0) - static_cast<u64>(value) : static_cast<u64>(value);
  *this = DA::make(magnitude, negative, 0);
}

std::optional<Decimal> Decimal::from_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi,
                                           bool negative, std::uint32_t scale) {
  if (scale > kMaxScale) return std::nullopt;
  return DA::make((u128(hi) << 64) | (u128(mid) << 32) | lo, negative, scale);
}

std::optional<Decimal> Decimal::from_scaled(std::int64_t mantissa, std::uint32_t scale) {
  if (scale > kMaxScale) return std::nullopt;
  Decimal d(mantissa);
  d.scale_ = scale;
  return d;
}

std::expected<Decimal, std::string> Decimal::parse(std::string_view text) {
  return DA::read(text, 0);
}

std::expected<Decimal, std::string> Decimal::parse_scientific(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) {
    if (text.empty()) return std::unexpected(kEmpty);
    return std::unexpected(kMissingExponent);
  }
  const std::string_view mantissa = text.substr(0, e);
  std::string_view exp = text.substr(e + 1);
  bool exp_negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    exp_negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return std::unexpected(kBadExponent);
  // The digits as written move the point by at most their own count; an exponent beyond a
  // million more than that leaves every value either zero at 28 decimals or far too large, so
  // saturating there keeps the arithmetic bounded without changing any result.
  const long kExponentLimit = 1'000'000 + static_cast<long>(mantissa.size());
  long exponent = 0;
  for (char c : exp) {
    if (c < '0' || c > '9') return std::unexpected(kBadExponent);
    exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
  }
  if (mantissa.empty()) return std::unexpected(kNoDigits);
  return DA::read(mantissa, exp_negative ? -exponent : exponent);
}

std::expected<Decimal, std::string> Decimal::parse_json_text(std::string_view text) {
  auto plain = parse(text);
  if (plain || text.find_first_of("eE") == std::string_view::npos) return plain;
  return parse_scientific(text);
}

std::string Decimal::to_string() const {
  char digits[40];
  char* end = digits + sizeof digits;
  char* p = end;
  u128 m = DA::mantissa(*this);
  while (m >> 64 != 0) {
    const u128 q = m / kPow10[19];
    u64 chunk = static_cast<u64>(m - q * kPow10[19]);
    for (int i = 0; i < 19; ++i, chunk /= 10) *--p = static_cast<char>('0' + chunk % 10);
    m = q;
  }
  u64 rest = static_cast<u64>(m);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (end - p < static_cast<long>(scale_) + 1) *--p = '0';

  const std::size_t n = static_cast<std::size_t>(end - p);
  std::string out;
  out.reserve(n + 2);
  if (negative_) out.push_back('-');
  out.append(p, n - scale_);
  if (scale_ > 0) {
    out.push_back('.');
    out.append(end - scale_, scale_);
  }
  return out;
}

std::optional<Decimal> Decimal::checked_add(const Decimal& o) const { return DA::add(*this, o, false); }
std::optional<Decimal> Decimal::checked_sub(const Decimal& o) const { return DA::add(*this, o, true); }
std::optional<Decimal> Decimal::checked_mul(const Decimal& o) const { return DA::mul(*this, o); }
std::optional<Decimal> Decimal::checked_div(const Decimal& o) const { return DA::div(*this, o); }
std::optional<Decimal> Decimal::checked_rem(const Decimal& o) const { return DA::rem(*this, o); }

namespace {
Decimal or_throw(std::optional<Decimal> d) {
  if (!d) throw DecimalOverflow();
  return *d;
}
}  // namespace

Decimal Decimal::operator+(const Decimal& o) const { return or_throw(checked_add(o)); }
Decimal Decimal::operator-(const Decimal& o) const { return or_throw(checked_sub(o)); }
Decimal Decimal::operator*(const Decimal& o) const { return or_throw(checked_mul(o)); }
Decimal Decimal::operator/(const Decimal& o) const { return or_throw(checked_div(o)); }

// Negating a zero gives a plain zero: -(0.00) is 0.00, never -0.00.
Decimal Decimal::operator-() const {
  return DA::make(DA::mantissa(*this), !negative_ && !is_zero(), scale_);
}

Decimal Decimal::abs() const { return DA::make(DA::mantissa(*this), false, scale_); }

// The sign is kept, also when the rounded value is zero (-0.04 to one decimal toward zero is
// -0.0), so that a cut-off negative figure still shows its sign.
Decimal Decimal::round(std::uint32_t dp, Rounding mode) const {
  if (scale_ <= dp) return *this;
  const unsigned k = scale_ - dp;
  const u128 m = DA::mantissa(*this);
  bool sticky = false;
  u128 q = m;
  if (k > 1) {
    const u128 p = pow10(k - 1);
    q = m / p;
    sticky = m - q * p != 0;
  }
  u128 t = q / 10;
  const int digit = static_cast<int>(q - t * 10);
  if (rounds_up(mode, negative_, t, digit, sticky)) ++t;
  return DA::make(t, negative_, dp);
}

std::optional<Decimal> Decimal::rescale(std::uint32_t scale) const {
  if (scale > kMaxScale) return std::nullopt;
  u128 m = DA::mantissa(*this);
  if (scale >= scale_) {
    const u128 p = pow10(scale - scale_);
    if (m > kMaxMantissa / p) return std::nullopt;
    m *= p;
  } else {
    const u128 p = pow10(scale_ - scale);
    if (m % p != 0) return std::nullopt;
    m /= p;
  }
  return DA::make(m, negative_, scale);
}

Decimal Decimal::normalized() const {
  u128 m = DA::mantissa(*this);
  std::uint32_t s = scale_;
  strip_trailing_zeros(m, s);
  return DA::make(m, negative_, s);
}

std::optional<std::int64_t> Decimal::to_i64() const {
  const u128 integer = DA::mantissa(*this) / pow10(scale_);
  constexpr u128 kLimit = u128(std::numeric_limits<std::int64_t>::max());
  if (is_negative()) {
    if (integer > kLimit + 1) return std::nullopt;
    return static_cast<std::int64_t>(u64(0) - static_cast<u64>(integer));
  }
  if (integer > kLimit) return std::nullopt;
  return static_cast<std::int64_t>(integer);
}

double Decimal::to_double() const {
  // Powers of ten up to 10^22 are exact doubles.
  static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const u128 m = DA::mantissa(*this);
  double v;
  if (m < (u128(1) << 53) && scale_ <= 22) {
    v = static_cast<double>(static_cast<u64>(m)) / kExact[scale_];  // one correctly rounded step
  } else {
    v = std::strtod(abs().to_string().c_str(), nullptr);
  }
  return negative_ ? -v : v;
}

bool Decimal::operator==(const Decimal& o) const {
  if (scale_ == o.scale_ && lo_ == o.lo_ && mid_ == o.mid_ && hi_ == o.hi_) {
    return negative_ == o.negative_ || is_zero();
  }
  return (*this <=> o) == 0;
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  const bool na = is_negative(), nb = o.is_negative();
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  int c = compare_magnitude(DA::mantissa(*this), scale_, DA::mantissa(o), o.scale_);
  if (na) c = -c;
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::size_t Decimal::hash() const {
  if (is_zero()) return 0x9e3779b97f4a7c15ULL;
  u128 m = DA::mantissa(*this);
  std::uint32_t s = scale_;
  strip_trailing_zeros(m, s);
  auto mix = [](u64 x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  u64 h = mix(static_cast<u64>(m));
  h = mix(h ^ static_cast<u64>(m >> 64));
  h = mix(h ^ (u64(s) << 1 | (negative_ ? 1 : 0)));
  return static_cast<std::size_t>(h);
}

}  // namespace korvanta::core
