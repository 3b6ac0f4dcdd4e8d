// The fiscal year's start month as a company's own over real HTTP on a real database file: a new
// company takes default's month and the periods of its current year, a save takes a quarter's
// first month and remakes the periods until the first booking, and an association whose year
// runs from July reads its calendar quarters by date: the ICP listing, the KOR's turnover and
// the unfiled-return item, while the worksheet keeps the fiscal year's periods.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "action_items/action_items.h"
#include "app/testing/server.h"
#include "core/date.h"
#include "core/decimal.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// The fiscal year that holds today for a year starting in `month`, as a test figures it.
int current_fiscal_year(unsigned month) {
  const core::Date today = core::today_local();
  return today.month() >= month ? today.year() : today.year() - 1;
}

class StartMonth : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("beheer", "default", "Admin")); }

  RawResponse save(const std::string& company, const std::string& value) {
    return server_.post("/api/v1/settings?company_id=" + company,
                        json{{"company_id", company},
                             {"key", "fiscal_year_start_month"},
                             {"value", value}}
                            .dump(),
                        admin_);
  }
  std::string own_month(const std::string& company) {
    auto row = server_.pool().fetch_optional(
        "SELECT value FROM settings WHERE company_id = ?1 AND key = 'fiscal_year_start_month'",
        {company});
    return row && *row ? *(*row)->text(0) : "<none>";
  }
  // "year: first day of period 1 .. last day of period 12" for every year of the company.
  std::vector<std::string> years(const std::string& company) {
    auto rows = server_.pool().fetch_all(
        "SELECT fiscal_year, MIN(start_date), MAX(end_date), COUNT(*), SUM(status = 'Closed') "
        "FROM fiscal_periods WHERE company_id = ?1 GROUP BY fiscal_year ORDER BY fiscal_year",
        {company});
    std::vector<std::string> out;
    for (const auto& r : *rows)
      out.push_back(fmt::format("{}: {} .. {} ({}, {} closed)", *r.i64(0), *r.text(1), *r.text(2),
                                *r.i64(3), *r.i64(4)));
    return out;
  }
  std::string year_line(int year, unsigned month, int closed = 0) {
    const auto first = *core::Date::from_ymd(year, month, 1);
    return fmt::format("{}: {} .. {} (12, {} closed)", year, first.to_string(),
                       first.add_months(12).add_days(-1).to_string(), closed);
  }

  TestServer server_;
  Caller admin_;
};

TEST_F(StartMonth, ANewCompanyTakesDefaultsMonthAsItsOwnWithItsCurrentYear) {
  ASSERT_EQ(save("default", "7").status, 200);
  ASSERT_EQ(server_.post("/api/v1/companies", R"({"id":"club","name":"Club"})", admin_).status,
            200);
  EXPECT_EQ(own_month("club"), "7");
  EXPECT_EQ(years("club"), std::vector<std::string>{year_line(current_fiscal_year(7), 7)});
  // A later save in default is for the companies made after it.
  ASSERT_EQ(save("default", "1").status, 200);
  ASSERT_EQ(server_.post("/api/v1/companies", R"({"id":"later","name":"Later"})", admin_).status,
            200);
  EXPECT_EQ(own_month("club"), "7");
  EXPECT_EQ(own_month("later"), "1");
  EXPECT_EQ(years("later"), std::vector<std::string>{year_line(current_fiscal_year(1), 1)});
}

