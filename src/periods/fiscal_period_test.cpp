// The row declaration of fiscal periods.
#include "periods/fiscal_period.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/rows.h"

namespace korvanta::periods {
namespace {

using testing::make_row;
using testing::null;
using testing::num;
using testing::text;
using testing::with;

// A valid row that the tests vary one column at a time through with. It is const, so each case
// starts from the same values.
const testing::Columns kPeriod = {{"company_id", text("acme")},
                                      {"fiscal_year", num(2024)},
                                      {"period_number", num(12)},
                                      {"description", text("Periode 12")},
                                      {"start_date", text("2024-12-01")},
                                      {"end_date", text("2024-12-31")},
                                      {"status", text("Open")}};

TEST(PeriodRecords, PeriodNumberTwelveReadsAsTwelve) {
  auto p = db::read_row<FiscalPeriod>(make_row(kPeriod));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->period_number, 12);
  EXPECT_EQ(p->status, PeriodStatus::Open);
  EXPECT_EQ(p->start_date.to_string(), "2024-12-01");
  EXPECT_EQ(p->end_date.to_string(), "2024-12-31");
  EXPECT_EQ(db::to_text(PeriodStatus::Closed), "Closed");
  // Status texts match by exact case, so "OPEN" is no status.
  EXPECT_FALSE(db::from_text<PeriodStatus>("OPEN"));
}

TEST(PeriodRecords, StatusThenTheOtherColumnsThenTheDatesParsed) {
  // Taken from the parser itself, so the expected message below follows its wording.
  const auto bad_start = core::Date::parse("x").error();
  struct Case {
    std::string name;
    testing::Columns row;
    std::string expected;  // empty: a Storage error naming the column
  };
  // Each case breaks several columns at once, and the error that comes back shows which is checked
  // first. In the last one start_date is declared before description, yet the null description is
  // reported, because a parsed_last column has its text parsed only after the others are read.
  const std::vector<Case> cases = {
      {"status before dates",
       with(with(with(kPeriod, "status", text("Locked")), "start_date", text("x")), "end_date",
            text("2024-13-01")),
       "Storage error: Invalid period status: Locked"},
      {"start date before end date",
       with(with(kPeriod, "start_date", text("x")), "end_date", text("2024-13-01")),
       fmt::format("Storage error: Invalid date: {}", bad_start)},
      // The dates are parsed only after every other column has been read.
      {"unreadable column before the date parse",
       with(with(kPeriod, "start_date", text("x")), "description", null), ""},
  };
  for (const auto& c : cases) {
    auto p = db::read_row<FiscalPeriod>(make_row(c.row));
    ASSERT_FALSE(p) << c.name;
    ASSERT_TRUE(p.error().is<core::DomainError::Storage>()) << c.name;
    // For an unreadable column only its name is checked, not the rest of the message.
    if (c.expected.empty()) {
      EXPECT_NE(p.error().text().find("description"), std::string::npos) << p.error().text();
    } else {
      EXPECT_EQ(p.error().text(), c.expected) << c.name;
    }
  }
}

TEST(PeriodRecords, ListsKeepTheirOrderOrFailWhole) {
  // The third of four rows has an unknown status, so the read must give its error and not the
  // three good rows.
  std::vector<db::Row> rows = {make_row(kPeriod), make_row(with(kPeriod, "period_number", num(1))),
                               make_row(with(kPeriod, "status", text("Gone"))),
                               make_row(kPeriod)};
  auto failed = db::read_rows<FiscalPeriod>(rows);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Storage error: Invalid period status: Gone");

  // Removes the broken row at index 2, leaving periods 12, 1 and 12. The result keeps that order:
  // read_rows neither sorts by period number nor drops the duplicate.
  rows.erase(rows.begin() + 2);
  auto all = db::read_rows<FiscalPeriod>(rows);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].period_number, 12);
  EXPECT_EQ((*all)[1].period_number, 1);

  // No rows is a success with an empty list, not an error.
  auto none = db::read_rows<FiscalPeriod>(std::vector<db::Row>{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace korvanta::periods
