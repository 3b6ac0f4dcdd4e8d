/*
 * Declares the three query shapes of the account reads and the schema that gives each its member
 * names in the query string. Every member is optional, so an absent parameter reaches the handler
 * as nullopt and the handler picks the default: page 1, 100 rows per page, an empty id, the fiscal
 * year that holds today. Struct and schema list the members in the same order, and the catalogue
 * test compares the schema's description with a fixed text, so a new member goes into the struct,
 * the schema and that test.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::ledger {

// account_type is text, not the enumeration, because two spellings of each type are accepted;
// list() in routes.cpp maps both to one AccountType.
struct AccountListQuery {
  std::optional<std::string> search;
  std::optional<std::string> account_type;
  std::optional<std::string> category;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> company_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;
};
struct AccountMutationsQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};
// up_to_period stays nullopt when it is not given, so a missing bound remains distinct from period
// 0.
struct AccountUpToPeriodQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> up_to_period;
};

}  // namespace korvanta::ledger

namespace korvanta::ledger {
// B and P are short for the two account types.
inline constexpr std::string_view kAccountTypeFilters[] = {"B", "Balance", "P", "ProfitLoss"};
}  // namespace korvanta::ledger

namespace korvanta {
// The specializations stand in korvanta because a template may only be specialized from a
// namespace that encloses its own. A text added to kAccountTypeFilters also needs a branch in
// list(), or that filter would leave the account type open.
template <>
inline constexpr auto json::schema<ledger::AccountListQuery> =
    json::record("AccountListQuery", json::opt(&ledger::AccountListQuery::search, "search"),
                 json::opt(&ledger::AccountListQuery::account_type, "account_type")
                     .values(ledger::kAccountTypeFilters),
                 json::opt(&ledger::AccountListQuery::category, "category"),
                 json::opt(&ledger::AccountListQuery::page, "page"),
                 json::opt(&ledger::AccountListQuery::per_page, "per_page"),
                 json::opt(&ledger::AccountListQuery::company_id, "company_id"),
                 json::opt(&ledger::AccountListQuery::sort_by, "sort_by"),
                 json::opt(&ledger::AccountListQuery::sort_dir, "sort_dir"));
template <>
inline constexpr auto json::schema<ledger::AccountMutationsQuery> =
    json::record("AccountMutationsQuery", json::opt(&ledger::AccountMutationsQuery::id, "id"),
                 json::opt(&ledger::AccountMutationsQuery::company_id, "company_id"),
                 json::opt(&ledger::AccountMutationsQuery::fiscal_year, "fiscal_year"),
                 json::opt(&ledger::AccountMutationsQuery::page, "page"),
                 json::opt(&ledger::AccountMutationsQuery::per_page, "per_page"));
template <>
inline constexpr auto json::schema<ledger::AccountUpToPeriodQuery> =
    json::record("AccountUpToPeriodQuery", json::opt(&ledger::AccountUpToPeriodQuery::id, "id"),
                 json::opt(&ledger::AccountUpToPeriodQuery::company_id, "company_id"),
                 json::opt(&ledger::AccountUpToPeriodQuery::fiscal_year, "fiscal_year"),
                 json::opt(&ledger::AccountUpToPeriodQuery::up_to_period, "up_to_period"));
}  // namespace korvanta
