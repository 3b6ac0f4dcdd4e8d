#pragma once
// The pieces the data document is built from, for the builder and its tests: the headline
// groups of the section tree, the two operations on finished groups, the fixed-asset schedule
// and the capital per stakeholder. Amounts are exact decimals; every amount written into the
// document is an amount text (see amount_text).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "annual_report/rules.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::report_data {

using Json = nlohmann::ordered_json;

// Rounded half to even to at most two decimals, never padded, plain notation; a zero carries no
// minus sign (a negated or rounded-away zero included).
std::string amount_text(const core::Decimal& value);
// A member read back as an amount: missing, not a string or not a decimal counts as zero.
core::Decimal read_amount(const Json& object, std::string_view member);

// Which side counts positive in a headline group.
enum class SignRule { DebitPositive, CreditPositive };

// One headline group as the document writes it, with its totals unrounded beside it.
struct GroupTree {
  Json group;  // {parent, sections, total_current, total_previous}
  core::Decimal total_current;
  core::Decimal total_previous;
};

// The sections of `group_kind` (a `parent` value) in their order, each with its mapped accounts
// and their posted amounts of both years. Calculated sections are placeholders: no mappings,
// zero totals, counted nowhere.
core::Result<GroupTree> section_tree(db::Executor& ex, std::string_view company,
                                     std::string_view group_kind, SignRule sign,
                                     std::int32_t fiscal_year, std::int32_t previous_year);

// Removes the account lines that the rules exclude from a profit-and-loss group and writes the
// section and group totals again from what is left.
core::Status strip_result_accounts(Json& group,
                                   const std::vector<rules::ExclusionMatchRule>& rules);

// Adds the year's result to every equity section ("Eigen vermogen") of the liabilities and writes
// the group totals again from the sections.
core::Status finish_balance(Json& liabilities, const core::Decimal& result_current,
                            const core::Decimal& result_previous);

// The movement schedule of the fixed-asset register for the fiscal year:
// {categories: [...], assets: [...]}.
core::Result<Json> fixed_asset_schedule(db::Executor& ex, std::string_view company,
                                        std::int32_t fiscal_year);

// The capital movement of the year per stakeholder, given the year's exact result before tax.
core::Result<Json> capital_mutations(db::Executor& ex, std::string_view company,
                                     std::int32_t fiscal_year, const core::Decimal& result);

}  // namespace korvanta::annual_report::report_data
