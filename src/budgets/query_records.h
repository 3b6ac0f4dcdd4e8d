#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::budgets {

struct BudgetAccountQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::optional<std::string> account_id;
};
struct BudgetMonthQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string account_id;
  std::uint8_t month = 0;
};

}  // namespace korvanta::budgets

namespace korvanta {
template <>
inline constexpr auto json::schema<budgets::BudgetAccountQuery> = json::record(
    "BudgetAccountQuery", json::opt(&budgets::BudgetAccountQuery::company_id, "company_id"),
    json::req(&budgets::BudgetAccountQuery::year, "year"),
    json::opt(&budgets::BudgetAccountQuery::account_id, "account_id"));
template <>
inline constexpr auto json::schema<budgets::BudgetMonthQuery> = json::record(
    "BudgetMonthQuery", json::opt(&budgets::BudgetMonthQuery::company_id, "company_id"),
    json::req(&budgets::BudgetMonthQuery::fiscal_year, "fiscal_year"),
    json::req(&budgets::BudgetMonthQuery::account_id, "account_id"),
    json::req(&budgets::BudgetMonthQuery::month, "month"));
}  // namespace korvanta
