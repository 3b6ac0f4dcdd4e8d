// The writers that compose bookings themselves, over real HTTP: each one whose booking names an
// account the company does not have (a default of its own, or one the caller gave) is refused
// with the booking service's text and stores nothing; with the account created, the same
// request books.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::RawResponse;

// The fixture leaves out on purpose the accounts the cases book on. Each case first meets the
// refusal, then creates what was missing and sends the same request again, so both halves of a
// case share one database.
class BookingReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    admin_ = server_.login(server_.add_user("beheerder", "A", "Admin"));
    // These are the accounts on the other side of the bookings. With them in place the missing
    // account is the sole reason for a refusal; in the depreciation case both sides are missing.
    for (const char* row : {"'1100', 'Bank', 'Balance'", "'1300', 'Debiteuren', 'Balance'",
                            "'0500', 'Kapitaal', 'Balance'", "'3000', 'Voorraad', 'Balance'",
                            "'8000', 'Omzet', 'ProfitLoss'"})
      server_.exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, "
                               "account_type) VALUES ('A', ") + row + ")");
    server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant')");
    // The template and the seeded receivable both name MEMO, so it has to exist before their cases
    // run.
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEMO', 'Memoriaal', 'Memorial')");
  }

  // An empty object goes out as an empty body, for the routes that take all their input from the
  // query string.
  RawResponse post(const std::string& target, const json& body = json::object()) {
    return server_.request("POST", target, admin_, body.empty() ? "" : body.dump());
  }
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // Adds headers and lines, so a header left without lines, or lines without a header, also
  // changes the number. A booking of two lines raises it by 3.
  std::int64_t bookings() {
    return count("SELECT (SELECT COUNT(*) FROM transactions WHERE company_id = 'A') + "
                 "(SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'A')");
  }

  testing::TestServer server_;
  testing::Caller admin_;
};

