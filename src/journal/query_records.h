#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::journal {

struct ForceQuery {
  bool force = false;
};
struct TransactionListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> journal_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  std::optional<std::string> search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;
};

}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::ForceQuery> =
    json::record("ForceQuery", json::def(&journal::ForceQuery::force, "force"));
template <>
inline constexpr auto json::schema<journal::TransactionListQuery> = json::record(
    "TransactionListQuery", json::opt(&journal::TransactionListQuery::company_id, "company_id"),
    json::opt(&journal::TransactionListQuery::journal_id, "journal_id"),
    json::opt(&journal::TransactionListQuery::fiscal_year, "fiscal_year"),
    json::opt(&journal::TransactionListQuery::period_number, "period_number"),
    json::opt(&journal::TransactionListQuery::search, "search"),
    json::opt(&journal::TransactionListQuery::page, "page"),
    json::opt(&journal::TransactionListQuery::per_page, "per_page"),
    json::opt(&journal::TransactionListQuery::sort_by, "sort_by"),
    json::opt(&journal::TransactionListQuery::sort_dir, "sort_dir"));
}  // namespace korvanta
