/*
 * Checks the monthly statement from the amount text up to the netted figures. The MonthlyPlText
 * tests call the formatting functions on values built by hand, without a database; the
 * MonthlyPlFigures test seeds accounts and a booking and reads them back through
 * monthly_pl_figures. Expected lines are spelled out with their spaces, so a changed column width
 * fails here.
 */
#include "email/monthly_pl.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "testing/bookings.h"

namespace korvanta::email {
namespace {

// Dereferences the parse result unchecked, so the text has to be a valid decimal.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

TEST(MonthlyPlText, AmountsAreCutGroupedAndSigned) {
  // -1.239 giving -1,23 tells cutting toward zero from rounding down, which would give -1,24;
  // 999.5 and 100000 sit on either side of the first grouping dot.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"1234567.891", "1.234.567,89"}, {"-1234.5", "-1.234,50"}, {"0", "0,00"},
      {"-50", "-50,00"},              {"999.5", "999,50"},      {"1.239", "1,23"},
      {"-1.239", "-1,23"},            {"100000", "100.000,00"}, {"12.5", "12,50"}};
  for (auto [in, out] : cases) EXPECT_EQ(format_amount_nl(dec(in)), out) << in;
}

TEST(MonthlyPlText, DescriptionsAreCutByCharacters) {
  const std::string forty(40, 'a');
  EXPECT_EQ(shorten_description(forty), forty);
  EXPECT_EQ(shorten_description(forty + "bcdef"), std::string(39, 'a') + "…");
  // Multi-byte characters count once.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "é";
  EXPECT_EQ(shorten_description(accents), accents);
  // size() counts bytes: 39 two-byte letters and the three-byte ellipsis make 81.
  EXPECT_EQ(shorten_description(accents + "é").size(), 39 * 2 + std::string("…").size());
}

TEST(MonthlyPlText, AnEmptyMonthAndALoss) {
  MonthlyPl empty;
  empty.year = 2024;
  // The text function does not check the month; 13 has no name and shows as "?" in the subject.
  empty.month = 13;
  auto [subject, body] = monthly_pl_text(empty, "Acme");
  EXPECT_EQ(subject, "Winst & Verlies ? 2024 — Acme");
  EXPECT_NE(body.find("OPBRENGSTEN\n-----------\n  Totaal opbrengsten"), std::string::npos);
  // The verdict is padded after "RESULTAAT ": the euro sign in the 53rd column, two left of
  // the totals' 55th.
  EXPECT_NE(body.find("\nRESULTAAT (winst)" + std::string(33, ' ') + "  €         0,00\n"),
            std::string::npos);
  // find works in bytes, but only ASCII stands before the euro sign, so offset 52 is the 53rd
  // column: 10 for "RESULTAAT ", 40 for the verdict, 2 spaces.
  EXPECT_EQ(body.find("€", body.find("RESULTAAT")) - body.find("RESULTAAT"), 52u);
  EXPECT_EQ(body.find("€", body.find("  Totaal opbrengsten")) - body.find("  Totaal opbrengsten"),
            54u);
  MonthlyPl loss;
  loss.year = 2024;
  loss.month = 12;
  // The id has nine characters, one more than its column, so this line's euro sign lands one
  // column further right.
  loss.cost_lines.push_back({"400000001", "Huur", dec("5250.75")});
  loss.total_costs = dec("5250.75");
  loss.total_revenue = dec("5000.00");
  loss.result = dec("-250.75");
  body = monthly_pl_text(loss, "Acme").second;
  // A long id pushes its own line to the right.
  EXPECT_NE(body.find("  400000001  Huur                                      €     5.250,75\n"),
            std::string::npos);
  EXPECT_NE(body.find("\nRESULTAAT (verlies)" + std::string(31, ' ') + "  €      -250,75\n"),
            std::string::npos);
}

TEST(MonthlyPlFigures, NetsPerAccountInByteOrder) {
  testing::CompanyDatabase db;
  for (auto id : {"8000", "80001", "810"})
    db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
            "('acme', ?1, ?1, 'ProfitLoss')",
            {id});
  // The lines are booked in the reverse of the expected order, so the order cannot come from
  // insertion. By bytes "8000" precedes "80001", its own extension, and "810" comes last; by
  // number 810 would be first.
  testing::seed_booking(db.pool(), {.date = "2024-05-01", .period = 5,
                                    .lines = {{.account = "810", .amount = "1", .side = "Credit"},
                                              {.account = "80001", .amount = "2", .side = "Credit"},
                                              {.account = "8000", .amount = "3", .side = "Credit"}}});
  // In front of :: only namespaces, types and templates are looked up, so db::Pool still means the
  // namespace despite the local variable db.
  db::Pool pool = db.pool();
  auto pl = monthly_pl_figures(pool, "acme", 2024, 5);
  ASSERT_TRUE(pl);
  ASSERT_EQ(pl->revenue_lines.size(), 3u);
  EXPECT_EQ(pl->revenue_lines[0].account_id, "8000");
  EXPECT_EQ(pl->revenue_lines[1].account_id, "80001");
  EXPECT_EQ(pl->revenue_lines[2].account_id, "810");
  EXPECT_EQ(pl->result.to_string(), "6");
  auto bad = monthly_pl_figures(pool, "acme", 2024, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "Validation error: error.invalid_month|month=0");
}

}  // namespace
}  // namespace korvanta::email
