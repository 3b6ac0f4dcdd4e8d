#include "periods/number_control.h"

#include <gtest/gtest.h>

namespace korvanta::periods {
namespace {

TEST(SplitRef, TrailingAsciiDigitsOnly) {
  struct Case {
    std::string ref;
    std::optional<SplitRef> split;
  };
  const std::vector<Case> cases = {
      {"F2024-0007", SplitRef{"F2024-", 7, 4}},
      {"12345", SplitRef{"", 12345, 5}},
      {"INV-A", std::nullopt},
      {"F1 ", std::nullopt},
      {"F\xD9\xA1", std::nullopt},  // an Arabic-Indic digit is no digit here
      {"X9223372036854775807", SplitRef{"X", 9223372036854775807, 19}},
      {"X9223372036854775808", std::nullopt},
      // Fits by its leading zeros, but cannot be written back with its width.
      {"X" + std::string(65536, '0') + "1", std::nullopt},
      {std::string(65534, '0') + "1", SplitRef{"", 1, 65535}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_ref(c.ref), c.split) << c.ref.substr(0, 24);
}

}  // namespace
}  // namespace korvanta::periods
