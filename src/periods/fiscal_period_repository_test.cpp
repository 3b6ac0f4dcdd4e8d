/*
 * Checks how the periods of a year are generated and how the repository reads, closes and counts
 * them. Apart from the parsing of the start month, each test works on a CompanyDatabase of its
 * own, so no rows carry over between tests. Periods come from ensure_fiscal_periods and are read
 * back through the repository; raw SQL supplies the states those calls would not produce. Where
 * generation must fail, the tests check both the error and that no rows were left behind.
 */
#include "periods/fiscal_period_repository.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "periods/period_generation.h"

namespace korvanta::periods {
namespace {

using testing::CompanyDatabase;

// An upsert, so a test can change the month of the same company later, as ShiftedFiscalYears does
// for acme with 7 and then 99. The value is passed as text, which lets out-of-range settings be
// stored too.
void set_start_month(const CompanyDatabase& db, std::string_view company, std::string_view value) {
  db.exec(
      "INSERT INTO settings (company_id, key, value) VALUES (?1, 'fiscal_year_start_month', "
      "?2) ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value",
      {company, value});
}

using Counts = std::pair<std::int64_t, std::int64_t>;

// Dates are held as text so that expectations read as plain dates; EXPECT_EQ needs the equality
// operator.
struct Span {
  std::string start, end;
  bool operator==(const Span&) const = default;
};

// Throws on a failed read because the ASSERT macros need a function returning void. GoogleTest
// reports the exception as a failure of the calling test, before it indexes into an empty list.
std::vector<Span> spans(const CompanyDatabase& db, std::string_view company, std::int32_t year) {
  auto list = storage::list_periods(db.pool(), company, year);
  if (!list) throw std::runtime_error(list.error().text());
  std::vector<Span> out;
  for (const auto& p : *list) out.push_back({p.start_date.to_string(), p.end_date.to_string()});
  return out;
}

TEST(PeriodGeneration, StartMonthSettingTexts) {
  // Numbers outside 1 to 12 are clamped: "0" gives 1 and "13" gives 12. One leading plus is
  // accepted; blanks, a minus, a decimal point or no digits give 1. 4294967295 still fits 32
  // unsigned bits and clamps to 12, while 4294967296 does not fit and falls back to 1.
  const std::vector<std::pair<std::string, unsigned>> cases = {
      {"1", 1},           {"7", 7},          {"+3", 3}, {"0", 1},   {"13", 12}, {"99", 12},
      {"4294967295", 12}, {"4294967296", 1}, {" 3", 1}, {"3 ", 1},  {"3.0", 1}, {"-3", 1},
      {"abc", 1},         {"", 1},           {"+", 1},  {"++3", 1}, {"012", 12}};
  for (const auto& [text, month] : cases)
    EXPECT_EQ(start_month_from_setting(text), month) << '"' << text << '"';
}

TEST(PeriodGeneration, CalendarYearByDefault) {
  CompanyDatabase db;
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  auto list = *storage::list_periods(db.pool(), "acme", 2024);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0].description, "Periode 1");
  EXPECT_EQ(list[11].description, "Periode 12");
  EXPECT_EQ(list[0].status, PeriodStatus::Open);
  auto s = spans(db, "acme", 2024);
  EXPECT_EQ(s[0], (Span{"2024-01-01", "2024-01-31"}));
  // 2024 is a leap year, so the second period ends on the 29th.
  EXPECT_EQ(s[1], (Span{"2024-02-01", "2024-02-29"}));
  EXPECT_EQ(s[11], (Span{"2024-12-01", "2024-12-31"}));
}

TEST(PeriodGeneration, ShiftedFiscalYears) {
  CompanyDatabase db;
  set_start_month(db, "acme", "7");
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  auto s = spans(db, "acme", 2024);
  ASSERT_EQ(s.size(), 12u);
  // The fiscal year carries the number of the calendar year it starts in. From July, index 5 is
  // December 2024 and index 6 is January 2025, so February at index 7 has the 28 days of 2025.
  EXPECT_EQ(s[0], (Span{"2024-07-01", "2024-07-31"}));
  EXPECT_EQ(s[5], (Span{"2024-12-01", "2024-12-31"}));
  EXPECT_EQ(s[6], (Span{"2025-01-01", "2025-01-31"}));
  EXPECT_EQ(s[7], (Span{"2025-02-01", "2025-02-28"}));
  EXPECT_EQ(s[11], (Span{"2025-06-01", "2025-06-30"}));

  // The company's own setting wins over the default company's.
  db.exec("INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie')");
  // If the default company's 7 were used, other's year would start on 2023-07-01 instead of
  // 2023-02-01.
  set_start_month(db, "default", "7");
  set_start_month(db, "other", "2");
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "other", 2023));
  s = spans(db, "other", 2023);
  EXPECT_EQ(s[0], (Span{"2023-02-01", "2023-02-28"}));
  EXPECT_EQ(s[11], (Span{"2024-01-01", "2024-01-31"}));
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "other", 2024));
  EXPECT_EQ(spans(db, "other", 2024)[0], (Span{"2024-02-01", "2024-02-29"}));

  // 99 is clamped to 12, so the year runs from December 2030 to November 2031. A year without
  // periods is needed here, since generation would leave the stored periods of 2024 as they are.
  set_start_month(db, "acme", "99");
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2030));
  s = spans(db, "acme", 2030);
  EXPECT_EQ(s[0], (Span{"2030-12-01", "2030-12-31"}));
  EXPECT_EQ(s[11], (Span{"2031-11-01", "2031-11-30"}));
}

