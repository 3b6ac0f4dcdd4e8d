// A transport company's year with sales and purchases in dollars and pounds, booked over real
// HTTP: every booking lands balanced in euros even where its lines round apart, a base amount
// the caller gives that does not fit is refused, and the year's trial balance, annual report,
// integrity check and the audit file read back into a new company all balance. The figures
// expected are worked out by hand from the bookings.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;

const std::string kBoundary = "valuta-grens";

struct Line {
  std::string account, side, amount;
  std::optional<std::string> base_amount = std::nullopt;
};

class ForeignCurrencyYear : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    server_.add_company("vervoer", "Vervoer Oost B.V.");
    call("POST", "/coa-templates/apply", {{"company_id", "vervoer"}, {"template_id", "transport"}});
    call("POST", "/periods?company_id=vervoer&year=2025", json::object());
  }

  testing::RawResponse raw(const std::string& method, const std::string& target,
                           const std::string& body = "") {
    return server_.request(method, "/api/v1" + target, admin_, body);
  }
  json call(const std::string& method, const std::string& target, const json& body = nullptr) {
    auto r = raw(method, target, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  json booking(const std::string& date, const std::string& journal, const std::string& currency,
               const std::string& rate, const std::vector<Line>& lines) {
    json body = {{"company_id", "vervoer"}, {"id", 0}, {"journal_id", journal},
                 {"description", journal + " " + date}, {"period_number", std::stoi(date.substr(5, 2))},
                 {"fiscal_year", 2025}, {"date", date}, {"lines", json::array()}};
    if (!currency.empty()) body["currency"] = currency, body["exchange_rate"] = rate;
    int nr = 0;
    for (const auto& l : lines) {
      json line = {{"line_nr", ++nr}, {"account_id", l.account}, {"effective_date", date},
                   {"description", "regel"}, {"amount", l.amount}, {"debit_credit", l.side}};
      if (l.base_amount) line["base_amount"] = *l.base_amount;
      body["lines"].push_back(line);
    }
    return body;
  }
  void book(const std::string& date, const std::string& journal, const std::string& currency,
            const std::string& rate, const std::vector<Line>& lines) {
    auto r = raw("POST", "/journals/book?company_id=vervoer&force=true",
                 booking(date, journal, currency, rate, lines).dump());
    ASSERT_EQ(r.status, 200) << date << ": " << r.body;
    EXPECT_EQ(json::parse(r.body)["status"], "created") << date << ": " << r.body;
  }
  std::int64_t bookings(const std::string& company) {
    return server_.state()
        .pool.fetch_one("SELECT COUNT(*) FROM transactions WHERE company_id = ?1", {company})
        ->i64(0)
        .value();
  }
  json trial_balance(const std::string& company) {
    return call("GET", "/reports/trial-balance?company_id=" + company +
                           "&fiscal_year=2025&date=2025-12-31");
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

TEST_F(ForeignCurrencyYear, BooksBalanceInEurosAndTheYearBalancesEverywhere) {
  // 3 580.00 USD at 0.9183: 3 287.514 rounds to 3 287.51 against 1 133.69 + 2 153.83 =
  // 3 287.52; the receivable takes the cent.
  book("2025-02-11", "VERKOOP", "USD", "0.9183",
       {{"13000", "Debit", "3580.00"}, {"80004", "Credit", "1234.55"},
        {"80004", "Credit", "2345.45"}});
  // 1 004.61 GBP at 1.1702561 in five lines: debits 338.12 + 735.56 + 101.96 = 1 175.64,
  // credits 582.71 + 592.95 = 1 175.66; the largest receivable line takes two cents (735.58).
  book("2025-05-20", "VERKOOP", "GBP", "1.1702561",
       {{"13000", "Debit", "288.93"}, {"13000", "Debit", "628.55"}, {"13000", "Debit", "87.13"},
        {"80004", "Credit", "497.93"}, {"80003", "Credit", "506.68"}});
  // 1 024.56 USD of services at 0.91827346: 918.27 + 22.55 = 940.82 against 940.83; the
  // larger cost line takes the cent (918.28).
  book("2025-08-04", "INKOOP", "USD", "0.91827346",
       {{"40070", "Debit", "1000.00"}, {"45100", "Debit", "24.56"},
        {"16000", "Credit", "1024.56"}});
  // The dollar invoice's own base amount of 3 287.50 does not fit the converted revenue.
  const json off = booking("2025-09-01", "VERKOOP", "USD", "0.9183",
                           {{"13000", "Debit", "3580.00", "3287.50"},
                            {"80004", "Credit", "1234.55"}, {"80004", "Credit", "2345.45"}});
  auto refused = raw("POST", "/journals/book?company_id=vervoer&force=true", off.dump());
  EXPECT_EQ(refused.status, 400) << refused.body;
  const json refusal = json::parse(refused.body, nullptr, false);
  EXPECT_EQ(refusal.value("error_key", json()), "error.validation") << refused.body;
  EXPECT_EQ(refusal.value("error", json()),
            "Base amounts do not balance: debit 3287.50, credit 3287.52")
      << refused.body;
  EXPECT_EQ(bookings("vervoer"), 3);
  // A sale in euros beside them.
  book("2025-10-15", "VERKOOP", "", "",
       {{"13000", "Debit", "1210.00"}, {"80000", "Credit", "1000.00"},
        {"15010", "Credit", "210.00"}});

  // The trial balance: receivables 3 287.52 + 1 175.66 + 1 210.00 = 5 673.18; export revenue
  // 1 133.69 + 2 153.83 + 582.71 = 3 870.23; services 918.28; debits 5 673.18 + 918.28 +
  // 22.55 = 6 614.01 = credits 3 870.23 + 592.95 + 940.83 + 1 000.00 + 210.00. Rounded line by
  // line, the debits would be 0.04 short.
  const json tb = trial_balance("vervoer");
  std::map<std::string, std::pair<std::string, std::string>> sides;
  for (const auto& l : tb["lines"])
    sides[l["account_id"].get<std::string>()] = {l["debit"].get<std::string>(),
                                                 l["credit"].get<std::string>()};
  EXPECT_EQ(sides["13000"].first, "5673.18");
  EXPECT_EQ(sides["80004"].second, "3870.23");
  EXPECT_EQ(sides["80003"].second, "592.95");
  EXPECT_EQ(sides["40070"].first, "918.28");
  EXPECT_EQ(sides["16000"].second, "940.83");
  EXPECT_EQ(tb["total_debit"], "6614.01") << tb.dump();
  EXPECT_EQ(tb["total_credit"], "6614.01") << tb.dump();

  // The integrity check finds nothing out of balance, in the booking's own amounts or in euros.
  const json checked = call("POST", "/integrity/check-now?company_id=vervoer");
  EXPECT_EQ(checked["balanced"], true) << checked.dump();
  EXPECT_EQ(checked["unbalanced_bookings"], 0) << checked.dump();

  // The annual report on the BV template balances in the current year.
  call("POST", "/annual-report/apply-template?company_id=vervoer&legal_form=bv");
  call("POST", "/annual-report/auto-assign-mappings", {{"company_id", "vervoer"}});
  const json report = call("GET", "/annual-report/generate?company_id=vervoer&fiscal_year=2025");
  const json& check = report["balance"]["check"];
  EXPECT_EQ(check["balanced_current"], true) << check.dump();

  // The server's own audit file of the year is accepted by its own import into a new company,
  // which then holds the same trial balance.
  auto file = raw("GET", "/xaf/export?company_id=vervoer&year=2025");
  ASSERT_EQ(file.status, 200) << file.body;
  const std::string form = "--" + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"vervoer_2025.xaf\"\r\n\r\n" +
                           file.body + "\r\n--" + kBoundary + "--\r\n";
  auto imported = server_.request("POST", "/api/v1/xaf/import?company_id=kopie", admin_, form,
                                  "multipart/form-data; boundary=" + kBoundary);
  ASSERT_EQ(imported.status, 200) << imported.body;
  const json copy = trial_balance("kopie");
  EXPECT_EQ(copy["lines"], tb["lines"]);
  EXPECT_EQ(copy["total_debit"], tb["total_debit"]);
  EXPECT_EQ(copy["total_credit"], tb["total_credit"]);
}

}  // namespace
}  // namespace korvanta
