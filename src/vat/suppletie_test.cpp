// The amount reader of the suppletie worksheet: the forms it reads and the texts it refuses.
#include "vat/suppletie.h"

#include <gtest/gtest.h>

namespace korvanta::vat::suppletie {
namespace {

TEST(SuppletieAmount, ReadsExactlyTheDutchAndPlainForms) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: refused
  } cases[] = {
      // Plain digits, with one decimal point or comma and one or two decimals.
      {"1171", "1171"},
      {"-1171", "-1171"},
      {"+1171", "1171"},
      {"1171.5", "1171.5"},
      {"1171.00", "1171.00"},
      {"1171,00", "1171.00"},
      {"0,01", "0.01"},
      {" 12,5 ", "12.5"},
      {"", "0"},
      {"   ", "0"},
      // Thousands points in groups of three, before a decimal comma or alone (two or more).
      {"1.171,00", "1171.00"},
      {"-1.171,5", "-1171.5"},
      {"12.171.000,50", "12171000.50"},
      {"12.171.000", "12171000"},
      {"-1.234.567", "-1234567"},
      // One point before three digits reads two ways; a third decimal is never cut.
      {"1.171", nullptr},
      {"1.500", nullptr},
      {"-1.500", nullptr},
      {"63,005", nullptr},
      {"999,999", nullptr},
      {"1.5001", nullptr},
      // Separators where no reading holds.
      {"1_1", nullptr},
      {"1,171.00", nullptr},
      {"1,171,00", nullptr},
      {"1.17,00", nullptr},
      {"1171.", nullptr},
      {"1171,", nullptr},
      {",50", nullptr},
      {".5", nullptr},
      {"1234.567,00", nullptr},
      {"12.171.00", nullptr},
      {"1..171", nullptr},
      {"1.171.000,", nullptr},
      {"1.171,000", nullptr},
      {"12 50", nullptr},
      {"--1", nullptr},
      {"-", nullptr},
      {"1e3", nullptr},
      {"veel", nullptr},
      {"99999999999999999999999999999999", nullptr},
  };
  for (const auto& c : cases) {
    auto read = parse_nl_decimal(c.text);
    if (!c.expected) {
      EXPECT_FALSE(read.has_value()) << '"' << c.text << "\" read as " << read->to_string();
      continue;
    }
    ASSERT_TRUE(read.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(read->to_string(), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace korvanta::vat::suppletie