TEST_F(StartMonth, ASaveTakesOnlyTheFirstMonthOfACalendarQuarter) {
  server_.add_company("A", "A BV");
  for (const std::string company : {"A", "default"}) {
    for (const std::string value : {"4", "10", "7", "1"}) {
      SCOPED_TRACE(company + " '" + value + "'");
      RawResponse r = save(company, value);
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(own_month(company), value);
    }
    for (const std::string value : {"0", "3", "13", "07", "+4", " 4", "4 ", "", "juli", "-1"}) {
      SCOPED_TRACE(company + " '" + value + "'");
      RawResponse r = save(company, value);
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_NE(r.body.find(R"("error_key":"error.validation")"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find("fiscal_year_start_month must be 1, 4, 7 or 10"), std::string::npos)
          << r.body;
      EXPECT_EQ(own_month(company), "1");
    }
  }
}

TEST_F(StartMonth, ASaveRemakesThePeriodsUntilAnythingIsKeptInThem) {
  server_.add_company("A", "A BV");
  // Calendar years 2020 and 2030 are made again from July, with the year that holds today.
  for (int year : {2020, 2030})
    ASSERT_EQ(server_.request("POST", "/api/v1/periods?company_id=A&year=" + std::to_string(year),
                              admin_, "")
                  .status,
              200);
  ASSERT_EQ(save("A", "7").status, 200);
  const int current = current_fiscal_year(7);
  std::set<std::string> lines{year_line(2020, 7), year_line(current, 7), year_line(2030, 7)};
  const std::vector<std::string> want(lines.begin(), lines.end());
  EXPECT_EQ(years("A"), want);
  ASSERT_EQ(save("A", "7").status, 200);  // the same month again changes nothing

  // Whatever is keyed by a fiscal year and its periods stops another month, and the refusal
  // names it; nothing changes.
  server_.exec("INSERT INTO stakeholders (id, company_id, name) VALUES ('P1', 'A', 'Vennoot')");
  struct Holder {
    std::string what, keep, undo;
  };
  const Holder holders[] = {
      {"a VAT return filed for 2030 quarter 1",
       "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
       "VALUES ('A', 2030, 'quarter', 1)",
       "DELETE FROM vat_return_status"},
      {"budget amounts for 2030 month 1",
       "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('A', "
       "2030, '80000', 1, '100.00')",
       "DELETE FROM budgets"},
      {"period 3 of 2030 closed",
       "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'A' AND fiscal_year = "
       "2030 AND period_number = 3",
       "UPDATE fiscal_periods SET status = 'Open'"},
      {"a year-end checklist for 2030",
       "INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, marked_na) VALUES "
       "('A', 2030, 'bank_reconciled', 1)",
       "DELETE FROM year_end_checklist"},
      {"a partner profit share for 2030",
       "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct) "
       "VALUES ('A', 'P1', 2030, '50')",
       "DELETE FROM partner_profit_shares"},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.what);
    server_.exec(h.keep);
    RawResponse r = save("A", "10");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find(R"("error_key":"error.validation")"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("cannot change from 7 to 10: company 'A' has " + h.what),
              std::string::npos)
        << r.body;
    EXPECT_EQ(own_month("A"), "7");
    server_.exec(h.undo);
    EXPECT_EQ(years("A"), want);
  }
  // The margin scheme's totals are calendar months: they keep nothing.
  server_.exec("INSERT INTO margin_period_totals (company_id, fiscal_year, period_number) VALUES ('A', 2030, 1)");
  ASSERT_EQ(save("A", "10").status, 200);
  ASSERT_EQ(save("A", "7").status, 200);
  EXPECT_EQ(years("A"), want);

  // A booking, held or posted, stops another month.
  testing::seed_booking(server_.pool(), {.company = "A", .date = fmt::format("{}-07-05", current),
                                         .period = 1, .fiscal_year = current, .posted = false});
  RawResponse r = save("A", "10");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.body.find(R"("error_key":"error.validation")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("cannot change from 7 to 10: company 'A' has bookings"), std::string::npos)
      << r.body;
  EXPECT_EQ(own_month("A"), "7");
  EXPECT_EQ(years("A"), want);
  EXPECT_EQ(save("A", "7").status, 200);
}

// An association whose year runs from July to June, made as the README says.
class July : public StartMonth {
 protected:
  void SetUp() override {
    StartMonth::SetUp();
    ASSERT_EQ(server_.post("/api/v1/companies", R"({"id":"club","name":"Tennisclub"})", admin_)
                  .status,
              200);
    ASSERT_EQ(save("club", "7").status, 200);
    ASSERT_EQ(server_.request("POST", "/api/v1/periods?company_id=club&year=2025", admin_, "")
                  .status,
              200);
    server_.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, "
                 "tax_ident) VALUES ('club', 'de', 'Verein', 'DE', 'DE123456789')");
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('club', '80002', 'Contributies', 'ProfitLoss'), ('club', '80003', 'Toernooien "
                 "EU', 'ProfitLoss'), ('club', '13000', 'Debiteuren', 'Balance')");
  }
  // A sale dated `date`, filed in its own period of the July year: `icp` to the German club on
  // 80003, `home` on 80002.
  void sale(const std::string& date, const std::string& icp, const std::string& home = "0.00") {
    const auto d = *core::Date::parse(date);
    const int year = d.month() >= 7 ? d.year() : d.year() - 1;
    const int period = static_cast<int>((d.month() + 5) % 12) + 1;
    testing::SeedBooking b{.company = "club", .date = date, .period = period, .fiscal_year = year};
    b.lines = {{.account = "80003", .amount = icp, .side = "Credit", .relation = "de"},
               {.account = "80002", .amount = home, .side = "Credit"},
               {.account = "13000",
                .amount = (*core::Decimal::parse(icp) + *core::Decimal::parse(home)).to_string(),
                .side = "Debit"}};
    testing::seed_booking(server_.pool(), b);
  }
  json get(const std::string& target) {
    RawResponse r = server_.get(target, admin_);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r.status == 200 ? json::parse(r.body) : json();
  }
  // The vat_not_filed item on `today`: "year Qq", or "" without one.
  std::string unfiled(const std::string& today) {
    auto items = action_items::build(server_.pool(), "club", *core::Date::parse(today));
    EXPECT_TRUE(items) << items.error().text();
    if (!items) return "error";
    for (const auto& item : *items) {
      if (item.type != "vat_not_filed") continue;
      return fmt::format("{} Q{}", *item.title_params[0].number, *item.title_params[1].number);
    }
    return "";
  }
  void filed(int fiscal_year, int quarter) {
    server_.exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, "
                 "period_number) VALUES ('club', ?1, 'quarter', ?2)",
                 {fiscal_year, quarter});
  }
};

