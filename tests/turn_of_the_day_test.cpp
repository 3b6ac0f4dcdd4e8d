// "Today" is one date: a tennis club in Amsterdam whose year runs from July to June, asked on a
// fixed clock at 23:30 on 30 June 2026 and at 00:30 on 1 July 2026, local time. By UTC both
// moments lie on 30 June; locally the second one is in the next fiscal year, and the dashboard,
// the missing bookings, the dashboard figures and an account's ledger balance all say so alike.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "fixed_clock_walk.h"
#include "testing/time_zone.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

class DashboardAtTheTurnOfTheDay : public testing::FixedClockWalk {
 protected:
  DashboardAtTheTurnOfTheDay() : FixedClockWalk("2026-06-15") {}

  // The server's time zone is the installation's: Amsterdam, two hours east of UTC in summer.
  static void SetUpTestSuite() { zone_.emplace("Europe/Amsterdam"); }
  static void TearDownTestSuite() { zone_.reset(); }

  // The clock at a local moment ("2026-07-01T00:30:00+02:00"); people sign in again.
  void at(const std::string& moment) {
    clock_.set(*core::parse_rfc3339(moment));
    sessions_.clear();
  }
  json get(const std::string& target) { return ok("GET", target, nullptr, "petra"); }
  // A sale filed in the fiscal year and period named: debtors against the court rent.
  void sell(const std::string& date, int year, int period, const std::string& amount) {
    json lines = json::array();
    for (const auto& [account, side] : {std::pair{"13000", "Debit"}, {"80003", "Credit"}}) {
      json line = {{"line_nr", lines.size() + 1}, {"account_id", account},
                   {"effective_date", date},      {"description", "Baanhuur"},
                   {"amount", amount},            {"debit_credit", side}};
      if (std::string(account) == "13000") line["relation_id"] = "lid";
      lines.push_back(line);
    }
    const json answer = ok("POST", "/api/v1/journals/book?company_id=club",
                           {{"company_id", "club"}, {"id", 0}, {"journal_id", "VERKOOP"},
                            {"description", "Baanhuur " + date}, {"fiscal_year", year},
                            {"period_number", period}, {"date", date}, {"lines", lines}},
                           "petra");
    EXPECT_EQ(answer.value("status", ""), "created") << last_.body;
  }

  static inline std::optional<testing::TimeZone> zone_;
};

TEST_F(DashboardAtTheTurnOfTheDay, EveryReaderNamesTheSameFiscalYear) {
  office("club", "Tennisclub De Baan");
  ok("POST", "/api/v1/settings?company_id=club",
     {{"company_id", "club"}, {"key", "fiscal_year_start_month"}, {"value", "7"}}, "admin");
  ok("POST", "/api/v1/coa-templates/apply?company_id=club",
     {{"company_id", "club"}, {"template_id", "algemeen"}}, "admin");
  ok("POST", "/api/v1/relations?company_id=club",
     {{"company_id", "club"}, {"id", "lid"}, {"name", "Sponsor"},
      {"tax_registration_country", "NL"},
      {"street_address",
       {{"street", "Baan 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"}, {"country", "NL"}}},
      {"bank_accounts", json::array()}},
     "admin");

  // Fiscal 2024 is closed, its periods first; fiscal 2025 (1 July 2025 to 30 June 2026) holds two sales, in
  // periods 2 and 11; fiscal 2026 one of its first day.
  for (const std::string year : {"2024", "2025", "2026"})
    ok("POST", "/api/v1/periods?company_id=club&year=" + year, nullptr, "petra");
  sell("2025-03-05", 2024, 9, "40.00");
  for (int p = 1; p <= 12; ++p)
    ok("POST", "/api/v1/periods/close?company_id=club&year=2024&period=" + std::to_string(p),
       nullptr, "petra");
  ok("POST", "/api/v1/yearend/2024/close?company_id=club", nullptr, "petra");
  sell("2025-08-05", 2025, 2, "100.00");
  sell("2026-05-05", 2025, 11, "50.00");
  sell("2026-07-01", 2026, 1, "30.00");

  const std::string q = "?company_id=club";
  struct Reader {
    std::string what, target;
    std::function<std::string(json&)> figure;
    std::string late_on_30_june, early_on_1_july;
  };
  auto empty_months = [](json& a) {
    std::map<std::string, std::vector<int>> empty;
    for (auto& i : a["items"])
      if (i["type"] == "empty_month") empty[i["journal_id"]].push_back(i["period_number"]);
    std::string out = a["year"].dump();
    for (auto& [journal, periods] : empty) {
      if (journal != "VERKOOP") continue;
      std::sort(periods.begin(), periods.end());
      out += " " + journal + ":";
      for (int p : periods) out += " " + std::to_string(p);
    }
    return out;
  };
  const std::vector<Reader> readers = {
      // The year just ended is one not closed once 1 July has begun; open periods count those
      // that ended before the first of last month.
      {"dashboard", "/api/v1/action-items" + q,
       [](json& a) {
         std::string year = "none", open = "0";
         for (auto& i : a["items"]) {
           if (i["type"] == "year_not_closed") year = i["title_params"]["year"].dump();
           if (i["type"] == "open_periods") open = i["count"].dump();
         }
         return "year_not_closed " + year + ", open_periods " + open;
       },
       "year_not_closed none, open_periods 10", "year_not_closed 2025, open_periods 11"},
      {"missing bookings", "/api/v1/reports/missing-bookings" + q, empty_months,
       "2025 VERKOOP: 1 3 4 5 6 7 8 9 10", "2026"},
      // Fiscal 2025 asked by name: its last period has ended only once 1 July has begun.
      {"missing bookings of 2025", "/api/v1/reports/missing-bookings" + q + "&fiscal_year=2025",
       empty_months, "2025 VERKOOP: 1 3 4 5 6 7 8 9 10", "2025 VERKOOP: 1 3 4 5 6 7 8 9 10 12"},
      {"dashboard figures", "/api/v1/reports/stats" + q,
       [](json& a) { return a["fiscal_year"].dump() + " " + a["revenue"].get<std::string>(); },
       "2025 150.00", "2026 30.00"},
      {"ledger balance of the court rent", "/api/v1/ledger/balance" + q + "&id=80003",
       [](json& a) { return a["credit"].get<std::string>(); }, "150.00", "30.00"},
      {"ledger entries of the court rent", "/api/v1/ledger/entries" + q + "&id=80003",
       [](json& a) {
         std::string out;
         for (auto& e : a["items"]) out += (out.empty() ? "" : " ") + e["tx_date"].get<std::string>();
         return out;
       },
       "2025-08-05 2026-05-05", "2026-07-01"},
  };

  for (const std::string moment : {"2026-06-30T23:30:00+02:00", "2026-07-01T00:30:00+02:00"}) {
    at(moment);
    const bool july = moment.starts_with("2026-07");
    for (const auto& r : readers) {
      json answer = get(r.target);
      ASSERT_FALSE(answer.is_discarded()) << r.what << ": " << last_.body;
      std::string figure;
      try {
        figure = r.figure(answer);
      } catch (const json::exception& e) {
        figure = std::string("<unreadable: ") + e.what() + ">";
      }
      EXPECT_EQ(figure, july ? r.early_on_1_july : r.late_on_30_june)
          << moment << ", " << r.what << ": " << last_.body;
    }
  }
}

}  // namespace
}  // namespace korvanta
