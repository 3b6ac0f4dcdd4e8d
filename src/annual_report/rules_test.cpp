// The rule choice, the exclusion test, the RGS label table, the decimal field check and the row
// readers of the annual-report configuration, as tables of cases.
#include "annual_report/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report/config_rows.h"
#include "annual_report/decimal_field.h"
#include "annual_report/reclassify.h"
#include "annual_report/repository.h"
#include "json/json.h"
#include "testing/database.h"

namespace korvanta {
namespace {

using annual_report::rules::ExclusionMatchRule;
using annual_report::rules::SuggestionMatchRule;

// Rules are written as scope, prefix, account type, label, priority. The first case shows the
// order of the keys: for account "4300" both "4" and "43" match, and "43" wins with priority 0
// against 999, because priority is compared only after prefix length and scope.
TEST(BestSuggestionRule, LongestPrefixThenCompanyThenPriorityThenTheLaterRule) {
  struct Case {
    std::string name;
    std::vector<SuggestionMatchRule> rules;
    std::string account, type;
    int expected;  // index into rules, -1 for none
  } cases[] = {
      {"longest prefix wins over priority",
       {{"global", "4", "any", "a", 999}, {"global", "43", "any", "b", 0}}, "4300", "ProfitLoss",
       1},
      {"company beats global on equal length, whatever the priority",
       {{"company", "43", "any", "a", -5}, {"global", "43", "any", "b", 100}}, "4300",
       "ProfitLoss", 0},
      {"a longer global beats a shorter company rule",
       {{"company", "4", "any", "a", 0}, {"global", "43", "any", "b", 0}}, "4300", "ProfitLoss",
       1},
      {"higher priority among equals",
       {{"global", "43", "any", "a", 10}, {"global", "43", "any", "b", 5}}, "4300", "ProfitLoss",
       0},
      {"a full tie goes to the later rule",
       {{"global", "43", "any", "a", 5}, {"global", "43", "any", "b", 5}}, "4300", "ProfitLoss",
       1},
      {"type must be any or the account's",
       {{"global", "43", "Balance", "a", 0}, {"global", "4", "ProfitLoss", "b", 0}}, "4300",
       "ProfitLoss", 1},
      {"the empty prefix matches every account",
       {{"global", "", "any", "a", 0}}, "9", "Balance", 0},
      {"prefixes compare bytes, case-sensitive",
       {{"global", "a", "any", "a", 0}}, "A100", "Balance", -1},
      {"no candidate", {{"global", "5", "any", "a", 0}}, "4300", "ProfitLoss", -1},
  };
  // Both forms of the choice run on the same cases, so a change to the order of the keys in one of
  // them alone fails here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* got = annual_report::rules::best_suggestion_rule(c.rules, c.account, c.type);
    // This compares addresses, not contents: the index has to pick the same element, which matters
    // for the tie case. The index is a temporary, but the pointer it returns points into c.rules,
    // which lives on.
    EXPECT_EQ(annual_report::rules::SuggestionIndex(c.rules).best(c.account, c.type), got);
    // The sign is tested before the cast, since -1 as std::size_t would be a huge index.
    if (c.expected < 0)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_EQ(got, &c.rules[static_cast<std::size_t>(c.expected)]);
  }
}

// The match runs from the start of the code and ignores the rest: "BVrdGre" finds "BVrd" and drops
// "Gre". "BLim" finds nothing, as a code shorter than the prefix cannot begin with it, and
// "blimkas" shows that case counts.
TEST(RgsLabel, LongestPrefixAndTheEarlierRowOnEqualLength) {
  struct Case {
    std::string code, prefix, label;  // empty prefix: no match
  } cases[] = {
      {"BLimKas01", "BLimKas", "Liquide middelen"},
      {"WAkpAko1", "WAkpAko", "Algemene kosten"},
      {"WAko123", "WAko", "Algemene kosten"},
      {"BMvaMva", "BMvaMva", "Materiele vaste activa"},
      {"WFbeRba", "WFbeRba", "Financiele baten"},
      {"BVrdGre", "BVrd", "Voorraden"},
      {"blimkas", "", ""},
      {"BLim", "", ""},
      {"", "", ""},
  };
  // The pair returned holds the prefix found as well as the label. Two rows here share the label
  // "Algemene kosten", so the label alone would not tell which prefix matched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto got = annual_report::reclassify::rgs_label_for_code(c.code);
    if (c.prefix.empty()) {
      EXPECT_FALSE(got);
    } else {
      // ASSERT rather than EXPECT, because the next lines read through got. A failure here ends
      // the whole test, so later cases do not run.
      ASSERT_TRUE(got);
      EXPECT_EQ(got->first, c.prefix);
      EXPECT_EQ(got->second, c.label);
    }
  }
}