TEST_F(July, CalendarQuartersAreReadByDateAndTheWorksheetByPeriod) {
  sale("2025-03-10", "2000.00");            // calendar Q1 2025: fiscal 2024, period 9
  sale("2025-09-30", "1000.00");            // Q3 2025: fiscal 2025, period 3
  sale("2025-10-01", "100.00", "50.00");    // Q4 2025: period 4
  sale("2025-12-31", "200.00");             // Q4 2025: period 6
  sale("2026-01-01", "300.00", "70.00");    // Q1 2026: period 7
  sale("2026-04-05", "400.00");             // Q2 2026: period 10

  struct Listing {
    int year, quarter;
    std::string goods;
  };
  for (const auto& l : std::vector<Listing>{{2025, 4, "300.00"}, {2026, 1, "300.00"},
                                            {2025, 3, "1000.00"}, {2025, 1, "2000.00"}}) {
    SCOPED_TRACE(fmt::format("ICP {} Q{}", l.year, l.quarter));
    json icp = get(fmt::format("/api/v1/vat/icp?company_id=club&year={}&quarter={}", l.year,
                               l.quarter));
    EXPECT_EQ(icp["total_goods"], l.goods) << icp.dump();
  }
  // The worksheet speaks in the fiscal year's periods: 4-6 is October to December.
  for (auto [from, home] : {std::pair{4, 50}, std::pair{7, 70}}) {
    json w = get(fmt::format(
        "/api/v1/vat/ob-worksheet?company_id=club&fiscal_year=2025&from_period={}&to_period={}",
        from, from + 2));
    EXPECT_EQ(w["r1a_rev"], home) << w.dump();
  }
  // The KOR's turnover is the calendar year's.
  EXPECT_EQ(get("/api/v1/kor/status?company_id=club&year=2025")["ytd_revenue"], "3350.00");
  EXPECT_EQ(get("/api/v1/kor/status?company_id=club&year=2026")["ytd_revenue"], "770.00");
}

TEST_F(July, AnUnfiledCalendarQuarterLooksUpTheReturnOfItsFiscalQuarter) {
  sale("2025-11-15", "100.00");  // calendar Q4 2025: fiscal 2025, quarter 2
  sale("2026-02-15", "100.00");  // calendar Q1 2026: fiscal 2025, quarter 3
  EXPECT_EQ(unfiled("2026-01-20"), "2025 Q4");
  filed(2025, 4);  // the calendar's numbers are another return
  EXPECT_EQ(unfiled("2026-01-20"), "2025 Q4");
  filed(2025, 2);
  EXPECT_EQ(unfiled("2026-01-20"), "");
  EXPECT_EQ(unfiled("2026-05-10"), "2026 Q1");
  filed(2025, 3);
  EXPECT_EQ(unfiled("2026-05-10"), "");
}

// The season's own audit file makes a copy with the same start month and the same periods.
TEST_F(July, ItsAuditFileMakesACopyOfTheSameYear) {
  sale("2025-10-01", "100.00", "0.00");
  RawResponse file = server_.get("/api/v1/xaf/export?company_id=club&year=2025", admin_);
  ASSERT_EQ(file.status, 200) << file.body;
  const std::string boundary = "seizoen";
  const std::string form = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"club_2025.xaf\"\r\n\r\n" +
                           file.body + "\r\n--" + boundary + "--\r\n";
  RawResponse imported =
      server_.request("POST", "/api/v1/xaf/import?company_id=kopie", admin_, form,
                      "multipart/form-data; boundary=" + boundary);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(own_month("kopie"), "7");
  EXPECT_EQ(years("kopie").at(0), year_line(2025, 7));
  // Into a company of January it does not go.
  server_.add_company("jan", "Januari");
  RawResponse refused = server_.request("POST", "/api/v1/xaf/import?company_id=jan", admin_, form,
                                        "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.body.find("starts in month 7, the fiscal years of company 'jan' in month 1"),
            std::string::npos)
      << refused.body;
}

// A month stored before the months were limited keeps the readers to the company's periods.
TEST_F(StartMonth, AStoredMonthOfNoQuarterKeepsTheVatReadersToThePeriods) {
  server_.add_company("oud", "Oud");
  server_.exec("INSERT INTO settings (company_id, key, value) VALUES ('oud', "
               "'fiscal_year_start_month', '3')");
  server_.exec("INSERT INTO relations (company_id, id, name, tax_registration_country, "
               "tax_ident) VALUES ('oud', 'de', 'Verein', 'DE', 'DE123456789')");
  // Period 2 of a year from March is April: quarter 1 of the fiscal year, not of the calendar.
  testing::SeedBooking b{.company = "oud", .date = "2025-04-15", .period = 2, .fiscal_year = 2025};
  b.lines = {{.account = "80003", .amount = "10.00", .side = "Credit", .relation = "de"},
             {.account = "13000", .amount = "10.00", .side = "Debit"}};
  testing::seed_booking(server_.pool(), b);
  RawResponse r = server_.get("/api/v1/vat/icp?company_id=oud&year=2025&quarter=1", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["total_goods"], "10.00") << r.body;
}

}  // namespace
}  // namespace korvanta