TEST(PeriodGeneration, RepeatsAddOnlyWhatIsMissing) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // The description 'oud' and the identical dates mark these five rows, so a later overwrite would
  // show.
  for (int p = 1; p <= 5; ++p)
    db.exec(
        "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
        "start_date, end_date) VALUES ('acme', 2024, ?1, 'oud', '2024-01-01', '2024-01-31')",
        {p});
  ASSERT_TRUE(storage::close_period(pool, "acme", 2024, 2));
  // The first call adds periods 6 to 12 and the second finds nothing to add. Period 5 keeps 'oud',
  // and period 2 stays closed.
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2024));
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2024));
  auto list = *storage::list_periods(pool, "acme", 2024);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[4].description, "oud");
  EXPECT_EQ(list[5].description, "Periode 6");
  EXPECT_EQ(list[1].status, PeriodStatus::Closed);

  auto ghost = storage::ensure_fiscal_periods(pool, "ghost", 2024);
  ASSERT_FALSE(ghost);
  EXPECT_TRUE(ghost.error().is<core::DomainError::Storage>());
  EXPECT_NE(ghost.error().text().find("company_id does not reference an existing company"),
            std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'ghost'"), 0);

  // This refusal is a Validation error, unlike the Storage error for the unknown company above.
  auto far = storage::ensure_fiscal_periods(pool, "acme", 9999);
  ASSERT_FALSE(far);
  EXPECT_TRUE(far.error().is<core::DomainError::Validation>());
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 9999"), 0);
}

TEST(PeriodGeneration, AFailedPeriodLeavesTheYearWithoutAny) {
  CompanyDatabase db;
  // The trigger aborts period 6 alone and lets the other eleven through, so a count of 0 shows
  // that the failure leaves none of them behind.
  db.exec(
      "CREATE TRIGGER refuse_sixth BEFORE INSERT ON fiscal_periods WHEN NEW.period_number = 6 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = storage::ensure_fiscal_periods(db.pool(), "acme", 2024);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("refused"), std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme'"), 0);
}

TEST(FiscalPeriodRepository, GetCloseAndCount) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // The star unwraps the Result, so this checks for an absent row rather than a failed read.
  EXPECT_FALSE(*storage::get_period(pool, "acme", 2024, 1));
  EXPECT_TRUE(storage::list_periods(pool, "acme", 2024)->empty());
  EXPECT_EQ(*storage::period_status_counts(pool, "acme", 2024), Counts(0, 0));

  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2024));
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2025));
  for (std::uint8_t p : {1, 5, 9}) ASSERT_TRUE(storage::close_period(pool, "acme", 2024, p));
  ASSERT_TRUE(storage::close_period(pool, "acme", 2024, 5));   // already closed
  // ASSERT_TRUE looks at whether the Result holds a value, not at the bool inside it. The call
  // passes although its answer is false.
  ASSERT_TRUE(storage::close_period(pool, "acme", 2024, 13));  // no such period
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE period_number = 13"), 0);

  auto p5 = *storage::get_period(pool, "acme", 2024, 5);
  ASSERT_TRUE(p5);
  EXPECT_EQ(p5->status, PeriodStatus::Closed);
  EXPECT_EQ(p5->start_date.to_string(), "2024-05-01");
  // Periods 1, 5 and 9 are closed; closing 5 twice does not count it twice.
  EXPECT_EQ(*storage::period_status_counts(pool, "acme", 2024), Counts(9, 3));
  EXPECT_EQ(*storage::count_closed_periods(pool, "acme"), 3);

  ASSERT_TRUE(storage::close_fiscal_year(pool, "acme", 2025));
  // 2031 has no periods, yet closing it succeeds and adds nothing: the total below is 3 from 2024
  // plus 12 from 2025.
  ASSERT_TRUE(storage::close_fiscal_year(pool, "acme", 2031));
  EXPECT_EQ(*storage::period_status_counts(pool, "acme", 2025), Counts(0, 12));
  EXPECT_EQ(*storage::count_closed_periods(pool, "acme"), 15);
  EXPECT_EQ(*storage::count_closed_periods(pool, "other"), 0);

  // 30 February has the form of a date but does not exist. It is written by SQL because a stored
  // date can only go wrong past the repository.
  db.exec(
      "UPDATE fiscal_periods SET end_date = '2024-02-30' WHERE fiscal_year = 2024 AND "
      "period_number = 2");
  auto broken = storage::get_period(pool, "acme", 2024, 2);
  ASSERT_FALSE(broken);
  // rfind with position 0 tests for a prefix, leaving the parser's own wording open.
  EXPECT_EQ(broken.error().text().rfind("Storage error: Invalid date: ", 0), 0u);
  // One unreadable row fails the whole list; the other eleven periods are not returned.
  EXPECT_FALSE(storage::list_periods(pool, "acme", 2024));
}

}  // namespace
}  // namespace korvanta::periods
