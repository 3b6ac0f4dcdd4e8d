#pragma once
// The search box: one text looked up in the relations, the ledger accounts, the bookings and the
// booking lines of one company, at most ten hits of each kind.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::search {

struct SearchQuery {
  std::string q;
  std::optional<std::string> company_id;
};

struct SearchHit {
  std::string type;  // "relation", "account", "transaction" or "transaction_line"
  std::string id;
  std::string label;
  std::string url;
};

struct SearchAnswer {
  std::vector<SearchHit> results;
  std::int64_t total = 0;
};

// The LIKE pattern that finds the text anywhere: "%", the text with "%", "_" and "\" escaped by
// "\", "%" (for LIKE ... ESCAPE '\').
std::string contains_pattern(std::string_view text);

core::Result<SearchAnswer> global_search(db::Executor& ex, std::string_view company_id,
                                         std::string_view q);

}  // namespace korvanta::search

namespace korvanta {
template <>
inline constexpr auto json::schema<search::SearchQuery> =
    json::record("SearchQuery", json::req(&search::SearchQuery::q, "q"),
                 json::opt(&search::SearchQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<search::SearchHit> =
    json::record("SearchHit", json::req(&search::SearchHit::type, "type"),
                 json::req(&search::SearchHit::id, "id"),
                 json::req(&search::SearchHit::label, "label"),
                 json::req(&search::SearchHit::url, "url"));
template <>
inline constexpr auto json::schema<search::SearchAnswer> =
    json::record("SearchAnswer", json::req(&search::SearchAnswer::results, "results"),
                 json::req(&search::SearchAnswer::total, "total"));
}  // namespace korvanta
