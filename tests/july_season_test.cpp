// A tennis club whose season runs from July to June, walked through as its people would over
// real HTTP on a real database file, day by day on a fixed clock: the administrator makes the
// club as the README says, its accountant books a season of court rent by the recurring sweep,
// a ball machine and its depreciation, and closes the season; a purchase held for a second pair
// of eyes is then no longer released into the closed year.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "fixed_clock_walk.h"
#include "core/date.h"
#include "templates/recurring.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

using testing::morning_of;

class JulySeason : public testing::FixedClockWalk {
 protected:
  JulySeason() : FixedClockWalk("2025-06-16") {}

  std::string text(const std::string& sql) {
    auto row = server_->pool().fetch_optional(sql);
    if (!row || !*row || (*row)->is_null(0)) return "<none>";
    return std::string((*row)->text(0).value_or("<not text>"));
  }
  // "fiscal year|period|date" of each rent booked from the template, oldest first.
  std::string rents() {
    return text("SELECT group_concat(x, ' ') FROM (SELECT fiscal_year || '|' || period_number || "
                "'|' || date AS x FROM transactions WHERE company_id = 'club' AND description = "
                "'Vaste boeking — " + rent_id_ + "' ORDER BY id)");
  }
  // "fiscal year|period|date: account side amount [relation], …" of one booking.
  std::string booking(std::int64_t id) {
    const std::string n = std::to_string(id);
    const std::string filed =
        text("SELECT fiscal_year || '|' || period_number || '|' || date FROM transactions "
             "WHERE company_id = 'club' AND id = " + n);
    return filed + ": " +
           text("SELECT group_concat(x, ', ') FROM (SELECT account_id || ' ' || "
                "substr(debit_credit, 1, 1) || ' ' || amount || coalesce(' ' || relation_id, '') "
                "AS x FROM transaction_lines WHERE company_id = 'club' AND transaction_id = " +
                n + " ORDER BY line_nr)");
  }
  // Petra's booking in `journal` on `date`, filed by her in the period she names, as the README's
  // booking does; each line "account side amount [relation invoice]".
  std::int64_t book(const std::string& journal, const std::string& description,
                    const std::string& date, int period, const std::vector<std::string>& lines) {
    json body = {{"company_id", "club"}, {"id", 0},
                 {"journal_id", journal}, {"description", description},
                 {"fiscal_year", 2025}, {"period_number", period},
                 {"date", date}, {"lines", json::array()}};
    for (const std::string& spec : lines) {
      std::istringstream in(spec);
      std::string account, side, amount, relation, invoice;
      in >> account >> side >> amount >> relation >> invoice;
      json line = {{"line_nr", body["lines"].size() + 1}, {"account_id", account},
                   {"effective_date", date}, {"description", description}, {"amount", amount},
                   {"debit_credit", side == "D" ? "Debit" : "Credit"}};
      if (!relation.empty()) line["relation_id"] = relation;
      if (!invoice.empty()) line["invoice_ref"] = invoice;
      body["lines"].push_back(line);
    }
    const json answer = ok("POST", "/api/v1/journals/book?company_id=club", body, "petra");
    EXPECT_EQ(answer.value("status", ""), "created") << last_.body;
    return answer.value("id", std::int64_t{0});
  }

  // The rent bookings of the season, each in the period of its own month: July is period 1.
  const std::vector<std::string> season_ = {
      "2025|1|2025-07-01", "2025|2|2025-08-01",  "2025|3|2025-09-01",  "2025|4|2025-10-01",
      "2025|5|2025-11-01", "2025|6|2025-12-01",  "2025|7|2026-01-01",  "2025|8|2026-02-01",
      "2025|9|2026-03-01", "2025|10|2026-04-01", "2025|11|2026-05-01", "2025|12|2026-06-01",
      "2026|1|2026-07-01"};  // the first of the next season
  // The recurring sweep as its loop runs it on the morning the `n`th rent falls due: it books
  // that one rent and no other.
  void sweep(std::size_t n) {
    const std::string& due = season_.at(n);
    on(due.substr(due.rfind('|') + 1));
    templates::run_recurring_sweep(server_->pool());
    std::string so_far;
    for (std::size_t i = 0; i <= n; ++i) so_far += (i ? " " : "") + season_[i];
    EXPECT_EQ(rents(), so_far) << due;
  }

  std::string rent_id_;
};

