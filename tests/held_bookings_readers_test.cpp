// Held bookings as the readers of the books meet them, walked over real HTTP on a real database
// file: a company whose approval rules hold large memorial debits and every purchase.
//  - The year-end revaluation of a dollar invoice waits for approval: while it waits it is not
//    offered or booked a second time, once approved the books hold it once, and once rejected
//    or closed in its year its difference is offered again.
//  - The dashboard asks for a VAT return of a quarter only once a booking of it is posted.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixed_clock_walk.h"

namespace korvanta {
namespace {

class HeldBookingsReaders : public testing::FixedClockWalk {
 protected:
  HeldBookingsReaders() : FixedClockWalk("2026-05-12") {}

  // The office with pack `algemeen`; Joost approves memorial debits over 100.00 and every
  // purchase, both held until he does.
  void SetUp() override {
    const std::string bookkeepers = office("bakker", "Bakkerij Jansen");
    ASSERT_FALSE(HasFailure());
    ok("POST", "/api/v1/coa-templates/apply?company_id=bakker",
       {{"company_id", "bakker"}, {"template_id", "algemeen"}}, "petra");
    const json rules[] = {
        {{"type", "journal_and_amount"}, {"journal_id", "MEMO"}, {"amount", "100.00"},
         {"side", "debit"}},
        {{"type", "journal"}, {"journal_id", "INKOOP"}},
    };
    for (const json& trigger : rules)
      ok("POST", "/api/v1/approvals/rules/create?company_id=bakker",
         {{"company_id", "bakker"}, {"name", trigger.value("journal_id", "")},
          {"trigger", trigger}, {"approver_group_id", bookkeepers}, {"mode", "hard"}},
         "petra");
  }

  // Petra's booking; each line "account side amount [invoice]".
  json book(const std::string& journal, const std::string& date, int period,
            const std::vector<std::string>& lines, const std::string& currency = "",
            const std::string& rate = "") {
    json body = {{"company_id", "bakker"}, {"id", 0},          {"journal_id", journal},
                 {"description", journal}, {"fiscal_year", 2026}, {"period_number", period},
                 {"date", date},           {"lines", json::array()}};
    if (!currency.empty()) body["currency"] = currency, body["exchange_rate"] = rate;
    for (const std::string& spec : lines) {
      std::istringstream in(spec);
      std::string account, side, amount, invoice;
      in >> account >> side >> amount >> invoice;
      json line = {{"line_nr", body["lines"].size() + 1}, {"account_id", account},
                   {"effective_date", date},              {"description", journal},
                   {"amount", amount}, {"debit_credit", side == "D" ? "Debit" : "Credit"}};
      if (!invoice.empty()) line["invoice_ref"] = invoice;
      body["lines"].push_back(line);
    }
    return ok("POST", "/api/v1/journals/book?company_id=bakker&force=true", body, "petra");
  }
  // Joost's decision on the pending request of the booking, as answered (last_ holds its
  // status).
  json decision(std::int64_t booking, const std::string& decision) {
    const json pending = ok("GET", "/api/v1/approvals/pending?company_id=bakker", nullptr, "joost");
    for (const auto& item : pending["items"])
      if (item.value("transaction_id", std::int64_t{0}) == booking)
        return call("POST", "/api/v1/approvals/decide?company_id=bakker",
                    {{"company_id", "bakker"}, {"id", item["id"]}, {"decision", decision}},
                    as("joost"));
    ADD_FAILURE() << "no pending request for booking " << booking << ": " << pending.dump();
    return json();
  }
  void decide(std::int64_t booking, const std::string& d) {
    decision(booking, d);
    EXPECT_EQ(last_.status, 200) << d << " " << booking << ": " << last_.body;
  }

  // The revaluation of a period, as Petra asks for it; by default 2026's last.
  json preview(int year = 2026, int period = 12) {
    return ok("GET", revalue("preview", year, period), nullptr, "petra");
  }
  json apply(int year = 2026, int period = 12) {
    return ok("POST", revalue("apply", year, period), nullptr, "petra");
  }
  static std::string revalue(const std::string& route, int year, int period) {
    return "/api/v1/currency/revalue/" + route + "?company_id=bakker&year=" +
           std::to_string(year) + "&period=" + std::to_string(period);
  }
  // The trial balance of a year per account, for the accounts the revaluation books.
  std::map<std::string, std::string> balances(int year = 2026) {
    const json tb = ok("GET",
                       "/api/v1/reports/trial-balance?company_id=bakker&fiscal_year=" +
                           std::to_string(year),
                       nullptr, "petra");
    std::map<std::string, std::string> out;
    for (const auto& l : tb["lines"]) {
      const std::string account = l.value("account_id", "");
      if (account == "13000" || account == "84100" || account == "80000")
        out[account] = l.value("balance", "");
    }
    return out;
  }

