// "This year" of a company whose year runs from July to June: a club made over real HTTP as its
// administrator would, with one 100.00 sale a month from July 2026, asked on a fixed clock for
// its dashboard and reports without naming a year. On 15 March 2027 and on 28 December 2026 the
// year it is in is fiscal 2026 (1 July 2026 to 30 June 2027), and every reader says so.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/testing/server.h"
#include "fixed_clock_walk.h"
#include "core/date.h"
#include "testing/workbook.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

class RunningFiscalYear : public testing::FixedClockWalk {
 protected:
  RunningFiscalYear() : FixedClockWalk("2026-07-01") {}

  json as_admin(const std::string& method, const std::string& target, const json& body = nullptr) {
    return ok(method, target, body, "admin");
  }
  // A booking filed by the user in the fiscal year and period she names; each line
  // "account side amount [relation invoice]".
  void book(const std::string& journal, const std::string& date, int year, int period,
            const std::vector<std::string>& lines) {
    json body = {{"company_id", "club"}, {"id", 0},         {"journal_id", journal},
                 {"description", "Verkoop " + date},     {"fiscal_year", year},
                 {"period_number", period}, {"date", date}, {"lines", json::array()}};
    for (const std::string& spec : lines) {
      std::istringstream in(spec);
      std::string account, side, amount, relation, invoice;
      in >> account >> side >> amount >> relation >> invoice;
      json line = {{"line_nr", body["lines"].size() + 1}, {"account_id", account},
                   {"effective_date", date}, {"description", "Verkoop"}, {"amount", amount},
                   {"debit_credit", side == "D" ? "Debit" : "Credit"}};
      if (!relation.empty()) line["relation_id"] = relation;
      if (!invoice.empty()) line["invoice_ref"] = invoice;
      body["lines"].push_back(line);
    }
    const json answer = as_admin("POST", "/api/v1/journals/book?company_id=club", body);
    EXPECT_EQ(answer.value("status", ""), "created") << last_.body;
  }
};

