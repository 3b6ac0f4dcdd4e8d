// A company whose year runs from July to June depreciates by its own year: an asset bought in
// September is depreciated for ten months of it, booked on 30 June in period 12, and the annual
// report's schedule and the year-end checklist count the same year. Over real HTTP on a real
// database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// Drives one small year-end through the server's routes and reads the results back both from the
// answers and straight from the tables. SetUp leaves a company with a year start in month 7, the
// periods of 2026 and one asset not yet depreciated; gtest builds this fixture anew for each test.
// The first test follows that asset in order: checklist, calculation, posting, checklist again,
// next year, annual report. The second fills two inboxes with dates around the year's edges and
// reads only the checklist.
class JulyYear : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Sportclub");
    // Set before the periods are created below, since period 12 of 2026 is expected to be June
    // 2027.
    server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('A', "
                 "'fiscal_year_start_month', '7')");
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('A', "
        "'44400', 'Afschrijvingen', 'ProfitLoss'), ('A', '00400', 'Cumulatieve afschrijving', "
        "'Balance')");
    admin_ = server_.login(server_.add_user("beheer", "A", "Admin"));
    // A fatal failure here makes gtest skip the test body, so no test runs without periods.
    ASSERT_EQ(server_.post("/api/v1/periods?company_id=A&year=2026", "", admin_).status, 200);
    // 1200.00 over one year with no residual value is 100.00 a month, the figure behind the
    // amounts expected below.
    server_.exec(
        "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
        "purchase_price, depreciation_method, depreciation_years, residual_value, "
        "expense_account_id) VALUES ('a1', 'A', 'Scorebord', 'Inventaris', '2026-09-01', "
        "'1200.00', 'linear', 1, '0', '44400')");
  }
  json ok(const RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // First column of the first row; no row and an SQL null both give "NULL", so a missing record
  // shows up as a readable mismatch.
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    return row && !row->is_null(0) ? row->text(0).value_or("") : "NULL";
  }
  // Pairs a step's status with its detail as a two-element array. An unknown key gives null, which
  // equals no expected pair. Objects in ordered_json compare in key order, so the expected details
  // list their keys as the server does.
  json checklist_hint(const std::string& key) {
    json steps = ok(server_.get("/api/v1/yearend/2026/checklist?company_id=A", admin_))["steps"];
    for (const auto& s : steps)
      if (s["key"] == key) return json{s["auto_status"], s["auto_detail"]};
    return nullptr;
  }

  testing::TestServer server_;
  Caller admin_;
};

TEST_F(JulyYear, AnAssetBoughtInSeptemberIsDepreciatedForTenMonthsOnThirtyJune) {
  ASSERT_EQ(text("SELECT start_date || '..' || end_date FROM fiscal_periods WHERE company_id = "
                 "'A' AND fiscal_year = 2026 AND period_number = 12"),
            "2027-06-01..2027-06-30");
  EXPECT_EQ(checklist_hint("depreciation"),
            (json{false, {{"assets_total", 1}, {"assets_missing_depreciation", 1}}}));

  const json figures = ok(server_.post(
      "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=A&year=2026", "",
      admin_));
  // September 2026 through June 2027 is 10 months: 10 x 100.00 = 1000.00, leaving 200.00 of the
  // 1200.00.
  EXPECT_EQ(figures["total_depreciation"], "1000.00");
  EXPECT_EQ(figures["schedule"][0]["months_in_year"], 10);
  EXPECT_EQ(figures["schedule"][0]["book_value_end_of_year"], "200.00");

  const json posted = ok(server_.post(
      "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=A&year=2026", "", admin_));
  // Fatal, because the transaction_id read below exists only for a booking that was made.
  ASSERT_EQ(posted["status"], "posted") << posted.dump();
  EXPECT_EQ(posted["total_depreciation"], "1000.00");
  // The date falls in calendar 2027 while the booking keeps fiscal year 2026.
  EXPECT_EQ(text("SELECT date || ' ' || fiscal_year || '/' || period_number FROM transactions "
                 "WHERE company_id = 'A' AND id = " +
                 std::to_string(posted["transaction_id"].get<std::int64_t>())),
            "2027-06-30 2026/12");
  EXPECT_EQ(checklist_hint("depreciation"),
            (json{true, {{"assets_total", 1}, {"assets_missing_depreciation", 0}}}));

  // The next season takes the last two months.
  const json next = ok(server_.post(
      "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=A&year=2027", "",
      admin_));
  EXPECT_EQ(next["total_depreciation"], "200.00");
  EXPECT_EQ(next["schedule"][0]["fully_depreciated"], true);

  // The annual report's schedule: bought in this year, ten months written off.
  const json doc =
      ok(server_.get("/api/v1/annual-report/generate?company_id=A&fiscal_year=2026", admin_));
  const json& category = doc["fixed_assets"]["categories"][0];
  EXPECT_EQ(category["additions"], "1200.00");
  EXPECT_EQ(category["opening_cost"], "0");
  EXPECT_EQ(category["depreciation_this_year"], "-1000.00");
  EXPECT_EQ(category["closing_book_value"], "200.00");
}

TEST_F(JulyYear, TheChecklistCountsTheDatesOfTheFiscalYear) {
  // March 2027 lies in fiscal 2026, March 2026 in fiscal 2025.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, "
               "debit_credit, dedup_hash) VALUES ('A', '2027-03-01', '1', 'Debit', 'h1'), ('A', "
               "'2026-03-01', '1', 'Debit', 'h2'), ('A', '2026-07-01', '1', 'Debit', 'h3')");
  // One message late on the last day of the year, one on the morning after: only the first may
  // count.
  server_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('A', 1, "
               "'2027-06-30 23:00:00'), ('A', 2, '2027-07-01 08:00:00')");
  // 2027-03-01 and the opening day 2026-07-01 count; 2026-03-01 does not.
  EXPECT_EQ(checklist_hint("bank_imported"), (json{false, {{"pending", 2}}}));
  EXPECT_EQ(checklist_hint("invoices_booked"), (json{false, {{"pending", 1}}}));
}

}  // namespace
}  // namespace korvanta