// A rule must pass two tests: its target scope must cover the side of the account, then its
// pattern must match. Scope and match type are compared exactly, so "All" and "Prefix" switch a
// rule off without an error.
TEST(AccountExclusion, ScopesMatchTypesAndCase) {
  // Two rules shared by the first six cases. "99900" and "9990" begin with "999"; "0999" only
  // contains it and "99" is too short, so neither is excluded. The keyword rule is bound to the
  // profit-and-loss side, so the same description gives true with the flag and false without it.
  const std::vector<ExclusionMatchRule> builtin = {{"prefix", "999", "all"},
                                                   {"keyword", "resultaat huidig", "pl_all"}};
  struct Case {
    std::string name;
    std::vector<ExclusionMatchRule> rules;
    std::string account, description;
    bool pl, excluded;
  } cases[] = {
      {"99900", builtin, "99900", "x", false, true},
      {"9990", builtin, "9990", "x", true, true},
      {"0999", builtin, "0999", "x", true, false},
      {"99", builtin, "99", "x", true, false},
      {"keyword in any case", builtin, "0500", "Resultaat Huidig Boekjaar", true, true},
      {"keyword only on the p&l side", builtin, "0500", "Resultaat huidig boekjaar", false,
       false},
      {"keyword lower-cased with Unicode", {{"keyword", "ÉÉN", "all"}}, "1", "Kas één", false,
       true},
      {"balance_all never with the p&l flag", {{"prefix", "1", "balance_all"}}, "1000", "x", true,
       false},
      {"balance_all on a balance account", {{"prefix", "1", "balance_all"}}, "1000", "x", false,
       true},
      {"Prefix never matches", {{"Prefix", "1", "all"}}, "1000", "x", false, false},
      {"an unknown target scope never applies", {{"prefix", "1", "All"}}, "1000", "x", false,
       false},
      {"the empty keyword is in every description", {{"keyword", "", "all"}}, "1", "", true, true},
      {"patterns are not trimmed", {{"prefix", " 1", "all"}}, "1000", "x", true, false},
  };
  // The pattern "ÉÉN" finding "één" needs lower-casing on both sides and beyond ASCII. A byte-wise
  // tolower would leave É as it is and miss the match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(annual_report::rules::is_account_excluded(c.rules, c.account, c.description, c.pl),
              c.excluded);
  }
}

// Accepted are a sign, a missing digit before the point and an underscore between digits. Refused
// are empty text, outer spaces, a decimal comma, an exponent, a second point and a number with too
// many digits.
TEST(DecimalField, AcceptsPlainDecimalsAndRepeatsTheTextOnRefusal) {
  for (const char* ok : {"12.50", "-3", "+0.5", ".5", "1_000", "0"})
    EXPECT_TRUE(annual_report::parse_decimal_field(ok, "purchase_price")) << ok;
  // Spaces are refused, not trimmed, so a caller who wants to allow them has to trim first.
  for (const char* bad : {"", " 1", "1 ", "12,50", "1e3", "1.2.3", "abc",
                          "99999999999999999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto r = annual_report::parse_decimal_field(bad, "share_pct");
    // Both assertions guard what follows: error() is only meaningful on a failed result, and
    // get_if is dereferenced in the last check.
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().get_if<core::DomainError::Validation>());
    // The text comes back unchanged, so for " 1" the message has two spaces after the colon, and
    // for empty text it ends right after the first one.
    EXPECT_EQ(r.error().get_if<core::DomainError::Validation>()->text, std::string("Invalid decimal for 'share_pct': ") + bad);
  }
}

