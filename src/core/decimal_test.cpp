/*
 * Checks the decimal type mainly by replaying a table of cases: each row is split at tabs into an
 * operation, two operands and an expected result, and run through the matching call. Apart from
 * doubles, results are compared as text, so scale and the sign of a zero count as well as value.
 * Refusals are written as text starting with "!", which lets them share the column of expected
 * results. One test runs the Python script with --check, and the rest cover construction, negative
 * zero, hashing and compound operators by hand.
 */
#include "core/decimal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "testing/paths.h"

namespace korvanta::core {
namespace {

// The case table: every expected value was computed by Python's decimal module
// (tests/tools/decimal_oracle.py), so a mismatch here is a fault of ours, not of the table.
const std::filesystem::path kTable =
    korvanta::testing::source_dir() / "src/core/testdata/decimal_cases.tsv";

// One row of the table; line counts from 1 and includes skipped rows, so a failure names the true
// place in the file.
struct Case {
  int line;
  std::string op, a, b, expected;
};

// "<c*n>" in an operand stands for the character c written n times.
std::string expand(const std::string& text) {
  // For "1<0*3>" the '1' is copied, then at i = 1 star is 3 and end is 5, so "3" is the count,
  // three zeros are added and i moves to 6: "1000". A '<' without '*' two places on is copied as
  // it stands.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t star = i + 2;
    const std::size_t end = text.find('>', i);
    if (text[i] == '<' && star < text.size() && text[star] == '*' && end != std::string::npos) {
      out.append(std::stoul(text.substr(star + 1, end - star - 1)), text[i + 1]);
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A table that cannot be opened gives no rows here rather than an error; the caller's check for an
// empty list catches that.
std::vector<Case> load_cases() {
  std::ifstream in(kTable);
  std::vector<Case> cases;
  std::string row;
  for (int line = 1; std::getline(in, row); ++line) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1) {
      f.push_back(row.substr(start, tab - start));
    }
    // The last field has no tab after it, so it is added outside the loop. Empty fields are kept:
    // an operation with one operand still needs its empty second column to reach four fields.
    f.push_back(row.substr(start));
    if (f.size() != 4) throw std::runtime_error("bad row " + std::to_string(line));
    // Only the operands are expanded; a "<c*n>" in the expected column would be compared
    // literally.
    cases.push_back({line, f[0], expand(f[1]), expand(f[2]), f[3]});
  }
  return cases;
}

// The "!" keeps an error apart from a value, whose text starts with a digit or a minus sign.
std::string show(const std::expected<Decimal, std::string>& r) {
  return r ? r->to_string() : "!" + r.error();
}
std::string show(const std::optional<Decimal>& r) { return r ? r->to_string() : "!none"; }

// Throws instead of recording a failure, so an operand that does not parse ends the whole test,
// not just its row. Rows that expect a parse error must use the parsing operations.
Decimal operand(const std::string& text) {
  auto d = Decimal::parse(text);
  if (!d) throw std::runtime_error("operand " + text + ": " + d.error());
  return *d;
}

// Gives the ordering as -1, 0 or 1, the form the cmp rows expect.
int sign_of(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

// Operation names that stand for a rounding mode; for these rows the second operand is the number
// of decimals.
const std::map<std::string, Rounding> kModes = {
    {"round_half_even", Rounding::HalfEven},
    {"round_half_away", Rounding::HalfAwayFromZero},
    {"round_toward_zero", Rounding::TowardZero},
    {"round_away_from_zero", Rounding::AwayFromZero},
    {"round_floor", Rounding::Floor},
    {"round_ceiling", Rounding::Ceiling},
};

TEST(Decimal, MatchesTheOracleTable) {
  const auto cases = load_cases();
  ASSERT_FALSE(cases.empty()) << kTable;
  for (const Case& c : cases) {
    // Operands are cut to 100 characters because expanded ones can be very long.
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.op + " [" + c.a.substr(0, 100) + "] [" + c.b.substr(0, 100) + "]");
    std::string got;
    if (c.op == "parse" || c.op == "sci" || c.op == "json") {
      const auto r = c.op == "parse" ? Decimal::parse(c.a)
                     : c.op == "sci" ? Decimal::parse_scientific(c.a)
                                     : Decimal::parse_json_text(c.a);
      got = show(r);
      if (r) {  // the text form reads back to the same parts
        const auto again = Decimal::parse(got);
        // Stops the test here, since the next lines dereference the value.
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->scale(), r->scale());
        EXPECT_EQ(again->to_string(), got);
      }
    } else if (c.op == "add" || c.op == "sub" || c.op == "mul" || c.op == "div" ||
               c.op == "rem") {
      const Decimal a = operand(c.a), b = operand(c.b);
      const auto r = c.op == "add"   ? a.checked_add(b)
                     : c.op == "sub" ? a.checked_sub(b)
                     : c.op == "mul" ? a.checked_mul(b)
                     : c.op == "div" ? a.checked_div(b)
                                     : a.checked_rem(b);
      got = show(r);
      // rem has no operator form, so only the other four operations are checked for throwing.
      if (!r) {  // the operators throw where the checked forms answer nothing
        if (c.op == "add") {
          EXPECT_THROW(a + b, DecimalOverflow);
        }
        if (c.op == "sub") {
          EXPECT_THROW(a - b, DecimalOverflow);
        }
        if (c.op == "mul") {
          EXPECT_THROW(a * b, DecimalOverflow);
        }
        if (c.op == "div") {
          EXPECT_THROW(a / b, DecimalOverflow);
        }
      }
    } else if (auto mode = kModes.find(c.op); mode != kModes.end()) {
      got = operand(c.a).round(static_cast<std::uint32_t>(std::stoul(c.b)), mode->second).to_string();
    } else if (c.op == "cmp") {
      const Decimal a = operand(c.a), b = operand(c.b);
      const int s = sign_of(a <=> b);
      got = std::to_string(s);
      // Swapping the operands must flip the sign, and equality and hash must agree with the
      // ordering, or ordered and hashed containers would disagree about the same values.
      EXPECT_EQ(sign_of(b <=> a), -s);
      EXPECT_EQ(a == b, s == 0);
      if (s == 0) {
        EXPECT_EQ(a.hash(), b.hash());
      }
    } else if (c.op == "rescale") {
      got = show(operand(c.a).rescale(static_cast<std::uint32_t>(std::stoul(c.b))));
    } else if (c.op == "neg") {
      got = (-operand(c.a)).to_string();
    } else if (c.op == "abs") {
      got = operand(c.a).abs().to_string();
    } else if (c.op == "normalized") {
      const Decimal a = operand(c.a);
      got = a.normalized().to_string();
      EXPECT_EQ(a.normalized(), a);
    } else if (c.op == "to_i64") {
      const auto r = operand(c.a).to_i64();
      got = r ? std::to_string(*r) : "!none";
    } else if (c.op == "double") {
      // Compared as doubles with no tolerance, so the conversion must give the very double strtod
      // reads; continue then skips the text comparison below.
      EXPECT_EQ(operand(c.a).to_double(), std::strtod(c.expected.c_str(), nullptr));
      continue;
    } else {
      ADD_FAILURE() << "unknown operation";
      continue;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Decimal, TableIsWhatTheOracleComputes) {
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string cmd =
      "python3 '" + (korvanta::testing::source_dir() / "tests/tools/decimal_oracle.py").string() +
      "' --check";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(Decimal, BuildsFromPartsAndIntegers) {
  EXPECT_EQ(Decimal(-1234).to_string(), "-1234");
  // The magnitude is one more than the largest int64, so the constructor cannot get it by simply
  // negating the signed value.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal::from_scaled(-150050, 2)->to_string(), "-1500.50");
  EXPECT_FALSE(Decimal::from_scaled(1, 29).has_value());
  // All 96 mantissa bits set is the largest value, 2^96 - 1.
  const auto max = Decimal::from_parts(0xffffffffu, 0xffffffffu, 0xffffffffu, false, 0);
  EXPECT_EQ(max->to_string(), "79228162514264337593543950335");
  EXPECT_FALSE(Decimal::from_parts(1, 0, 0, false, 29).has_value());
  const Decimal d = operand("-12.5");
  const auto back = Decimal::from_parts(d.lo(), d.mid(), d.hi(), d.sign_bit(), d.scale());
  EXPECT_EQ(back->to_string(), "-12.5");
  EXPECT_EQ(Decimal().to_string(), "0");
}

TEST(Decimal, NegativeZeroEqualsZeroButKeepsItsSign) {
  const Decimal z = operand("-0.00");
  EXPECT_TRUE(z.sign_bit());
  EXPECT_FALSE(z.is_negative());
  EXPECT_EQ(z, Decimal(0));
  // The sum drops the sign of the zero but keeps scale 2, the larger of the two.
  EXPECT_EQ((z + Decimal(0)).to_string(), "0.00");
  // a cut-off negative figure shows its sign
  EXPECT_EQ(operand("-0.04").round(1, Rounding::TowardZero).to_string(), "-0.0");
}

TEST(Decimal, EqualValuesShareOneHashSlot) {
  std::unordered_set<Decimal> set;
  for (const char* t : {"10.5", "10.50", "10.500000", "-0", "0.000", "1500", "1500.0"}) {
    set.insert(operand(t));
  }
  // Seven texts but three values: 10.5, 0 and 1500.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(operand("1500.00000000")));
}

TEST(Decimal, CompoundOperatorsKeepTheScaleRules) {
  Decimal total;
  // The total starts at scale 0 and takes scale 2 from the first amount: 1250.00, 1000.00,
  // 1000.10. Multiplying by 0.21 then adds the scales, giving 210.0210 with four decimals.
  for (const char* t : {"1250.00", "-250.00", "0.10"}) total += operand(t);
  EXPECT_EQ(total.to_string(), "1000.10");
  total *= operand("0.21");
  EXPECT_EQ(total.to_string(), "210.0210");
  EXPECT_EQ(total.round(2).to_string(), "210.02");
  EXPECT_THROW(total /= Decimal(0), DecimalOverflow);
}

}  // namespace
}  // namespace korvanta::core
