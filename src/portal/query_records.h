#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::portal {

struct PagedFilterQuery {
  std::optional<std::string> company_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> filter;
};
struct RecapQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> action;
  std::optional<std::int64_t> limit;
};
struct SearchQuery {
  std::string q;
  std::optional<std::string> company_id;
};

}  // namespace korvanta::portal

namespace korvanta {
template <>
inline constexpr auto json::schema<portal::PagedFilterQuery> =
    json::record("PagedFilterQuery", json::opt(&portal::PagedFilterQuery::company_id, "company_id"),
                 json::opt(&portal::PagedFilterQuery::page, "page"),
                 json::opt(&portal::PagedFilterQuery::per_page, "per_page"),
                 json::opt(&portal::PagedFilterQuery::filter, "filter"));
template <>
inline constexpr auto json::schema<portal::RecapQuery> = json::record(
    "RecapQuery", json::opt(&portal::RecapQuery::company_id, "company_id"),
    json::opt(&portal::RecapQuery::from, "from"), json::opt(&portal::RecapQuery::to, "to"),
    json::opt(&portal::RecapQuery::action, "action"),
    json::opt(&portal::RecapQuery::limit, "limit"));
template <>
inline constexpr auto json::schema<portal::SearchQuery> =
    json::record("SearchQuery", json::req(&portal::SearchQuery::q, "q"),
                 json::opt(&portal::SearchQuery::company_id, "company_id"));
}  // namespace korvanta
