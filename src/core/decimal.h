#pragma once
// The exact decimal of the books: a 96-bit unsigned mantissa, a sign and a scale of 0-28.
// A value keeps the scale it was written or computed with (1500.50 has scale 2, 12000 scale 0).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <expected>

namespace korvanta::core {

enum class Rounding {
  HalfEven,          // banker's rounding; the default everywhere unless a rule says otherwise
  HalfAwayFromZero,  // 2.5 -> 3, -2.5 -> -3
  TowardZero,        // truncation, keeps the sign
  AwayFromZero,
  Floor,             // toward negative infinity
  Ceiling,           // toward positive infinity
};

// Thrown only by the operators below when a result does not fit; code that must survive
// arbitrary input uses the checked_* forms, which answer nullopt instead.
struct DecimalOverflow : std::overflow_error {
  DecimalOverflow() : std::overflow_error("Decimal overflow") {}
};

struct DecimalAccess;  // the implementation's view of the parts

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;

  constexpr Decimal() = default;  // 0, scale 0
  Decimal(std::int64_t value);    // NOLINT: integers convert implicitly, scale 0
  Decimal(int value) : Decimal(static_cast<std::int64_t>(value)) {}

  // Builds a value from its parts; nullopt when scale > 28.
  static std::optional<Decimal> from_parts(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi,
                                           bool negative, std::uint32_t scale);
  // mantissa * 10^-scale for a signed 64-bit mantissa.
  static std::optional<Decimal> from_scaled(std::int64_t mantissa, std::uint32_t scale);

  // Plain notation: optional sign, digits with at most one point, '_' allowed after a digit.
  // Errors are the reader's texts: "Invalid decimal: empty", "Invalid decimal: unknown
  // character", "Invalid decimal: two decimal points", "Invalid decimal: must start lead with a
  // number", "Invalid decimal: no digits found", "Invalid decimal: overflow from too many
  // digits", "Invalid decimal: overflow from mantissa after rounding".
  // The sign and the decimals written are kept ("-0.00" is a zero with its sign bit and scale
  // 2). Decimals beyond what fits (scale 28, or a 96-bit mantissa) are rounded half to even;
  // an integer part above 2^96 - 1 is "overflow from too many digits", a rounding that carries
  // past it is "overflow from mantissa after rounding". Character faults come before overflow.
  static std::expected<Decimal, std::string> parse(std::string_view text);
  // Scientific notation: a plain mantissa, 'e' or 'E', a signed exponent (1.5e3, 2E-2).
  // The exponent moves the point of the digits as written, never to a negative scale:
  // 1.5e3 = 1500, 1.50e1 = 15.0, 2E-2 = 0.02. Faults as parse(), plus "Invalid decimal:
  // missing exponent" and "Invalid decimal: invalid exponent".
  static std::expected<Decimal, std::string> parse_scientific(std::string_view text);
  // How JSON members are read: plain notation first, then scientific.
  static std::expected<Decimal, std::string> parse_json_text(std::string_view text);

  // Plain text: optional '-', digits, and '.' plus exactly scale() digits when scale() > 0.
  // A zero that keeps its sign bit (parsed "-0.00", or a small negative rounded to zero)
  // is written with its minus sign: "-0.00". Arithmetic and negation give unsigned zeros.
  std::string to_string() const;

  std::uint32_t scale() const { return scale_; }
  bool is_negative() const { return negative_ && !is_zero(); }
  bool sign_bit() const { return negative_; }  // a negative zero keeps its sign bit
  bool is_zero() const { return lo_ == 0 && mid_ == 0 && hi_ == 0; }
  std::uint32_t lo() const { return lo_; }
  std::uint32_t mid() const { return mid_; }
  std::uint32_t hi() const { return hi_; }

  // Arithmetic. Sum and difference carry the larger scale, a product the sum of the scales
  // (reduced when it would pass 28 or overflow the mantissa), a quotient as many decimals as
  // its exact value needs up to the type's precision, but never fewer than the dividend's scale
  // minus the divisor's (1000.00 / 5 = 200.00). nullopt on overflow or division by zero.
  // Whenever a result needs more than 28 decimals or 96 bits, it is rounded half to even to
  // the most decimals that fit; only an integer part that does not fit is an overflow. A
  // product with a zero operand is 0. The remainder has the dividend's sign and the larger
  // scale (-10.5 rem 3 = -1.5).
  std::optional<Decimal> checked_add(const Decimal& o) const;
  std::optional<Decimal> checked_sub(const Decimal& o) const;
  std::optional<Decimal> checked_mul(const Decimal& o) const;
  std::optional<Decimal> checked_div(const Decimal& o) const;
  std::optional<Decimal> checked_rem(const Decimal& o) const;

  Decimal operator+(const Decimal& o) const;  // throw DecimalOverflow
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  Decimal operator/(const Decimal& o) const;  // also throws on division by zero
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }
  Decimal& operator/=(const Decimal& o) { return *this = *this / o; }
  Decimal operator-() const;

  Decimal abs() const;
  // Rounds to at most dp decimals; a value with dp or fewer decimals is returned unchanged.
  Decimal round(std::uint32_t dp, Rounding mode = Rounding::HalfEven) const;
  // Same value with the given scale; nullopt when it would not fit. Never rounds: a scale below
  // the value's own is only reached when the dropped digits are zero.
  std::optional<Decimal> rescale(std::uint32_t scale) const;
  // Same value, trailing fraction zeros removed (10.50 -> 10.5, 0.00 -> 0).
  Decimal normalized() const;
  Decimal trunc() const { return round(0, Rounding::TowardZero); }

  // Integer part, nullopt when it does not fit in 64 bits.
  std::optional<std::int64_t> to_i64() const;
  // Nearest double, for statistics and display only; never for stored amounts.
  double to_double() const;

  // Equality and ordering by value: 10.5 == 10.50, -0 == 0.
  bool operator==(const Decimal& o) const;
  std::strong_ordering operator<=>(const Decimal& o) const;
  // Consistent with ==: equal values hash equal whatever their scale.
  std::size_t hash() const;

 private:
  friend struct DecimalAccess;
  std::uint32_t lo_ = 0, mid_ = 0, hi_ = 0;
  std::uint32_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace korvanta::core

template <>
struct std::hash<korvanta::core::Decimal> {
  std::size_t operator()(const korvanta::core::Decimal& d) const noexcept { return d.hash(); }
};
