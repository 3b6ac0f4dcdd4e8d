#pragma once
// The pieces the data document is built from, for the builder and its tests: the records of
// the document, the headline groups of the section tree, the two operations on finished
// groups, the fixed-asset schedule and the capital per stakeholder. Amounts are exact
// decimals; every amount written into the document is an amount text (see amount_text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/rules.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "perf/perf.h"

namespace korvanta::annual_report::report_data {

// Rounded half to even to at most two decimals, never padded, plain notation; a zero carries no
// minus sign (a negated or rounded-away zero included).
std::string amount_text(const core::Decimal& value);
// An amount text read back: one that is not a decimal counts as zero.
core::Decimal read_amount(std::string_view text);

// One mapped account of a section with its amounts of both years.
struct AccountLine {
  std::string account_id;
  std::string description;
  std::optional<std::string> sub_label;
  std::string current;
  std::string previous;
};
// A section of a headline group. A calculated section is a placeholder: no accounts, zero
// totals, counted nowhere. Only an equity section that took the year's result says so.
struct SectionBlock {
  std::int64_t id = 0;
  std::string label;
  bool show_detail = true;
  bool calculated = false;
  std::string current_total;
  std::string previous_total;
  std::vector<AccountLine> accounts;
  std::optional<bool> post_result_destination;
};
struct Group {
  std::string parent;
  std::vector<SectionBlock> sections;
  std::string total_current;
  std::string total_previous;
};

// Which side counts positive in a headline group.
enum class SignRule { DebitPositive, CreditPositive };

// One headline group as the document writes it, with its totals unrounded beside it.
struct GroupTree {
  Group group;
  core::Decimal total_current;
  core::Decimal total_previous;
};

// The sections of `group_kind` (a `parent` value) in their order, each with its mapped accounts
// and their posted amounts of both years, less the lines of `left_out` (per account and year).
// The amounts come from `totals`, every account's of both years read in one pass for all the
// groups; an account it does not hold had no lines.
core::Result<GroupTree> section_tree(db::Executor& ex, std::string_view company,
                                     std::string_view group_kind, SignRule sign,
                                     std::int32_t fiscal_year, std::int32_t previous_year,
                                     const perf::TotalsByAccountYear& totals,
                                     const perf::TotalsByAccountYear& left_out);

// Removes the account lines that the rules exclude from a profit-and-loss group and writes the
// section and group totals again from what is left.
core::Status strip_result_accounts(Group& group,
                                   const std::vector<rules::ExclusionMatchRule>& rules);

// The label under which the year's result is shown.
inline constexpr std::string_view kYearResultLabel = "Resultaat boekjaar";

// Adds the year's result to every equity section ("Eigen vermogen") of the liabilities, as the
// amounts of the line of `result_account` in it (a line "Resultaat boekjaar" of that account
// when it has none), and writes the group totals again from the sections. Answers whether any
// section took the result.
core::Result<bool> finish_balance(Group& liabilities, const core::Decimal& result_current,
                                  const core::Decimal& result_previous,
                                  std::string_view result_account);

// Shows the year's result as a section "Resultaat boekjaar" of its own, after the last equity
// section (at the end when there is none), and adds it to the group totals.
core::Status show_result_apart(Group& liabilities, const core::Decimal& result_current,
                               const core::Decimal& result_previous);

// The fixed-asset movement schedule: per category, and one row per asset.
struct AssetCategory {
  std::string name;
  std::string opening_cost, opening_depreciation, opening_book_value, additions, disposals,
      depreciation_this_year, closing_cost, closing_depreciation, closing_book_value,
      depreciation_pct;
};
struct AssetLine {
  std::string asset_id;
  std::string description;
  std::optional<std::string> category;
  std::string purchase_date;
  std::string purchase_price;
  std::string residual_value;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  std::optional<std::string> disposed_date;
  std::string depreciation_this_year;
  std::string accumulated_depreciation;
  std::string book_value_end_of_year;
  bool fully_depreciated = false;
};
struct AssetSchedule {
  std::vector<AssetCategory> categories;
  std::vector<AssetLine> assets;
};
core::Result<AssetSchedule> fixed_asset_schedule(db::Executor& ex, std::string_view company,
                                                 std::int32_t fiscal_year);

// The capital movement of the year of one stakeholder.
struct CapitalMutation {
  std::string opening_balance, withdrawals, deposits, interest, share_of_result, closing_balance;
};
struct StakeholderCapital {
  std::string id;
  std::string name;
  std::string role;
  std::string share_pct;
  std::optional<std::string> capital_account_id;
  std::optional<std::string> current_account_id;
  std::string interest_rate_pct;
  CapitalMutation capital_mutation;
};
// The capital movement of the year per stakeholder, given the year's exact result before tax.
core::Result<std::vector<StakeholderCapital>> capital_mutations(db::Executor& ex,
                                                                std::string_view company,
                                                                std::int32_t fiscal_year,
                                                                const core::Decimal& result);

}  // namespace korvanta::annual_report::report_data

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::report_data::AccountLine> = json::record(
    "AccountLine", json::req(&annual_report::report_data::AccountLine::account_id, "account_id"),
    json::req(&annual_report::report_data::AccountLine::description, "description"),
    json::opt(&annual_report::report_data::AccountLine::sub_label, "sub_label"),
    json::req(&annual_report::report_data::AccountLine::current, "current"),
    json::req(&annual_report::report_data::AccountLine::previous, "previous"));