TEST_F(JulySeason, ASeasonIsBookedByItsOwnPeriodsClosedWithItsResultAndStaysClosed) {
  // The administrator makes the club and its start month before the season (README, First
  // steps 1 to 3 and Periods and year-end), and two accountants (People and access).
  const std::string bookkeepers = office("club", "Tennisclub De Baan");
  ASSERT_FALSE(HasFailure());
  ok("POST", "/api/v1/settings?company_id=club",
     {{"company_id", "club"}, {"key", "fiscal_year_start_month"}, {"value", "7"}}, "admin");

  // From here on the accountant Petra: the pack, the season's periods, the four-eyes rule on
  // purchases (Joost decides), a German club to invoice tournaments to, and the monthly court
  // rent from July, 800.00 plus 9 % VAT.
  ok("POST", "/api/v1/coa-templates/apply?company_id=club",
     {{"company_id", "club"}, {"template_id", "algemeen"}}, "petra");
  ok("POST", "/api/v1/periods?company_id=club&year=2025", nullptr, "petra");
  const json periods = ok("GET", "/api/v1/periods?company_id=club&year=2025", nullptr, "petra");
  ASSERT_EQ(periods.size(), 12u) << last_.body;
  EXPECT_EQ(periods.front()["start_date"], "2025-07-01");
  EXPECT_EQ(periods.back()["end_date"], "2026-06-30");
  ok("POST", "/api/v1/approvals/rules/create?company_id=club",
     {{"company_id", "club"},
      {"name", "Inkoop"},
      {"trigger", {{"type", "journal"}, {"journal_id", "INKOOP"}}},
      {"approver_group_id", bookkeepers},
      {"mode", "hard"}},
     "petra");
  ok("POST", "/api/v1/relations?company_id=club",
     {{"company_id", "club"}, {"id", "verein"}, {"name", "TC Grenzland e.V."},
      {"tax_registration_country", "DE"}, {"tax_ident", "DE123456789"},
      {"street_address",
       {{"street", "Hauptstr. 1"}, {"city", "Kleve"}, {"postal_code", "47533"}, {"country", "DE"}}},
      {"bank_accounts", json::array()}},
     "petra");
  const json rent_lines = json::array(
      {{{"account_id", "43100"}, {"description", "Baanhuur"}, {"amount", "800.00"},
        {"debit_credit", "Debit"}},
       {{"account_id", "15220"}, {"description", "BTW 9%"}, {"amount", "72.00"},
        {"debit_credit", "Debit"}},
       {{"account_id", "11000"}, {"description", "Bank"}, {"amount", "872.00"},
        {"debit_credit", "Credit"}}});
  rent_id_ = ok("POST", "/api/v1/templates?company_id=club",
                {{"company_id", "club"}, {"name", "Baanhuur"}, {"journal_id", "BANK"},
                 {"lines", rent_lines}, {"is_recurring", true},
                 {"recurrence_interval", "monthly"}, {"recurring_day", 1},
                 {"next_run_date", "2025-07-01"}},
                "petra")
                 .value("id", "");
  ASSERT_FALSE(rent_id_.empty());

  // The season, month by month.
  sweep(0);
  on("2025-07-15");  // the members' fees, a quick booking filed by its date
  const json fees = ok("POST", "/api/v1/transactions/quick-book?company_id=club",
                       {{"company_id", "club"}, {"kind", "income"}, {"amount_inc_vat", "12000.00"},
                        {"vat_rate", 0}, {"date", "2025-07-15"}, {"description", "Contributies"},
                        {"category_account_id", "85000"}, {"payment_account_id", "11000"}},
                       "petra");
  EXPECT_EQ(booking(fees.value("id", 0)),
            "2025|1|2025-07-15: 11000 D 12000.00, 85000 C 12000.00");
  sweep(1);
  sweep(2);
  // A ball machine bought on 1 September, paid from the bank, written off over one year.
  book("BANK", "Balmachine", "2025-09-01", 3, {"02000 D 1200.00", "11000 C 1200.00"});
  ok("POST", "/api/v1/annual-report/fixed-assets?company_id=club",
     {{"company_id", "club"}, {"description", "Balmachine"}, {"purchase_date", "2025-09-01"},
      {"purchase_price", "1200.00"}, {"depreciation_method", "linear"},
      {"depreciation_years", 1}, {"asset_account_id", "02000"},
      {"accumulated_depreciation_account_id", "02100"}, {"expense_account_id", "48000"}},
     "petra");
  for (std::size_t n = 3; n <= 5; ++n) sweep(n);
  // Tournaments invoiced to the German club on the last day of calendar Q4 2025 and the first
  // of Q1 2026, the club named on the revenue line too, as the ICP listing reads it.
  on("2025-12-31");
  book("VERKOOP", "Toernooi december", "2025-12-31", 6,
       {"13000 D 250.00 verein T1", "80003 C 250.00 verein"});
  sweep(6);
  book("VERKOOP", "Toernooi januari", "2026-01-01", 7,
       {"13000 D 400.00 verein T2", "80003 C 400.00 verein"});
  for (std::size_t n = 7; n <= 10; ++n) sweep(n);
  // New balls, held until a second accountant approves the purchase.
  on("2026-05-20");
  const std::int64_t balls =
      book("INKOOP", "Ballen", "2026-05-20", 11, {"40000 D 300.00", "16000 C 300.00"});
  EXPECT_NE(last_.body.find(R"("approval":{"count":1,"hard_locked":true})"), std::string::npos)
      << last_.body;
  sweep(11);
  // The season's depreciation: September to June, ten months of 100.00, on its last day.
  on("2026-06-30");
  const json depreciation =
      ok("POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=club&year=2025",
         nullptr, "petra");
  EXPECT_EQ(depreciation.value("total_depreciation", ""), "1000.00") << last_.body;
  EXPECT_EQ(booking(depreciation.value("transaction_id", 0)),
            "2025|12|2026-06-30: 48000 D 1000.00, 02100 C 1000.00");
  sweep(12);

  // The VAT of the season by its calendar quarters: the worksheets of periods 4-6 and 7-9 hold
  // three rents each and the tournament of their own quarter, and so do the ICP listings of
  // calendar Q4 2025 and Q1 2026.
  on("2026-07-10");
  struct Quarter {
    int from_period, year, quarter;
    double abroad;
    std::string icp;
  };
  for (const Quarter& q :
       {Quarter{4, 2025, 4, 250.0, "250.00"}, Quarter{7, 2026, 1, 400.0, "400.00"}}) {
    SCOPED_TRACE(q.from_period);
    const json sheet = ok("GET",
                          "/api/v1/vat/ob-worksheet?company_id=club&fiscal_year=2025&from_period=" +
                              std::to_string(q.from_period) +
                              "&to_period=" + std::to_string(q.from_period + 2),
                          nullptr, "petra");
    EXPECT_EQ(sheet.value("r5b_vat", -1.0), 216.0) << last_.body;
    EXPECT_EQ(sheet.value("r3b_rev", -1.0), q.abroad) << last_.body;
    const json icp = ok("GET", "/api/v1/vat/icp?company_id=club&year=" + std::to_string(q.year) +
                                   "&quarter=" + std::to_string(q.quarter),
                        nullptr, "petra");
    EXPECT_EQ(icp.value("total_goods", ""), q.icp) << last_.body;
  }

  // The close of the season: its result, 12 000.00 fees + 650.00 tournaments - 9 600.00 rent
  // - 1 000.00 depreciation = 2 050.00, goes to equity on 30 June, and the next season opens on
  // 1 July with the balances brought forward (the bank: 12 000.00 - 12 x 872.00 - 1 200.00).
  const json closed = ok("POST", "/api/v1/yearend/2025/close?company_id=club", nullptr, "petra");
  EXPECT_EQ(closed.value("net_result", ""), "2050.00") << last_.body;
  EXPECT_EQ(booking(closed.value("result_booking_id", 0)),
            "2025|12|2026-06-30: 99998 D 2050.00, 99997 C 2050.00");
  EXPECT_EQ(booking(std::stoll(text("SELECT id || '' FROM transactions WHERE company_id = 'club' "
                                    "AND description = 'Opening balance 2026'"))),
            "2026|0|2026-07-01: 02000 D 1200.00, 02100 C 1000.00, 11000 D 336.00, "
            "13000 D 250.00 verein, 13000 D 400.00 verein, 15220 D 864.00, 99997 C 2050.00");
  // The season's profit and loss says which days it covers: its own, not the calendar's.
  const json result =
      ok("GET", "/api/v1/reports/profit-loss?company_id=club&fiscal_year=2025", nullptr, "petra");
  EXPECT_EQ(json({result["from_date"], result["to_date"], result["net_result"]}),
            json({"2025-07-01", "2026-06-30", "2050.00"}))
      << last_.body;
  const std::string trial_balance =
      "/api/v1/reports/trial-balance?company_id=club&fiscal_year=2025";
  const json balance = ok("GET", trial_balance, nullptr, "petra");
  const std::string before = last_.body;
  std::string balances;
  for (const auto& l : balance["lines"])
    balances += l["account_id"].get<std::string>() + " " + l["balance"].get<std::string>() + ", ";
  EXPECT_EQ(balances,
            "02000 1200.00, 02100 -1000.00, 11000 336.00, 13000 650.00, 15220 864.00, "
            "43100 9600.00, 48000 1000.00, 80003 -650.00, 85000 -12000.00, 99997 -2050.00, "
            "99998 2050.00, ");

  // The purchase held in May is no longer released into the closed season: Joost's approval is
  // refused, the request stays pending and the season's trial balance does not move.
  const json pending = ok("GET", "/api/v1/approvals/pending?company_id=club", nullptr, "joost");
  ASSERT_EQ(pending["items"].size(), 1u) << last_.body;
  EXPECT_EQ(pending["items"][0].value("transaction_id", 0), balls);
  const json refused = call("POST", "/api/v1/approvals/decide?company_id=club",
                            {{"company_id", "club"}, {"id", pending["items"][0]["id"]},
                             {"decision", "approve"}},
                            as("joost"));
  EXPECT_EQ(last_.status, 403) << last_.body;
  EXPECT_EQ(refused.value("error_key", ""), "error.period_closed") << last_.body;
  EXPECT_EQ(server_->get(trial_balance, as("petra")).body, before);
  const json still = ok("GET", "/api/v1/approvals/pending?company_id=club", nullptr, "joost");
  ASSERT_EQ(still["items"].size(), 1u) << last_.body;
  EXPECT_EQ(still["items"][0].value("status", ""), "pending");
  EXPECT_EQ(text("SELECT is_posted || '' FROM transactions WHERE company_id = 'club' AND id = " +
                 std::to_string(balls)),
            "0");
}

}  // namespace
}  // namespace korvanta
