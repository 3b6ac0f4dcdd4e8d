#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::documents {

struct TransactionQuery {
  std::optional<std::string> company_id;
  std::optional<std::int64_t> transaction_id;
};

}  // namespace korvanta::documents

namespace korvanta {
template <>
inline constexpr auto json::schema<documents::TransactionQuery> = json::record(
    "TransactionQuery", json::opt(&documents::TransactionQuery::company_id, "company_id"),
    json::opt(&documents::TransactionQuery::transaction_id, "transaction_id"));
}  // namespace korvanta