// One database feeds several row readers. The expected JSON is compared as whole text, so member
// names, their order and the difference between null and empty text are all fixed here.
TEST(ConfigRows, MappersWriteTheirMembersInOrderAndLabelsLookUpLowerCased) {
  testing::TestDatabase db;
  db.exec("INSERT INTO companies (id, name) VALUES ('A', 'A')");
  // The labels differ only in case, so that they meet in the lower-cased lookup below. One formula
  // is NULL and the other empty, to show that the two stay distinct.
  db.exec("INSERT INTO annual_report_sections (company_id, parent, sort_order, label, "
          "show_detail, calculated, calculated_formula) VALUES ('A', 'pl_revenue', 2, 'Kas', 0, "
          "1, NULL), ('A', 'pl_revenue', 3, 'KAS', 1, 0, '')");
  // Only the required figures are given. The method "linear", the 5 years and the residual value
  // "0" in the expected text are not set here.
  db.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
          "purchase_price) VALUES ('f1', 'A', 'Bus', '2024-01-01', '12.50')");
  // The negative priority lets the query further down pick out this row alone, whatever other
  // rules the table holds.
  db.exec("INSERT INTO account_suggestion_rules (scope, prefix, section_label, priority) "
          "VALUES ('global', '1', 'x', -7)");

  // Sorting by id gives the order of insertion, on which the expected texts and the lookup of
  // "kas" rely. The same rows are then read as three different types.
  auto sections = *db.pool().fetch_all(
      "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, "
      "calculated_formula FROM annual_report_sections ORDER BY id");
  auto exported = db::read_rows<annual_report::ConfigSection>(sections);
  ASSERT_TRUE(exported);
  // The exported form writes the row id as local_id and has no company_id. The flags stored as 0
  // and 1 come out as JSON booleans.
  EXPECT_EQ(json::to_text(*exported),
            R"([{"local_id":1,"parent":"pl_revenue","sort_order":2,"label":"Kas",)"
            R"("show_detail":false,"calculated":true,"calculated_formula":null},)"
            R"({"local_id":2,"parent":"pl_revenue","sort_order":3,"label":"KAS",)"
            R"("show_detail":true,"calculated":false,"calculated_formula":""}])");
  auto listed = db::read_rows<annual_report::sections::AnnualReportSection>(sections);
  ASSERT_TRUE(listed);
  // The listed form of the same first row keeps id and company_id.
  EXPECT_EQ(json::to_text((*listed)[0]),
            R"({"id":1,"company_id":"A","parent":"pl_revenue","sort_order":2,"label":"Kas",)"
            R"("show_detail":false,"calculated":true,"calculated_formula":null})");
  auto labels = db::read_rows<annual_report::storage::SectionLabel>(sections);
  ASSERT_TRUE(labels);
  const auto ids = annual_report::reclassify::collect_section_ids(*labels);
  // "Kas" and "KAS" fall together under "kas", leaving one entry that holds id 2: the later row
  // replaces the earlier one.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.at("kas"), 2);

  auto asset_rows = db::read_rows<annual_report::ConfigFixedAsset>(
      *db.pool().fetch_all("SELECT * FROM fixed_assets"));
  ASSERT_TRUE(asset_rows);
  // The price stays text, so "12.50" keeps its last zero, which a floating-point number would
  // lose. The row's company_id is fetched by the star but not written.
  EXPECT_EQ(
      json::to_text(*asset_rows),
      R"([{"id":"f1","description":"Bus","category":null,"purchase_date":"2024-01-01",)"
      R"("purchase_price":"12.50","depreciation_method":"linear","depreciation_years":5,)"
      R"("asset_account_id":null,"accumulated_depreciation_account_id":null,)"
      R"("expense_account_id":null,"disposed_date":null,"residual_value":"0","notes":null}])");

  auto rules = db::read_rows<annual_report::ConfigSuggestionRule>(
      *db.pool().fetch_all("SELECT * FROM account_suggestion_rules WHERE priority < 0"));
  ASSERT_TRUE(rules);
  // The insert gave no account type, yet "any" is read back, the value that matches accounts of
  // either type.
  EXPECT_EQ(json::to_text(*rules),
            R"([{"scope":"global","prefix":"1","account_type":"any","section_label":"x",)"
            R"("priority":-7,"notes":null}])");

  // A row that does not read fails the whole list.
  auto broken = *db.pool().fetch_all("SELECT NULL AS scope, 'p' AS prefix, 'any' AS "
                                     "account_type, 'x' AS section_label, 1 AS priority");
  // Only scope is NULL, and it is a required member. The other four columns would read, so the
  // failure comes from that one value.
  EXPECT_FALSE(db::read_rows<annual_report::rules::SuggestionMatchRule>(broken));
}

}  // namespace
}  // namespace korvanta
