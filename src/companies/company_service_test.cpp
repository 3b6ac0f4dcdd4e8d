/*
 * Checks the two service functions that need no database, the deadline count and the id refusal,
 * against tables of cases.
 */
#include "companies/company_service.h"

#include <gtest/gtest.h>

namespace korvanta::companies {
namespace {

// The deadline day itself counts as 0, and 31 December reaches over the year end to 31 January, 31
// days on.
TEST(VatDeadline, DaysToTheNextQuarterlyDeadline) {
  struct Case {
    int y, m, d;
    std::int64_t days;
  } cases[] = {{2025, 1, 1, 119}, {2024, 1, 1, 120}, {2025, 1, 10, 110}, {2025, 4, 30, 0},
               {2025, 5, 1, 91},  {2025, 8, 1, 91},  {2025, 11, 1, 91},  {2025, 12, 31, 31}};
  for (const auto& c : cases)
    EXPECT_EQ(days_to_vat_deadline(*core::Date::from_ymd(c.y, c.m, c.d)), c.days)
        << c.y << "-" << c.m << "-" << c.d;
}

TEST(CompanyIds, RouteWordsBlanksAndSeparatorsAreRefused) {
  for (const char* id : {"system", " System", "purge", "Backup", "a b", "a\tb", "a/b", "a%b", "a\\b"})
    EXPECT_TRUE(refused_company_id(id).has_value()) << id;
  for (const char* id : {"acme", "Default", "klant-01", "bv_2"})
    EXPECT_FALSE(refused_company_id(id).has_value()) << id;
}

}  // namespace
}  // namespace korvanta::companies