template <>
inline constexpr auto json::schema<annual_report::report_data::SectionBlock> = json::record(
    "SectionBlock", json::req(&annual_report::report_data::SectionBlock::id, "id"),
    json::req(&annual_report::report_data::SectionBlock::label, "label"),
    json::req(&annual_report::report_data::SectionBlock::show_detail, "show_detail"),
    json::req(&annual_report::report_data::SectionBlock::calculated, "calculated"),
    json::req(&annual_report::report_data::SectionBlock::current_total, "current_total"),
    json::req(&annual_report::report_data::SectionBlock::previous_total, "previous_total"),
    json::req(&annual_report::report_data::SectionBlock::accounts, "accounts"),
    json::opt(&annual_report::report_data::SectionBlock::post_result_destination,
              "post_result_destination")
        .omit());
template <>
inline constexpr auto json::schema<annual_report::report_data::Group> =
    json::record("Group", json::req(&annual_report::report_data::Group::parent, "parent"),
                 json::req(&annual_report::report_data::Group::sections, "sections"),
                 json::req(&annual_report::report_data::Group::total_current, "total_current"),
                 json::req(&annual_report::report_data::Group::total_previous, "total_previous"));
template <>
inline constexpr auto json::schema<annual_report::report_data::AssetCategory> = json::record(
    "AssetCategory", json::req(&annual_report::report_data::AssetCategory::name, "name"),
    json::req(&annual_report::report_data::AssetCategory::opening_cost, "opening_cost"),
    json::req(&annual_report::report_data::AssetCategory::opening_depreciation,
              "opening_depreciation"),
    json::req(&annual_report::report_data::AssetCategory::opening_book_value, "opening_book_value"),
    json::req(&annual_report::report_data::AssetCategory::additions, "additions"),
    json::req(&annual_report::report_data::AssetCategory::disposals, "disposals"),
    json::req(&annual_report::report_data::AssetCategory::depreciation_this_year,
              "depreciation_this_year"),
    json::req(&annual_report::report_data::AssetCategory::closing_cost, "closing_cost"),
    json::req(&annual_report::report_data::AssetCategory::closing_depreciation,
              "closing_depreciation"),
    json::req(&annual_report::report_data::AssetCategory::closing_book_value, "closing_book_value"),
    json::req(&annual_report::report_data::AssetCategory::depreciation_pct, "depreciation_pct"));
template <>
inline constexpr auto json::schema<annual_report::report_data::AssetLine> = json::record(
    "AssetLine", json::req(&annual_report::report_data::AssetLine::asset_id, "asset_id"),
    json::req(&annual_report::report_data::AssetLine::description, "description"),
    json::opt(&annual_report::report_data::AssetLine::category, "category"),
    json::req(&annual_report::report_data::AssetLine::purchase_date, "purchase_date"),
    json::req(&annual_report::report_data::AssetLine::purchase_price, "purchase_price"),
    json::req(&annual_report::report_data::AssetLine::residual_value, "residual_value"),
    json::req(&annual_report::report_data::AssetLine::depreciation_method, "depreciation_method"),
    json::req(&annual_report::report_data::AssetLine::depreciation_years, "depreciation_years"),
    json::opt(&annual_report::report_data::AssetLine::disposed_date, "disposed_date"),
    json::req(&annual_report::report_data::AssetLine::depreciation_this_year,
              "depreciation_this_year"),
    json::req(&annual_report::report_data::AssetLine::accumulated_depreciation,
              "accumulated_depreciation"),
    json::req(&annual_report::report_data::AssetLine::book_value_end_of_year,
              "book_value_end_of_year"),
    json::req(&annual_report::report_data::AssetLine::fully_depreciated, "fully_depreciated"));
template <>
inline constexpr auto json::schema<annual_report::report_data::AssetSchedule> =
    json::record("AssetSchedule",
                 json::req(&annual_report::report_data::AssetSchedule::categories, "categories"),
                 json::req(&annual_report::report_data::AssetSchedule::assets, "assets"));
template <>
inline constexpr auto json::schema<annual_report::report_data::CapitalMutation> = json::record(
    "CapitalMutation",
    json::req(&annual_report::report_data::CapitalMutation::opening_balance, "opening_balance"),
    json::req(&annual_report::report_data::CapitalMutation::withdrawals, "withdrawals"),
    json::req(&annual_report::report_data::CapitalMutation::deposits, "deposits"),
    json::req(&annual_report::report_data::CapitalMutation::interest, "interest"),
    json::req(&annual_report::report_data::CapitalMutation::share_of_result, "share_of_result"),
    json::req(&annual_report::report_data::CapitalMutation::closing_balance, "closing_balance"));
template <>
inline constexpr auto json::schema<annual_report::report_data::StakeholderCapital> = json::record(
    "StakeholderCapital", json::req(&annual_report::report_data::StakeholderCapital::id, "id"),
    json::req(&annual_report::report_data::StakeholderCapital::name, "name"),
    json::req(&annual_report::report_data::StakeholderCapital::role, "role"),
    json::req(&annual_report::report_data::StakeholderCapital::share_pct, "share_pct"),
    json::opt(&annual_report::report_data::StakeholderCapital::capital_account_id,
              "capital_account_id"),
    json::opt(&annual_report::report_data::StakeholderCapital::current_account_id,
              "current_account_id"),
    json::req(&annual_report::report_data::StakeholderCapital::interest_rate_pct,
              "interest_rate_pct"),
    json::req(&annual_report::report_data::StakeholderCapital::capital_mutation,
              "capital_mutation"));
}  // namespace korvanta
