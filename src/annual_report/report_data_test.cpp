// The amount texts of the data document and the two operations on finished groups, on group
// objects made by hand: the shapes the section tree never writes (a section without an account
// list, a broken amount, several equity sections) are the ones these cases look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report/report_data_parts.h"

namespace korvanta {
namespace {

using annual_report::report_data::Json;

core::Decimal dec(std::string_view text) { return *core::Decimal::parse(text); }

TEST(AmountText, RoundsHalfToEvenNeverPadsAndDropsTheSignOfZero) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2.345", "2.34"}, {"2.355", "2.36"},   {"100", "100"},     {"12.5", "12.5"},
      {"-0.004", "0.00"}, {"-0.00", "0.00"},  {"-0", "0"},        {"-1234.565", "-1234.56"},
      {"0.008", "0.01"}, {"1500.50", "1500.50"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(annual_report::report_data::amount_text(dec(in)), out) << in;
}

TEST(StripResultAccounts, RemovesExcludedLinesAndTotalsWhatIsLeft) {
  Json group = Json::parse(R"({"parent": "pl_expenses", "sections": [
    {"label": "Kosten", "calculated": false, "current_total": "999", "previous_total": "999",
     "accounts": [
       {"account_id": "4000", "description": "Huur", "current": "100.10", "previous": "50"},
       {"account_id": "99910", "description": "Vraagposten", "current": "7.00", "previous": "1"},
       {"account_id": "4100", "description": "WINST HUIDIG jaar", "current": "3", "previous": "3"},
       {"account_id": "4200", "description": "Kantoor", "current": 5, "previous": "x"}]},
    {"label": "Formule", "calculated": true, "current_total": "12.34", "previous_total": "1",
     "accounts": [{"account_id": "99999", "description": "d", "current": "1", "previous": "1"}]},
    {"label": "Zonder lijst", "current_total": "20.004", "previous_total": "-3"}],
    "total_current": "0", "total_previous": "0"})");
  const std::vector<annual_report::rules::ExclusionMatchRule> rules = {
      {"prefix", "999", "all"},
      {"keyword", "winst huidig", "pl_all"},
      {"prefix", "4000", "balance_all"}};
  ASSERT_TRUE(annual_report::report_data::strip_result_accounts(group, rules));
  const auto& s = group["sections"];
  ASSERT_EQ(s[0]["accounts"].size(), 2u);
  EXPECT_EQ(s[0]["accounts"][0]["account_id"], "4000");
  EXPECT_EQ(s[0]["accounts"][1]["account_id"], "4200");
  // A non-string or unreadable amount counts zero.
  EXPECT_EQ(s[0]["current_total"], "100.10");
  EXPECT_EQ(s[0]["previous_total"], "50");
  // A calculated section is neither changed nor counted.
  EXPECT_EQ(s[1]["accounts"].size(), 1u);
  EXPECT_EQ(s[1]["current_total"], "12.34");
  // A section without an account list counts its own totals, written again as amounts.
  EXPECT_EQ(s[2]["current_total"], "20.00");
  EXPECT_EQ(group["total_current"], "120.10");
  EXPECT_EQ(group["total_previous"], "47");

  // No section list: nothing changes.
  Json bare = Json::parse(R"({"parent": "pl_revenue", "total_current": "5"})");
  const Json before = bare;
  ASSERT_TRUE(annual_report::report_data::strip_result_accounts(bare, rules));
  EXPECT_EQ(bare, before);
}

TEST(FinishBalance, EveryEquitySectionTakesTheWholeResult) {
  Json group = Json::parse(R"({"parent": "balance_liabilities", "sections": [
    {"label": "Eigen Vermogen", "calculated": false, "current_total": "5000.00", "previous_total": "4000"},
    {"label": "eigen vermogen", "calculated": false, "current_total": "1", "previous_total": "0"},
    {"label": "Eigen vermogen ", "calculated": false, "current_total": "10", "previous_total": "10"},
    {"label": "Eigen vermogen", "calculated": true, "current_total": "77", "previous_total": "77"},
    {"label": "Schulden", "calculated": false, "current_total": "bad", "previous_total": "2.5"}],
    "total_current": "0", "total_previous": "0"})");
  ASSERT_TRUE(annual_report::report_data::finish_balance(group, dec("340.005"), dec("-100")));
  const auto& s = group["sections"];
  EXPECT_EQ(s[0]["current_total"], "5340.00");
  EXPECT_EQ(s[0]["previous_total"], "3900");
  EXPECT_EQ(s[0]["post_result_destination"], true);
  EXPECT_EQ(s[1]["current_total"], "341.00");
  EXPECT_EQ(s[1]["post_result_destination"], true);
  EXPECT_FALSE(s[2].contains("post_result_destination"));
  EXPECT_EQ(s[2]["current_total"], "10");
  EXPECT_FALSE(s[3].contains("post_result_destination"));
  EXPECT_EQ(s[3]["current_total"], "77");
  // Sums of the exact section amounts: 5340.005 + 341.005 + 10 + 0.
  EXPECT_EQ(group["total_current"], "5691.01");
  EXPECT_EQ(group["total_previous"], "3812.5");
}

}  // namespace
}  // namespace korvanta
