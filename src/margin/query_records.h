#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::margin {

struct GoodsListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;
  std::optional<std::string> category;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};
struct MarginReportQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::optional<std::uint8_t> quarter;
};

}  // namespace korvanta::margin

namespace korvanta {
template <>
inline constexpr auto json::schema<margin::GoodsListQuery> =
    json::record("GoodsListQuery", json::opt(&margin::GoodsListQuery::company_id, "company_id"),
                 json::opt(&margin::GoodsListQuery::status, "status"),
                 json::opt(&margin::GoodsListQuery::category, "category"),
                 json::opt(&margin::GoodsListQuery::date_from, "date_from"),
                 json::opt(&margin::GoodsListQuery::date_to, "date_to"));
template <>
inline constexpr auto json::schema<margin::MarginReportQuery> = json::record(
    "MarginReportQuery", json::opt(&margin::MarginReportQuery::company_id, "company_id"),
    json::req(&margin::MarginReportQuery::fiscal_year, "fiscal_year"),
    json::opt(&margin::MarginReportQuery::quarter, "quarter"));
}  // namespace korvanta
