// The booking voucher over real HTTP: the PDF with its headers for a stored booking, the
// company's name (or its id without a row), and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "journal/transaction_repository.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

// Builds a balanced booking in memory: 121 debit on 4000 against 121 credit on 1000. It has no id
// yet; that comes from insert_transaction.
journal::Transaction stored_booking(const std::string& company) {
  journal::Transaction t;
  t.company_id = company;
  t.journal_id = "MEMO";
  t.description = "Huur kantoor maart";
  t.period_number = 3;
  t.fiscal_year = 2024;
  // The parse result is dereferenced unchecked, so the literal must be a valid date. It also has
  // to agree with period 3 of 2024 set above.
  t.date = *core::Date::parse("2024-03-31");
  for (int i = 0; i < 2; ++i) {
    journal::TransactionLine l;
    l.line_nr = i + 1;
    l.account_id = i == 0 ? "4000" : "1000";
    l.effective_date = t.date;
    l.description = "Huur";
    l.amount = *core::Decimal::parse("121");
    l.debit_credit = i == 0 ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
    t.lines.push_back(l);
  }
  return t;
}

TEST(VoucherRoute, AnswersThePdfOfAStoredBooking) {
  testing::TestServer server;
  server.add_company("A", "Bakkerij De Zon");
  auto who = server.login(server.add_user("boekhouder", "A", "Readonly"));
  db::Pool pool = server.pool();
  // The booking goes straight into the server's database through its pool, so the test does not
  // lean on a route that creates bookings. The id is dereferenced further down, hence the ASSERT.
  auto id = journal::storage::insert_transaction(pool, stored_booking("A"));
  ASSERT_TRUE(id) << id.error().text();

  auto r = server.get("/api/v1/transactions/pdf?company_id=A&id=" + std::to_string(*id), who);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.get("content-type"), "application/pdf");
  EXPECT_EQ(r.get("content-disposition"), "inline; filename=\"boeking-" + std::to_string(*id) + ".pdf\"");
  EXPECT_TRUE(r.body.starts_with("%PDF-"));
  // These searches run over the raw bytes of the body, so the name and the amount must stand in
  // the PDF as plain text; compressed page content would fail here.
  EXPECT_NE(r.body.find("Bakkerij De Zon"), std::string::npos);
  EXPECT_NE(r.body.find("121.00"), std::string::npos);

  EXPECT_EQ(server.get("/api/v1/transactions/pdf?company_id=A&id=999", who).status, 404);
  EXPECT_EQ(server.get("/api/v1/transactions/pdf?company_id=A", who).status, 404);  // booking 0
  EXPECT_EQ(server.get("/api/v1/transactions/pdf?company_id=A&id=x", who).status, 400);
  // This user belongs to company "default", so asking for company A is refused with 403, not
  // answered with 404.
  auto other = server.login(server.add_user("ander", "default", "Boekhouder"));
  EXPECT_EQ(server.get("/api/v1/transactions/pdf?company_id=A&id=1", other).status, 403);
}

}  // namespace
}  // namespace korvanta
