// The demo data set over real HTTP: first and second load, the wipe, each company's own
// template, and the bookings stored through the booking service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

class DemoSeed : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Alpha");
    server_.add_company("B", "Beta");
    admin_ = server_.login(server_.add_user("root", "default", "Admin"));
  }
  json seed(const std::string& body, int expect = 200) {
    auto r = server_.post("/api/v1/demo/seed", body, admin_);
    EXPECT_EQ(r.status, expect) << r.body;
    return r.status == 200 ? json::parse(r.body) : json{};
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // The clock at noon of `day`, so that the seed's day is the same in every time zone near
  // ours; the system clock again once the test ends.
  static core::Instant noon(std::chrono::sys_days day) {
    return core::Instant(day + std::chrono::hours(12));
  }
  void TearDown() override { core::set_clock(nullptr); }
  core::FixedClock clock_{core::Instant{}};

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(DemoSeed, LoadsOnceAddsBookingsAgainAndWipes) {
  EXPECT_EQ(seed(R"({"company_id":"A"})"),
            json::parse(R"({"status":"seeded","company_id":"A","accounts":9,"journals":4,)"
                        R"("relations":4,"transactions":9,"templates":1})"));
  EXPECT_EQ(seed(R"({"company_id":"A"})"),
            json::parse(R"({"status":"seeded","company_id":"A","accounts":0,"journals":0,)"
                        R"("relations":0,"transactions":9,"templates":0})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 18);
  // Numbered by the booking service, one number each.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM transactions WHERE company_id = 'A'"), 18);
  // Every booking balances.
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT transaction_id FROM transaction_lines WHERE "
                  "company_id = 'A' GROUP BY transaction_id HAVING SUM(CASE debit_credit WHEN "
                  "'Debit' THEN CAST(amount AS REAL) ELSE -CAST(amount AS REAL) END) <> 0)"),
            0);

  // Another company gets a template of its own.
  EXPECT_EQ(seed(R"({"company_id":"B"})")["templates"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_templates"), 2);

  auto again = seed(R"({"company_id":"A","wipe_existing":true})");
  EXPECT_EQ(again["accounts"], 9);
  EXPECT_EQ(again["templates"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'B'"), 9);
}

// A wipe takes the company's closed years' rows with the bookings they name: no year stays closed
// by a closing booking that is gone, and the demo's year closes again, writing its own.
TEST_F(DemoSeed, AWipeTakesTheClosedYearsWithTheirBookings) {
  using namespace std::chrono;
  clock_.set(noon(2025y / 12 / 30));
  core::set_clock(&clock_);
  seed(R"({"company_id":"A"})");
  auto close = [&] {
    // The result and capital accounts the close books on (the demo's chart has neither).
    server_.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, "
                 "account_type) VALUES ('A', '99998', 'Resultaat', 'Balance'), ('A', '99997', "
                 "'Eigen vermogen', 'Balance')");
    auto r = server_.post("/api/v1/yearend/2025/close?company_id=A", "", admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body).value("status", "") : r.body;
  };
  EXPECT_EQ(close(), "closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM closed_years WHERE company_id = 'A'"), 1);

  clock_.set(noon(2026y / 1 / 15));
  EXPECT_EQ(seed(R"({"company_id":"A","wipe_existing":true})")["transactions"], 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM closed_years WHERE company_id = 'A'"), 0);
  EXPECT_EQ(close(), "closed");
  // The close wrote a closing booking of its own, which its row names.
  EXPECT_EQ(count("SELECT COUNT(*) FROM closed_years c JOIN transactions t ON t.company_id = "
                  "c.company_id AND t.id = c.closing_transaction_id WHERE c.company_id = 'A' AND "
                  "c.fiscal_year = 2025"),
            1);
}

// A seed refused on the way (its bookings fall in closed periods) changes nothing: the wipe, the
// master data and the bookings before the refused one all go back.
TEST_F(DemoSeed, ARefusedSeedLeavesTheCompanyAsItWas) {
  using namespace std::chrono;
  clock_.set(noon(2026y / 1 / 15));
  core::set_clock(&clock_);
  seed(R"({"company_id":"A"})");
  for (int month = 1; month <= 12; ++month) {
    const core::Date first = *core::Date::from_ymd(2026, month, 1);
    server_.exec("INSERT OR REPLACE INTO fiscal_periods (company_id, fiscal_year, period_number, "
                 "description, start_date, end_date, status) VALUES ('A', 2026, ?1, 'p', ?2, ?3, "
                 "'Closed')",
                 {month, first.to_string(), first.add_months(1).add_days(-1).to_string()});
  }
  const std::string state =
      "SELECT (SELECT COUNT(*) FROM transactions WHERE company_id = 'A') * 10000 + (SELECT "
      "COUNT(*) FROM ledger_accounts WHERE company_id = 'A') * 100 + (SELECT COUNT(*) FROM "
      "relations WHERE company_id = 'A')";
  const std::int64_t before = count(state);
  for (const char* body : {R"({"company_id":"A","wipe_existing":true})", R"({"company_id":"A"})"}) {
    SCOPED_TRACE(body);
    auto r = server_.post("/api/v1/demo/seed", body, admin_);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_NE(r.body.find("error.period_closed"), std::string::npos) << r.body;
    EXPECT_EQ(count(state), before);
  }
}

// A demo company the seed makes files by a start month of its own, as every company made does.
TEST_F(DemoSeed, ACompanyItMakesGetsItsOwnStartMonth) {
  seed(R"({"company_id":"demo"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'demo' AND key = "
                  "'fiscal_year_start_month'"),
            1);
}

TEST_F(DemoSeed, NeedsAdminSettingsAndAnOpenCompany) {
  auto boek = server_.login(server_.add_user("boek", "A", "Boekhouder"));
  EXPECT_EQ(server_.post("/api/v1/demo/seed?company_id=A", R"({"company_id":"A"})", boek).status,
            403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

}  // namespace
}  // namespace korvanta
