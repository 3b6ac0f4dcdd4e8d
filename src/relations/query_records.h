#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::relations {

struct NrQuery {
  std::optional<std::string> nr;
};
struct SearchListQuery {
  std::optional<std::string> search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> company_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;
};

}  // namespace korvanta::relations

namespace korvanta {
template <>
inline constexpr auto json::schema<relations::NrQuery> =
    json::record("NrQuery", json::opt(&relations::NrQuery::nr, "nr"));
template <>
inline constexpr auto json::schema<relations::SearchListQuery> =
    json::record("SearchListQuery", json::opt(&relations::SearchListQuery::search, "search"),
                 json::opt(&relations::SearchListQuery::page, "page"),
                 json::opt(&relations::SearchListQuery::per_page, "per_page"),
                 json::opt(&relations::SearchListQuery::company_id, "company_id"),
                 json::opt(&relations::SearchListQuery::sort_by, "sort_by"),
                 json::opt(&relations::SearchListQuery::sort_dir, "sort_dir"));
}  // namespace korvanta
