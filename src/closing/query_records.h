#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::closing {

struct YearEndCloseQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> result_account_id;
  std::optional<std::string> capital_account_id;
  bool skip_opening_balance = false;
  bool confirm_filed = false;
};
struct YearPeriodQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
  std::optional<std::uint8_t> period;
};

}  // namespace korvanta::closing

namespace korvanta {
template <>
inline constexpr auto json::schema<closing::YearEndCloseQuery> = json::record(
    "YearEndCloseQuery", json::opt(&closing::YearEndCloseQuery::company_id, "company_id"),
    json::opt(&closing::YearEndCloseQuery::result_account_id, "result_account_id"),
    json::opt(&closing::YearEndCloseQuery::capital_account_id, "capital_account_id"),
    json::def(&closing::YearEndCloseQuery::skip_opening_balance, "skip_opening_balance"),
    json::def(&closing::YearEndCloseQuery::confirm_filed, "confirm_filed"));
template <>
inline constexpr auto json::schema<closing::YearPeriodQuery> =
    json::record("YearPeriodQuery", json::opt(&closing::YearPeriodQuery::company_id, "company_id"),
                 json::opt(&closing::YearPeriodQuery::year, "year"),
                 json::opt(&closing::YearPeriodQuery::period, "period"));
}  // namespace korvanta
