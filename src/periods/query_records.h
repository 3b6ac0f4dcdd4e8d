#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::periods {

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

}  // namespace korvanta::periods

namespace korvanta {
template <>
inline constexpr auto json::schema<periods::YearEndCloseQuery> = json::record(
    "YearEndCloseQuery", json::opt(&periods::YearEndCloseQuery::company_id, "company_id"),
    json::opt(&periods::YearEndCloseQuery::result_account_id, "result_account_id"),
    json::opt(&periods::YearEndCloseQuery::capital_account_id, "capital_account_id"),
    json::def(&periods::YearEndCloseQuery::skip_opening_balance, "skip_opening_balance"),
    json::def(&periods::YearEndCloseQuery::confirm_filed, "confirm_filed"));
template <>
inline constexpr auto json::schema<periods::YearPeriodQuery> =
    json::record("YearPeriodQuery", json::opt(&periods::YearPeriodQuery::company_id, "company_id"),
                 json::opt(&periods::YearPeriodQuery::year, "year"),
                 json::opt(&periods::YearPeriodQuery::period, "period"));
}  // namespace korvanta