  // A dollar invoice of 10 000.00 booked at 0.90 (9 000.00); on 31 December the dollar stands
  // at 0.95, so the receivable is worth 500.00 more.
  void a_dollar_sale_and_the_year_end_rate() {
    book("VERKOOP", "2026-05-12", 5, {"13000 D 10000.00 VF-2026-7", "80000 C 10000.00"}, "USD",
         "0.90");
    on("2027-01-08");
    ok("POST", "/api/v1/currency/rates",
       {{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "0.95"}, {"date", "2026-12-31"}},
       "admin");
  }
  // What the preview offers, as "account delta" per item.
  std::vector<std::string> offered(int year = 2026, int period = 12) {
    std::vector<std::string> out;
    const json listed = preview(year, period);
    for (const auto& item : listed["items"])
      out.push_back(item.value("account_id", "") + " " + item.value("delta", ""));
    return out;
  }
};

TEST_F(HeldBookingsReaders, ARevaluationWaitingForApprovalIsBookedOnce) {
  a_dollar_sale_and_the_year_end_rate();
  EXPECT_EQ(offered(), std::vector<std::string>{"13000 500.00"});

  // The revaluation debits 13000 by 500.00 in MEMO: the rule holds it.
  const json held = apply();
  ASSERT_EQ(held.value("status", ""), "held") << held.dump();
  const std::int64_t id = held.value("transaction_id", std::int64_t{0});
  EXPECT_EQ(held.dump(), json({{"status", "held"}, {"transaction_id", id}, {"count", 1},
                               {"total_gain", "500.00"}, {"total_loss", "0"},
                               {"approval", {{"count", 1}, {"hard_locked", true}}}})
                             .dump());

  // While it waits, its difference is booked: nothing is offered, a second apply books nothing,
  // and the books do not count it yet.
  EXPECT_EQ(offered(), std::vector<std::string>{});
  EXPECT_EQ(apply().dump(), R"({"status":"no_adjustments","count":0})");
  EXPECT_EQ(balances(), (std::map<std::string, std::string>{
                            {"13000", "9000.00"}, {"80000", "-9000.00"}}));

  // Approved, the books hold the difference once, as worked out by hand: 9 000.00 + 500.00.
  decide(id, "approve");
  EXPECT_EQ(balances(), (std::map<std::string, std::string>{
                            {"13000", "9500.00"}, {"80000", "-9000.00"}, {"84100", "-500.00"}}));
  EXPECT_EQ(offered(), std::vector<std::string>{});
  EXPECT_EQ(apply().dump(), R"({"status":"no_adjustments","count":0})");
}

TEST_F(HeldBookingsReaders, ARejectedRevaluationIsOfferedAgain) {
  a_dollar_sale_and_the_year_end_rate();
  const std::int64_t rejected = apply().value("transaction_id", std::int64_t{0});
  decide(rejected, "reject");

  // Rejected, it counts for nothing: its difference is offered and booked again.
  EXPECT_EQ(offered(), std::vector<std::string>{"13000 500.00"});
  const json again = apply();
  EXPECT_EQ(again.value("status", ""), "held") << again.dump();
  const std::int64_t id = again.value("transaction_id", std::int64_t{0});
  EXPECT_NE(id, rejected);
  EXPECT_EQ(apply().dump(), R"({"status":"no_adjustments","count":0})");
  decide(id, "approve");
  EXPECT_EQ(balances(), (std::map<std::string, std::string>{
                            {"13000", "9500.00"}, {"80000", "-9000.00"}, {"84100", "-500.00"}}));
  EXPECT_EQ(offered(), std::vector<std::string>{});
}

TEST_F(HeldBookingsReaders, ARevaluationHeldInAClosedYearCountsOnlyWhileTheYearIsOpen) {
  a_dollar_sale_and_the_year_end_rate();
  const std::int64_t held = apply().value("transaction_id", std::int64_t{0});
  ASSERT_NE(held, 0) << last_.body;

  // 2026 is closed while it waits: its approval could post it no more, and refuses.
  EXPECT_EQ(ok("POST", "/api/v1/yearend/2026/close?company_id=bakker", nullptr, "petra")
                .value("status", ""),
            "closed");
  const json refused = decision(held, "approve");
  EXPECT_EQ(last_.status, 403) << last_.body;
  EXPECT_EQ(refused.value("error_key", ""), "error.period_closed") << last_.body;

  // On 31 January the dollar stands at 1.00. The held booking counts nowhere, so the whole
  // difference from the 9 000.00 booked is offered: 10 000.00 - 9 000.00.
  on("2027-02-02");
  ok("POST", "/api/v1/currency/rates",
     {{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "1.00"}, {"date", "2027-01-31"}},
     "admin");
  EXPECT_EQ(offered(2027, 1), std::vector<std::string>{"13000 1000.00"});
  const json next = apply(2027, 1);
  ASSERT_EQ(next.value("status", ""), "held") << next.dump();
  decide(next.value("transaction_id", std::int64_t{0}), "approve");
  // The opening of 9 000.00 and the difference: the rate's 10 000.00, and nothing more offered.
  EXPECT_EQ(balances(2027).at("13000"), "10000.00");
  EXPECT_EQ(offered(2027, 1), std::vector<std::string>{});

  // Reopened, 2026's request could post its 500.00 again, so it counts again: 9 000.00 +
  // 500.00 + 1 000.00 stands 500.00 above the rate, which the preview offers back. Its
  // request is still Joost's to decide.
  ok("POST", "/api/v1/yearend/2026/reopen?company_id=bakker", nullptr, "admin");
  EXPECT_EQ(offered(2027, 1), std::vector<std::string>{"13000 -500.00"});
  decide(held, "approve");
}

TEST_F(HeldBookingsReaders, ARevaluationNoRuleHoldsIsPostedWithoutApproval) {
  // The rule asks for debits over 100.00: a difference of 50.00 passes it.
  book("VERKOOP", "2026-05-12", 5, {"13000 D 1000.00 VF-2026-8", "80000 C 1000.00"}, "USD",
       "0.90");
  on("2027-01-08");
  ok("POST", "/api/v1/currency/rates",
     {{"from_currency", "USD"}, {"to_currency", "EUR"}, {"rate", "0.95"}, {"date", "2026-12-31"}},
     "admin");
  const json posted = apply();
  EXPECT_EQ(posted.dump(),
            json({{"status", "posted"}, {"transaction_id", posted.value("transaction_id", 0)},
                  {"count", 1}, {"total_gain", "50.00"}, {"total_loss", "0"}})
                .dump());
  EXPECT_EQ(balances().at("84100"), "-50.00");
}

TEST_F(HeldBookingsReaders, AVatReturnIsAskedForOnceABookingOfTheQuarterIsPosted) {
  // On 15 July the second quarter is due; the first has no bookings.
  const auto reminder = [&] {
    const json items = ok("GET", "/api/v1/action-items?company_id=bakker", nullptr, "petra");
    for (const auto& item : items["items"])
      if (item["type"] == "vat_not_filed")
        return std::to_string(item["title_params"]["year"].get<int>()) + " Q" +
               std::to_string(item["title_params"]["quarter"].get<int>());
    return std::string();
  };
  const std::vector<std::string> purchase = {"40000 D 8000.00", "15200 D 1680.00",
                                             "16000 C 9680.00 INK-12"};
  const std::int64_t wrong = book("INKOOP", "2026-05-12", 5, purchase).value("id", std::int64_t{0});
  on("2026-07-15");
  EXPECT_EQ(reminder(), "") << "held";
  decide(wrong, "reject");
  EXPECT_EQ(reminder(), "") << "rejected";
  const std::int64_t right = book("INKOOP", "2026-05-12", 5, purchase).value("id", std::int64_t{0});
  EXPECT_EQ(reminder(), "") << "held again";
  decide(right, "approve");
  EXPECT_EQ(reminder(), "2026 Q2") << "approved";
}

}  // namespace
}  // namespace korvanta
