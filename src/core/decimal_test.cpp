#include "core/decimal.h"

#include <gtest/gtest.h>

namespace korvanta::core {
namespace {

Decimal D(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) throw std::runtime_error(d.error());
  return *d;
}

TEST(DecimalSmoke, Basics) {
  EXPECT_EQ(D("1500.50").to_string(), "1500.50");
  EXPECT_EQ((D("1.10") + D("2.205")).to_string(), "3.305");
  EXPECT_EQ((D("1.10") - D("2.205")).to_string(), "-1.105");
  EXPECT_EQ(D("10.5"), D("10.50"));
  EXPECT_EQ((D("1") / D("3")).to_string(), "0.3333333333333333333333333333");
}

}  // namespace
}  // namespace korvanta::core