std::string joined(const json& values) {
  std::string out;
  for (const auto& v : values)
    out += (out.empty() ? "" : " ") + (v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

TEST_F(RunningFiscalYear, AJulyCompanyAskedWithoutAYearSeesTheFiscalYearItIsIn) {
  call("POST", "/api/v1/auth/setup", {{"username", "admin"}, {"password", password("admin")}}, {});
  ASSERT_EQ(last_.status, 200) << last_.body;
  as_admin("POST", "/api/v1/companies", {{"id", "club"}, {"name", "Tennisclub De Baan"}});
  as_admin("POST", "/api/v1/settings?company_id=club",
     {{"company_id", "club"}, {"key", "fiscal_year_start_month"}, {"value", "7"}});
  as_admin("POST", "/api/v1/coa-templates/apply?company_id=club",
     {{"company_id", "club"}, {"template_id", "algemeen"}});
  as_admin("POST", "/api/v1/relations?company_id=club",
     {{"company_id", "club"}, {"id", "lid"}, {"name", "Sponsor"},
      {"tax_registration_country", "NL"},
      {"street_address",
       {{"street", "Baan 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"}, {"country", "NL"}}},
      {"bank_accounts", json::array()}});

  // The season before, fiscal 2025, holds one sale of 50.00 and all its periods are closed.
  book("VERKOOP", "2026-06-15", 2025, 12, {"13000 D 50.00 lid V0", "80003 C 50.00 lid"});
  as_admin("POST", "/api/v1/periods?company_id=club&year=2025");
  for (int p = 1; p <= 12; ++p)
    as_admin("POST", "/api/v1/periods/close?company_id=club&year=2025&period=" + std::to_string(p));
  // Fiscal 2026: a sale on the 5th of every month from July to February, the first one paid.
  const std::vector<std::string> months = {"2026-07", "2026-08", "2026-09", "2026-10",
                                           "2026-11", "2026-12", "2027-01", "2027-02"};
  for (std::size_t i = 0; i < months.size(); ++i) {
    const std::string invoice = "V" + std::to_string(i + 1);
    book("VERKOOP", months[i] + "-05", 2026, static_cast<int>(i) + 1,
         {"13000 D 100.00 lid " + invoice, "80003 C 100.00 lid"});
  }
  book("BANK", "2026-07-20", 2026, 1, {"11000 D 100.00", "13000 C 100.00 lid V1"});
  // A budget of 50.00 a month on the sales.
  for (int m = 1; m <= 12; ++m)
    as_admin("POST", "/api/v1/budgets?company_id=club",
       {{"company_id", "club"}, {"fiscal_year", 2026}, {"account_id", "80003"}, {"month", m},
        {"amount", "50.00"}});
  // An asset sold in May 2025 (fiscal 2024) and one bought in March 2026 (fiscal 2025).
  for (const auto& [name, bought, sold] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Oude balmachine", "2024-09-01", "2025-05-15"}, {"Nieuwe balmachine", "2026-03-10", ""}}) {
    json asset = {{"company_id", "club"}, {"description", name}, {"purchase_date", bought},
                  {"purchase_price", "1200.00"}, {"depreciation_years", 5}};
    if (!sold.empty()) asset["disposed_date"] = sold;
    as_admin("POST", "/api/v1/annual-report/fixed-assets?company_id=club", asset);
  }

  const std::string q = "?company_id=club";
  struct Reader {
    std::string what, method, target;
    std::function<std::string(json&)> figure;
    std::string on_15_march, on_28_december;
  };
  auto member = [](const char* name) {
    return [name](json& a) { return a.is_object() && a.contains(name) ? joined(json::array({a[name]})) : "<absent>"; };
  };
  const std::vector<Reader> readers = {
      {"stats", "GET", "/api/v1/reports/stats" + q,
       [](json& a) { return a["fiscal_year"].dump() + " " + a["revenue"].get<std::string>(); },
       "2026 800.00", "2026 800.00"},
      {"trial balance, sales line", "GET", "/api/v1/reports/trial-balance" + q,
       [](json& a) {
         for (auto& l : a["lines"])
           if (l["account_id"] == "80003") return l["credit"].get<std::string>();
         return std::string("<no line>");
       },
       "800.00", "800.00"},
      {"profit and loss", "GET", "/api/v1/reports/profit-loss" + q,
       [](json& a) {
         return joined(json::array({a["from_date"], a["to_date"], a["total_revenue"]}));
       },
       "2026-07-01 2027-06-30 800.00", "2026-07-01 2027-06-30 800.00"},
      {"debtors", "GET", "/api/v1/reports/debtors" + q,
       [](json& a) { return a["fiscal_year"].dump() + " " + a["total_open"].get<std::string>(); },
       "2026 700.00", "2026 700.00"},
      {"annual accounts", "GET", "/api/v1/reports/annual-accounts" + q, member("fiscal_year"),
       "2026", "2026"},
      {"monthly trend", "GET", "/api/v1/reports/monthly-trend" + q + "&kind=revenue",
       [](json& a) { return a["fiscal_year"].dump() + ": " + joined(a["series"][0]["values"]); },
       "2026: 100.00 100.00 100.00 100.00 100.00 100.00 100.00 100.00 0 0 0 0",
       "2026: 100.00 100.00 100.00 100.00 100.00 100.00 100.00 100.00 0 0 0 0"},
      {"liquidity trend", "GET", "/api/v1/reports/liquidity-trend" + q, member("fiscal_year"),
       "2026", "2026"},
      // Only months that have ended count: the bank journal booked July only.
      {"missing bookings, empty months", "GET", "/api/v1/reports/missing-bookings" + q,
       [](json& a) {
         std::map<std::string, std::vector<int>> empty;
         for (auto& i : a["items"])
           if (i["type"] == "empty_month") empty[i["journal_id"]].push_back(i["period_number"]);
         std::string out = a["year"].dump();
         for (auto& [journal, periods] : empty) {
           std::sort(periods.begin(), periods.end());
           out += " " + journal + ":";
           for (int p : periods) out += " " + std::to_string(p);
         }
         return out;
       },
       "2026 BANK: 2 3 4 5 6 7 8", "2026 BANK: 2 3 4 5"},
      {"comparison", "GET", "/api/v1/reports/comparison" + q,
       [](json& a) { return a["year1"].dump() + " " + a["year2"].dump(); }, "2025 2026",
       "2025 2026"},
      {"multi-year annual report", "GET", "/api/v1/annual-report/multi-year" + q,
       [](json& a) { return joined(a["fiscal_years"]); }, "2022 2023 2024 2025 2026",
       "2022 2023 2024 2025 2026"},
      {"reclassify suggestions", "GET", "/api/v1/annual-report/reclassify-suggestions" + q,
       member("fiscal_year"), "2026", "2026"},
      {"the periods listed", "GET", "/api/v1/periods" + q,
       [](json& a) {
         return std::to_string(a.size()) + (a.empty() ? "" : " " + a.front()["start_date"].get<std::string>());
       },
       "12 2026-07-01", "12 2026-07-01"},
      // Through the period holding today: March is period 9, December period 6.
      {"budget alert preview", "POST", "/api/v1/budgets/send-alerts" + q,
       [](json& a) {
         if (!a.contains("items") || a["items"].empty()) return std::string("<no alert>");
         auto& r = a["items"][0];
         return joined(json::array({r["account_id"], r["budget"], r["actual"]}));
       },
       "80003 450.00 800.00", "80003 300.00 600.00"},
      // Fiscal 2026 runs until 30 June 2027: it has not ended, so it is not a year left open.
      {"dashboard, year not closed", "GET", "/api/v1/action-items" + q,
       [](json& a) {
         for (auto& i : a["items"])
           if (i["type"] == "year_not_closed") return i["title_params"]["year"].dump();
         return std::string("<none>");
       },
       "<none>", "<none>"},
  };

  for (const std::string day : {"2027-03-15", "2026-12-28"}) {
    on(day);
    // The periods of the year it is in, made without naming it.
    const json made = as_admin("POST", "/api/v1/periods" + q);
    EXPECT_EQ(made.value("year", 0), 2026) << day;
    for (const auto& r : readers) {
      const json body = r.method == "POST"
                            ? json{{"company_id", "club"}, {"year", 2026}, {"dry_run", true}}
                            : json(nullptr);
      json answer = as_admin(r.method, r.target, body);
      ASSERT_FALSE(answer.is_discarded()) << r.what << ": " << last_.body;
      std::string figure;
      try {
        figure = r.figure(answer);
      } catch (const json::exception& e) {
        figure = std::string("<unreadable: ") + e.what() + ">";
      }
      EXPECT_EQ(figure, day == "2027-03-15" ? r.on_15_march : r.on_28_december)
          << day << ", " << r.what << ": " << last_.body;
    }
    // The audit file of the year it is in.
    as_admin("GET", "/api/v1/xaf/export" + q);
    EXPECT_NE(last_.get("content-disposition").find("club_2026.xaf"), std::string::npos)
        << day << " " << last_.head;
    EXPECT_NE(last_.body.find("<fiscalYear>2026</fiscalYear>"), std::string::npos) << day;
  }

  // A trial balance brought in without a year is taken for the fiscal year before the running one.
  const std::string workbook = testing::build_workbook(R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws["C1"] = "Brugstaat"
ws.append([])
ws["C3"] = "Rekening"; ws["D3"] = "Correctie beginbalans"; ws["E3"] = "VJP's"; ws["F3"] = "Jaarrekening"
ws["C4"] = "1000 Kas"; ws["D4"] = 100; ws["E4"] = 0; ws["F4"] = 5
wb.save(out)
)PY");
  const std::string form = "--sb\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"brugstaat.xlsx\"\r\n\r\n" + workbook + "\r\n--sb--\r\n";
  for (const std::string day : {"2027-03-15", "2026-12-28"}) {
    on(day);
    last_ = server_->request("POST", "/api/v1/journals/parse-saldibalans" + q, as("admin"), form,
                             "multipart/form-data; boundary=sb");
    ASSERT_EQ(last_.status, 200) << last_.body;
    const json answer = json::parse(last_.body);
    EXPECT_EQ(answer["config"]["fiscal_year"], 2025) << day << " " << last_.body;
    // Its bookings are proposed on the fiscal year's own first and last day.
    EXPECT_EQ(answer["config"]["date_correctie"], "2025-07-01");
    EXPECT_EQ(answer["config"]["date_vjp"], "2026-06-30");
    ASSERT_FALSE(answer["proposal"]["entries"].empty()) << last_.body;
    EXPECT_EQ(answer["proposal"]["entries"][0]["date"], "2025-07-01") << last_.body;
  }

  // The asset list of fiscal 2025 (1 July 2025 to 30 June 2026), as its schedule reads the year.
  const json assets = as_admin("GET", "/api/v1/annual-report/fixed-assets" + q + "&year=2025");
  EXPECT_EQ(joined([&] {
              json names = json::array();
              for (const auto& a : assets) names.push_back(a["description"]);
              return names;
            }()),
            "Nieuwe balmachine")
      << last_.body;
}

}  // namespace
}  // namespace korvanta
