/*
 * Pairs plain structs with json::schema specialisations that tie each member to its query key and
 * say whether the key is optional, defaulted or required. A route names one of these structs as
 * its query type, and the handler then receives it filled in. The specialisations stand in
 * korvanta, not in korvanta::analysis, because C++ accepts an explicit specialisation only in a
 * namespace that encloses the template.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::analysis {

// Without `dimension_id` the values of all the company's dimensions are listed; without
// `include_archived` only the active ones.
struct DimensionValuesQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> dimension_id;
  bool include_archived = false;
};
struct CompanyQuery {
  std::optional<std::string> company_id;
};
// The 0 is just the member's starting value: the schema below requires `transaction_id`, so a
// query cannot leave it out to mean 0.
struct TransactionQuery {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
};
struct TransactionLineQuery {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
};
struct ValueUsageQuery {
  std::optional<std::string> company_id;
  std::string value_id;
};

}  // namespace korvanta::analysis

namespace korvanta {
// No default is passed for `include_archived`; the catalogue test expects "default false", which
// agrees with the member's initialiser. The same test compares the order of the entries.
template <>
inline constexpr auto json::schema<analysis::DimensionValuesQuery> = json::record(
    "DimensionValuesQuery", json::opt(&analysis::DimensionValuesQuery::company_id, "company_id"),
    json::opt(&analysis::DimensionValuesQuery::dimension_id, "dimension_id"),
    json::def(&analysis::DimensionValuesQuery::include_archived, "include_archived"));
template <>
inline constexpr auto json::schema<analysis::CompanyQuery> =
    json::record("CompanyQuery", json::opt(&analysis::CompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<analysis::TransactionQuery> = json::record(
    "TransactionQuery", json::opt(&analysis::TransactionQuery::company_id, "company_id"),
    json::req(&analysis::TransactionQuery::transaction_id, "transaction_id"));
template <>
inline constexpr auto json::schema<analysis::TransactionLineQuery> = json::record(
    "TransactionLineQuery", json::opt(&analysis::TransactionLineQuery::company_id, "company_id"),
    json::req(&analysis::TransactionLineQuery::transaction_id, "transaction_id"),
    json::req(&analysis::TransactionLineQuery::line_nr, "line_nr"));
template <>
inline constexpr auto json::schema<analysis::ValueUsageQuery> =
    json::record("ValueUsageQuery", json::opt(&analysis::ValueUsageQuery::company_id, "company_id"),
                 json::req(&analysis::ValueUsageQuery::value_id, "value_id"));
}  // namespace korvanta
