// An office moves a client's earlier year through the audit file over real HTTP, as a new user
// does it: the first administrator makes a January and a July company, saves the July one's
// start month, applies a chart pack and books an earlier year by naming its year and period,
// which makes no periods for it. Each year's file, imported into a new company (and a January
// one into an existing January company too), gives the same start month, the same periods, the
// same trial balance and no booking outside the period that holds its date.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "testing/log_capture.h"
#include "testing/money_text.h"
#include "xaf/schema_check.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::RawResponse;

const std::string kBoundary = "kantoor-grens";

struct Booking {
  std::string date;
  int fiscal_year, period;
  std::string debit, credit, amount;
};

class XafYearWithoutPeriods : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(call("POST", "/auth/setup",
                   {{"username", "kantoor"}, {"password", "Boekjaar-Verhuizing-2025!"}})["status"],
              "created");
    RawResponse login = server_.request(
        "POST", "/api/v1/auth/login", {},
        json{{"username", "kantoor"}, {"password", "Boekjaar-Verhuizing-2025!"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    caller_.session_id = json::parse(login.body)["session_id"].get<std::string>();
  }

  RawResponse raw(const std::string& method, const std::string& target, const std::string& body,
                  const std::string& type = "application/json") {
    return server_.request(method, "/api/v1" + target, caller_, body, type);
  }
  json call(const std::string& method, const std::string& target, const json& body = nullptr) {
    RawResponse r = raw(method, target, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    return r.status == 200 && !r.body.empty() ? json::parse(r.body, nullptr, false) : json();
  }
  RawResponse upload(const std::string& target, const std::string& file) {
    const std::string form = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"jaar.xaf\"\r\n\r\n" +
                             file + "\r\n--" + kBoundary + "--\r\n";
    return raw("POST", target, form, "multipart/form-data; boundary=" + kBoundary);
  }
  RawResponse import(const std::string& company, const std::string& file) {
    return upload("/xaf/import?company_id=" + company, file);
  }

  void make_company(const std::string& id, unsigned start_month) {
    call("POST", "/companies", {{"id", id}, {"name", "Klant " + id}});
    if (start_month != 1)
      call("POST", "/settings?company_id=" + id,
           {{"company_id", id}, {"key", "fiscal_year_start_month"},
            {"value", std::to_string(start_month)}});
  }
  void book(const std::string& company, const Booking& b) {
    json body = {{"company_id", company}, {"id", 0}, {"journal_id", "VERKOOP"},
                 {"description", "Factuur " + b.date}, {"period_number", b.period},
                 {"fiscal_year", b.fiscal_year}, {"date", b.date}, {"lines", json::array()}};
    int nr = 0;
    for (const auto& [account, side] :
         std::vector<std::pair<std::string, std::string>>{{b.debit, "Debit"}, {b.credit, "Credit"}})
      body["lines"].push_back({{"line_nr", ++nr}, {"account_id", account},
                               {"effective_date", b.date}, {"description", "regel"},
                               {"amount", b.amount}, {"debit_credit", side}});
    EXPECT_EQ(call("POST", "/journals/book", body)["status"], "created")
        << company << " " << b.date;
  }

  std::string start_month(const std::string& company) {
    return call("GET", "/settings/get?company_id=" + company + "&key=fiscal_year_start_month")
        .value("value", "");
  }
  // "number first..last" for each period of the year.
  std::vector<std::string> periods(const std::string& company, int year) {
    std::vector<std::string> out;
    for (const auto& p :
         call("GET", "/periods?company_id=" + company + "&year=" + std::to_string(year)))
      out.push_back(std::to_string(p["period_number"].get<int>()) + " " +
                    p["start_date"].get<std::string>() + ".." + p["end_date"].get<std::string>());
    return out;
  }
  std::map<std::string, std::string> trial_balance(const std::string& company, int year) {
    std::map<std::string, std::string> out;
    const json tb = call("GET", "/reports/trial-balance?company_id=" + company +
                                    "&fiscal_year=" + std::to_string(year));
    for (const auto& l : tb["lines"])
      out[l["account_id"].get<std::string>()] = testing::money_text(l["debit"]) + "/" +
                                                testing::money_text(l["credit"]);
    return out;
  }
  // Each booking's "date fiscal_year/period".
  std::vector<std::string> filed(const std::string& company) {
    std::vector<std::string> out;
    auto rows = server_.pool().fetch_all(
        "SELECT date || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE "
        "company_id = ?1 ORDER BY date",
        {company});
    for (const auto& r : *rows) out.push_back(*r.text(0));
    return out;
  }
  std::int64_t misfiled(const std::string& company) {
    return call("POST", "/integrity/check-now?company_id=" + company).value("misfiled_bookings",
                                                                         std::int64_t{-1});
  }
  std::int64_t stored_periods(const std::string& company, int year) {
    return server_.pool()
        .fetch_one("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
                   {company, year})
        ->i64(0)
        .value();
  }

  testing::TestServer server_;
  testing::Caller caller_;
};

TEST_F(XafYearWithoutPeriods, AnOfficeMovesTheYearIntoANewCompanyAsItStood) {
  struct Case {
    std::string company;
    unsigned start_month;
    std::vector<Booking> bookings;  // the first in period 3 or 4 of fiscal 2023
    std::vector<std::string> periods;  // of the copy's fiscal 2023: period 1, 4 and 12
  };
  const std::vector<Case> cases = {
      {"jan3", 1,
       {{"2023-03-10", 2023, 3, "13000", "80000", "121.00"},
        {"2023-11-15", 2023, 11, "13000", "80000", "50.00"}},
       {"1 2023-01-01..2023-01-31", "4 2023-04-01..2023-04-30", "12 2023-12-01..2023-12-31"}},
      {"jan4", 1,
       {{"2023-04-10", 2023, 4, "13000", "80000", "242.00"},
        {"2023-12-31", 2023, 12, "11000", "13000", "242.00"}},
       {"1 2023-01-01..2023-01-31", "4 2023-04-01..2023-04-30", "12 2023-12-01..2023-12-31"}},
      {"jul3", 7,
       {{"2023-09-10", 2023, 3, "13000", "80000", "363.00"},
        {"2024-02-15", 2023, 8, "13000", "80000", "10.00"}},
       {"1 2023-07-01..2023-07-31", "4 2023-10-01..2023-10-31", "12 2024-06-01..2024-06-30"}},
      {"jul4", 7,
       {{"2023-10-10", 2023, 4, "13000", "80000", "484.00"},
        {"2024-06-30", 2023, 12, "11000", "13000", "484.00"}},
       {"1 2023-07-01..2023-07-31", "4 2023-10-01..2023-10-31", "12 2024-06-01..2024-06-30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    make_company(c.company, c.start_month);
    call("POST", "/coa-templates/apply?company_id=" + c.company,
         {{"company_id", c.company}, {"template_id", "algemeen"}});
    for (const auto& b : c.bookings) book(c.company, b);
    // Named year and period: the earlier year has no stored periods.
    ASSERT_EQ(stored_periods(c.company, 2023), 0);

    RawResponse file = raw("GET", "/xaf/export?company_id=" + c.company + "&year=2023", "");
    ASSERT_EQ(file.status, 200) << file.body;
    EXPECT_EQ(xaf::testing_support::schema_faults(file.body), "");
    const std::string copy = c.company + "-kopie";
    RawResponse imported = import(copy, file.body);
    ASSERT_EQ(imported.status, 200) << imported.body;
    std::vector<std::string> targets{copy};
    if (c.start_month == 1) {
      // A January client the office has already set up takes the file as well.
      const std::string client = c.company + "-klant";
      make_company(client, 1);
      RawResponse into = import(client, file.body);
      ASSERT_EQ(into.status, 200) << into.body;
      targets.push_back(client);
    }

    EXPECT_EQ(start_month(copy), std::to_string(c.start_month));
    const std::vector<std::string> copy_periods = periods(copy, 2023);
    ASSERT_EQ(copy_periods.size(), 12u);
    EXPECT_EQ((std::vector<std::string>{copy_periods[0], copy_periods[3], copy_periods[11]}),
              c.periods);
    for (const auto& target : targets) {
      SCOPED_TRACE(target);
      EXPECT_EQ(trial_balance(target, 2023), trial_balance(c.company, 2023));
      EXPECT_EQ(filed(target), filed(c.company));
      EXPECT_EQ(misfiled(target), 0);
    }
  }
}

// A package that names a year by its last day writes a July company's year from July 2025 to
// June 2026 with fiscalYear 2026, and a header may name another year than its periods' dates
// for a January year as well: the file is read into the year its periods give, on their start
// month, with each booking in the period that holds its date, and says so in the answer, the
// peek and the log.
TEST_F(XafYearWithoutPeriods, AHeaderNamingAnotherYearIsReadIntoTheYearOfItsPeriods) {
  struct Case {
    std::string company;
    unsigned start_month;
    std::vector<Booking> bookings;
    std::string period_1;
  };
  const std::vector<Case> cases = {
      {"juli", 7,
       {{"2025-08-15", 2025, 2, "13000", "80000", "121.00"},
        {"2026-06-30", 2025, 12, "11000", "13000", "121.00"}},
       "1 2025-07-01..2025-07-31"},
      {"januari", 1,
       {{"2025-08-15", 2025, 8, "13000", "80000", "242.00"},
        {"2025-12-31", 2025, 12, "11000", "13000", "242.00"}},
       "1 2025-01-01..2025-01-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    make_company(c.company, c.start_month);
    call("POST", "/coa-templates/apply?company_id=" + c.company,
         {{"company_id", c.company}, {"template_id", "algemeen"}});
    for (const auto& b : c.bookings) book(c.company, b);
    RawResponse exported = raw("GET", "/xaf/export?company_id=" + c.company + "&year=2025", "");
    ASSERT_EQ(exported.status, 200) << exported.body;
    std::string file = exported.body;
    const auto at = file.find("<fiscalYear>2025</fiscalYear>");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 29, "<fiscalYear>2026</fiscalYear>");

    RawResponse peek = upload("/xaf/peek", file);
    ASSERT_EQ(peek.status, 200) << peek.body;
    EXPECT_EQ(json::parse(peek.body)["fiscal_year"], 2026);
    EXPECT_EQ(json::parse(peek.body)["import_fiscal_year"], 2025);

    const std::string copy = c.company + "-kopie";
    testing::LogCapture log("korvanta::xaf", spdlog::level::info);
    RawResponse imported = import(copy, file);
    ASSERT_EQ(imported.status, 200) << imported.body;
    const json answer = json::parse(imported.body);
    EXPECT_EQ(answer["fiscal_year"], 2025);
    EXPECT_EQ(answer["file_fiscal_year"], 2026);
    std::vector<std::string> said;
    for (const auto& e : log.at(spdlog::level::info)) said.push_back(e.text);
    EXPECT_EQ(said, std::vector<std::string>{"Audit file of company " + copy +
                                             " names fiscal year 2026; read into 2025 by its "
                                             "periods"});

    EXPECT_EQ(start_month(copy), std::to_string(c.start_month));
    const std::vector<std::string> copy_periods = periods(copy, 2025);
    ASSERT_EQ(copy_periods.size(), 12u);
    EXPECT_EQ(copy_periods[0], c.period_1);
    EXPECT_EQ(stored_periods(copy, 2026), 0);
    EXPECT_EQ(trial_balance(copy, 2025), trial_balance(c.company, 2025));
    EXPECT_EQ(filed(copy), filed(c.company));
    EXPECT_EQ(misfiled(copy), 0);
  }
}

}  // namespace
}  // namespace korvanta
