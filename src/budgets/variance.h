#pragma once
// Budget against actual, per ledger account and month of one fiscal year, and the accounts
// whose year-to-date actual reached a percentage of their year-to-date budget. Both only read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "budgets/query_records.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::budgets {

struct VarianceMonth {
  std::int64_t month = 0;
  core::Decimal budget, actual, variance;
};
struct VarianceItem {
  std::string account_id;
  std::string description;  // "" when the chart lacks the account
  std::vector<VarianceMonth> months;  // always twelve, months 1 to 12
  core::Decimal budget_total, actual_total, variance_total;
};
struct VarianceDocument {
  std::int32_t year = 0;
  std::vector<VarianceItem> items;  // ascending by account id (bytes)
};

// Year-to-date figures of one account that reached the threshold; rounded half to even
// (budget and actual to two decimals, pct_used to one), never padded with decimals.
struct BudgetAlertRow {
  std::string account_id;
  std::string description;
  core::Decimal budget, actual, pct_used;
};

// Budget rows of the year against the posted lines of periods 1 to 12. Revenue accounts (ids
// starting with "8") count credits positive, every other account debits.
core::Result<VarianceDocument> variance(db::Executor& ex, const BudgetAccountQuery& q);

// The accounts of `company_id` whose actual of months 1 to through_month (clamped to 1..12)
// is at least `threshold` percent of a positive budget, highest percentage first.
core::Result<std::vector<BudgetAlertRow>> variance_rows(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t year, unsigned through_month,
                                                        const core::Decimal& threshold);

}  // namespace korvanta::budgets

namespace korvanta {
template <>
inline constexpr auto json::schema<budgets::VarianceMonth> = json::record(
    "VarianceMonth", json::req(&budgets::VarianceMonth::month, "month"),
    json::req(&budgets::VarianceMonth::budget, "budget"),
    json::req(&budgets::VarianceMonth::actual, "actual"),
    json::req(&budgets::VarianceMonth::variance, "variance"));
template <>
inline constexpr auto json::schema<budgets::VarianceItem> = json::record(
    "VarianceItem", json::req(&budgets::VarianceItem::account_id, "account_id"),
    json::req(&budgets::VarianceItem::description, "description"),
    json::req(&budgets::VarianceItem::months, "months"),
    json::req(&budgets::VarianceItem::budget_total, "budget_total"),
    json::req(&budgets::VarianceItem::actual_total, "actual_total"),
    json::req(&budgets::VarianceItem::variance_total, "variance_total"));
template <>
inline constexpr auto json::schema<budgets::VarianceDocument> =
    json::record("VarianceDocument", json::req(&budgets::VarianceDocument::year, "year"),
                 json::req(&budgets::VarianceDocument::items, "items"));
template <>
inline constexpr auto json::schema<budgets::BudgetAlertRow> = json::record(
    "BudgetAlertRow", json::req(&budgets::BudgetAlertRow::account_id, "account_id"),
    json::req(&budgets::BudgetAlertRow::description, "description"),
    json::req(&budgets::BudgetAlertRow::budget, "budget"),
    json::req(&budgets::BudgetAlertRow::actual, "actual"),
    json::req(&budgets::BudgetAlertRow::pct_used, "pct_used"));
}  // namespace korvanta