// Each case sends one request twice: refused while the account is missing, booked once it is
// there. Bookings made by a case stay for the next, so comparisons are with a number taken inside
// the loop.
TEST_F(BookingReferences, EveryWriterRefusesAnAccountTheCompanyLacks) {
  struct Case {
    const char* writer;
    std::function<void()> given;          // the writer's own data
    std::function<RawResponse()> write;
    // Order matters: the refusal is expected to name the first, while all of them are created
    // before the second try. Depreciation lists 44400 before 00400 for that reason.
    std::vector<const char*> missing;     // the first is the one the refusal names
    std::string untouched;                // a statement whose answer the refusal leaves alone
  };
  const std::vector<Case> cases = {
      {"depreciation of an asset without accounts of its own, on the defaults",
       [&] {
         // The asset has no accounts filled in, which is what leads the writer to its defaults.
         server_.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
                      "purchase_price, depreciation_years) VALUES ('fa-1', 'A', 'Laptop', "
                      "'2025-01-01', '1200', 4)");
       },
       [&] { return post("/api/v1/annual-report/fixed-assets/post-depreciation?company_id=A&year=2025"); },
       {"44400", "00400"}, ""},
      {"revaluation of a foreign-currency receivable, gain on the default account",
       [&] {
         // The receivable stands at 900.00 euro and is worth 950.00 at the new rate of 0.95. That
         // makes a gain of 50.00, which needs account 80090; a loss would not show that this
         // account is checked.
         testing::seed_booking(
             server_.pool(),
             {.company = "A", .id = 900, .journal = "MEMO", .date = "2025-01-15", .period = 1,
              .currency = "USD",
              .lines = {{.account = "1300", .amount = "1000.00", .relation = "R1",
                         .base_amount = "900.00", .invoice_ref = "F1"},
                        {.account = "8000", .amount = "1000.00", .side = "Credit",
                         .base_amount = "900.00"}}});
         server_.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) "
                      "VALUES ('USD', 'EUR', '0.95', '2025-03-01')");
       },
       [&] { return post("/api/v1/currency/revalue/apply?company_id=A&year=2025&period=3"); },
       {"80090"}, ""},
      {"capital correction against an offset account the caller named",
       [&] {
         // The capital account 0500 exists, so the offset account 0999 given in the request is the
         // one the refusal must name.
         server_.exec("INSERT INTO stakeholders (id, company_id, name, capital_account_id) "
                      "VALUES ('s-1', 'A', 'Jan', '0500')");
       },
       [&] {
         return post("/api/v1/annual-report/capital-mutations/book-correction?company_id=A",
                     {{"company_id", "A"}, {"fiscal_year", 2025}, {"stakeholder_id", "s-1"},
                      {"target_opening_balance", "100.00"}, {"offset_account_id", "0999"}});
       },
       {"0999"}, ""},
      {"stock mutation against a cost-of-sales account the caller named", [] {},
       [&] {
         return post("/api/v1/annual-report/capital-mutations/book-voorraadmutation?company_id=A",
                     {{"company_id", "A"}, {"fiscal_year", 2025}, {"voorraad_account_id", "3000"},
                      {"kostprijs_account_id", "7999"}, {"mutation_amount", "50.00"}});
       },
       {"7999"}, ""},
      {"margin good bought and booked, stock on the default account", [] {},
       [&] {
         // With auto_book the request both registers the good and books its purchase. Hence the
         // extra statement on margin_goods: when the booking is refused, the good must not stay
         // behind.
         return post("/api/v1/margin/goods?company_id=A",
                     {{"company_id", "A"}, {"description", "Fiets"},
                      {"purchase_date", "2025-02-01"}, {"purchase_price", "100.00"},
                      {"auto_book", true}, {"payment_account", "1100"}});
       },
       {"30000"}, "SELECT COUNT(*) FROM margin_goods"},
      {"year-end close, result on the default account", [] {},
       [&] { return post("/api/v1/yearend/2025/close?company_id=A&capital_account_id=0500"); },
       {"99998"}, "SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"},
      {"template booked on demand",
       [&] {
         // The lines are stored as JSON text in the template's row. They balance at 500.00 on both
         // sides, so only the missing account 4999 stands in the way.
         server_.exec(
             "INSERT INTO booking_templates (id, company_id, name, journal_id, lines) VALUES "
             "('tpl-1', 'A', 'Huur', 'MEMO', '[{\"account_id\":\"4999\",\"description\":"
             "\"Huur\",\"amount\":\"500.00\",\"debit_credit\":\"Debit\"},{\"account_id\":"
             "\"1100\",\"description\":\"Huur\",\"amount\":\"500.00\",\"debit_credit\":"
             "\"Credit\"}]')");
       },
       [&] {
         return post("/api/v1/templates/run-one?company_id=A",
                     {{"company_id", "A"}, {"id", "tpl-1"}});
       },
       {"4999"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    // Runs once per case. The second request below works on the same data, since inserting it
    // again would clash with the rows already there.
    c.given();
    // Taken after the preparation, so that a seeded booking belongs to the starting number.
    const auto before = bookings();
    // The 0 is a filler for cases without a statement; it is not compared with anything.
    const auto side = c.untouched.empty() ? 0 : count(c.untouched);
    auto refused = c.write();
    EXPECT_EQ(refused.status, 400) << refused.body;
    auto body = json::parse(refused.body, nullptr, false);
    EXPECT_EQ(body.value("error_key", ""), "error.validation") << refused.body;
    // The exact sentence is compared, because the same wording must reach the caller whichever
    // writer composed the booking.
    EXPECT_EQ(body.value("error", ""), std::string("account '") + c.missing.front() +
                                           "' does not exist") << refused.body;
    EXPECT_EQ(bookings(), before);
    if (!c.untouched.empty()) {
      EXPECT_EQ(count(c.untouched), side);
    }

    // The account was all that was missing.
    for (const char* id : c.missing)
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, 'Aangemaakt', 'Balance')",
                   {std::string(id)});
    // The very same request, with no cleaning up in between. Its success also shows that the
    // refused try left nothing that gets in its way.
    auto booked = c.write();
    EXPECT_EQ(booked.status, 200) << booked.body;
    EXPECT_GT(bookings(), before);
  }
}

}  // namespace
}  // namespace korvanta
