// The amount texts of the data document and the two operations on finished groups, on groups
// made by hand: the shapes the section tree never writes (a broken amount, several equity
// sections, a calculated section with lines) are the ones these cases look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report/report_data_parts.h"
#include "json/json.h"

namespace korvanta {
namespace {

using annual_report::report_data::AccountLine;
using annual_report::report_data::Group;
using annual_report::report_data::SectionBlock;

core::Decimal dec(std::string_view text) { return *core::Decimal::parse(text); }

SectionBlock section(std::string label, bool calculated, std::string current, std::string previous,
                     std::vector<AccountLine> accounts = {}) {
  return SectionBlock{.id = 0,
                      .label = std::move(label),
                      .show_detail = true,
                      .calculated = calculated,
                      .current_total = std::move(current),
                      .previous_total = std::move(previous),
                      .accounts = std::move(accounts),
                      .post_result_destination = std::nullopt};
}

TEST(AmountText, RoundsHalfToEvenNeverPadsAndDropsTheSignOfZero) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2.345", "2.34"}, {"2.355", "2.36"},   {"100", "100"},     {"12.5", "12.5"},
      {"-0.004", "0.00"}, {"-0.00", "0.00"},  {"-0", "0"},        {"-1234.565", "-1234.56"},
      {"0.008", "0.01"}, {"1500.50", "1500.50"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(annual_report::report_data::amount_text(dec(in)), out) << in;
}

TEST(StripResultAccounts, RemovesExcludedLinesAndTotalsWhatIsLeft) {
  Group group{
      .parent = "pl_expenses",
      .sections = {section("Kosten", false, "999", "999",
                           {{"4000", "Huur", std::nullopt, "100.10", "50"},
                            {"99910", "Vraagposten", std::nullopt, "7.00", "1"},
                            {"4100", "WINST HUIDIG jaar", std::nullopt, "3", "3"},
                            {"4200", "Kantoor", std::nullopt, "5 ", "x"}}),
                   section("Formule", true, "12.34", "1", {{"99999", "d", std::nullopt, "1", "1"}}),
                   section("Leeg", false, "20.004", "-3")},
      .total_current = "0",
      .total_previous = "0"};
  const std::vector<annual_report::rules::ExclusionMatchRule> rules = {
      {"prefix", "999", "all"},
      {"keyword", "winst huidig", "pl_all"},
      {"prefix", "4000", "balance_all"}};
  ASSERT_TRUE(annual_report::report_data::strip_result_accounts(group, rules));
  const auto& s = group.sections;
  ASSERT_EQ(s[0].accounts.size(), 2u);
  EXPECT_EQ(s[0].accounts[0].account_id, "4000");
  EXPECT_EQ(s[0].accounts[1].account_id, "4200");
  // An unreadable amount counts zero.
  EXPECT_EQ(s[0].current_total, "100.10");
  EXPECT_EQ(s[0].previous_total, "50");
  // A calculated section is neither changed nor counted.
  EXPECT_EQ(s[1].accounts.size(), 1u);
  EXPECT_EQ(s[1].current_total, "12.34");
  // A section without lines totals zero, whatever it said before.
  EXPECT_EQ(s[2].current_total, "0");
  EXPECT_EQ(group.total_current, "100.10");
  EXPECT_EQ(group.total_previous, "50");
  // The excluded lines are gone from the written group as well.
  EXPECT_EQ(json::to_text(s[0].accounts[1]),
            R"({"account_id":"4200","description":"Kantoor","sub_label":null,"current":"5 ",)"
            R"("previous":"x"})");
}

TEST(FinishBalance, EveryEquitySectionTakesTheWholeResultOnTheResultLine) {
  Group group{.parent = "balance_liabilities",
              .sections = {section("Eigen Vermogen", false, "5000.00", "4000",
                                   {{"20000", "Kapitaal", std::nullopt, "4990.00", "4000"},
                                    {"99998", "Resultaat lopend jaar", std::nullopt, "10.00", "0"}}),
                           section("eigen vermogen", false, "1", "0"),
                           section("Eigen vermogen ", false, "10", "10"),
                           section("Eigen vermogen", true, "77", "77"),
                           section("Schulden", false, "bad", "2.5")},
              .total_current = "0",
              .total_previous = "0"};
  auto took = annual_report::report_data::finish_balance(group, dec("340.005"), dec("-100"),
                                                         "99998");
  ASSERT_TRUE(took);
  EXPECT_TRUE(*took);
  const auto& s = group.sections;
  EXPECT_EQ(s[0].current_total, "5340.00");
  EXPECT_EQ(s[0].previous_total, "3900");
  EXPECT_EQ(s[0].post_result_destination, true);
  // The result account's own line carries the result, so the lines add up to the section.
  ASSERT_EQ(s[0].accounts.size(), 2u);
  EXPECT_EQ(s[0].accounts[1].current, "350.00");
  EXPECT_EQ(s[0].accounts[1].previous, "-100");
  EXPECT_EQ(s[1].current_total, "341.00");
  EXPECT_EQ(s[1].post_result_destination, true);
  EXPECT_FALSE(s[2].post_result_destination);
  EXPECT_EQ(s[2].current_total, "10");
  EXPECT_TRUE(s[2].accounts.empty());
  EXPECT_FALSE(s[3].post_result_destination);
  EXPECT_EQ(s[3].current_total, "77");
  // Sums of the exact section amounts: 5340.005 + 341.005 + 10 + 0.
  EXPECT_EQ(group.total_current, "5691.01");
  EXPECT_EQ(group.total_previous, "3812.5");
  // Only a section that took the result says so, as its last member; without a line of the
  // result account it gains one named as the year's result.
  EXPECT_EQ(json::to_text(s[1]),
            R"({"id":0,"label":"eigen vermogen","show_detail":true,"calculated":false,)"
            R"("current_total":"341.00","previous_total":"-100","accounts":[{"account_id":)"
            R"("99998","description":"Resultaat boekjaar","sub_label":null,"current":"340.00",)"
            R"("previous":"-100"}],"post_result_destination":true})");
  EXPECT_EQ(json::to_text(s[2]).find("post_result_destination"), std::string::npos);

  Group without{.parent = "balance_liabilities",
                .sections = {section("Eigen vermogen ", false, "10", "10")},
                .total_current = "0",
                .total_previous = "0"};
  took = annual_report::report_data::finish_balance(without, dec("1"), dec("2"), "99998");
  ASSERT_TRUE(took);
  EXPECT_FALSE(*took);
}

TEST(ShowResultApart, TheResultStandsAfterTheLastEquitySection) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"Eigen vermogen", "Schulden"}, {"Eigen vermogen", "Resultaat boekjaar", "Schulden"}},
      {{"EIGEN VERMOGEN", "eigen vermogen", "Schulden"},
       {"EIGEN VERMOGEN", "eigen vermogen", "Resultaat boekjaar", "Schulden"}},
      {{"Schulden", "Eigen vermogen "}, {"Schulden", "Eigen vermogen ", "Resultaat boekjaar"}},
      {{}, {"Resultaat boekjaar"}},
  };
  for (const auto& c : cases) {
    Group group{.parent = "balance_liabilities", .sections = {},
                .total_current = "100.00", .total_previous = "bad"};
    for (const auto& label : c.labels) group.sections.push_back(section(label, false, "1", "1"));
    ASSERT_TRUE(annual_report::report_data::show_result_apart(group, dec("-25.005"), dec("7")));
    std::vector<std::string> labels;
    for (const auto& s : group.sections) labels.push_back(s.label);
    EXPECT_EQ(labels, c.expected);
    // The group's written totals plus the exact result; an unreadable total counts zero.
    EXPECT_EQ(group.total_current, "75.00");
    EXPECT_EQ(group.total_previous, "7");
  }
  Group group{.parent = "balance_liabilities", .sections = {}, .total_current = "0",
              .total_previous = "0"};
  ASSERT_TRUE(annual_report::report_data::show_result_apart(group, dec("-25.005"), dec("7")));
  EXPECT_EQ(json::to_text(group.sections[0]),
            R"({"id":0,"label":"Resultaat boekjaar","show_detail":false,"calculated":false,)"
            R"("current_total":"-25.00","previous_total":"7","accounts":[]})");
}

}  // namespace
}  // namespace korvanta
