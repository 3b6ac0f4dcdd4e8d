/*
 * Holds the query parameters of the currency routes as plain structs, each with a json::schema
 * that names its parameters and says which must be present. Members of optional type are listed
 * with opt, the others with req, and the two must be changed together. Defaults for absent
 * parameters are not set here but left to the code that uses the record.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::currency {

struct AsOfQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // Unsigned 8 bits hold 0 to 255, so whether the number is a valid period still has to be checked
  // by the code that uses it.
  std::uint8_t period = 0;
  std::optional<std::string> as_of;
};
struct ConvertQuery {
  std::string amount;
  std::string from;
  std::optional<std::string> to;
  std::optional<std::string> date;
};
struct CurrencyCodeQuery {
  std::optional<std::string> code;
};
// With nothing given, fetch_rates asks frankfurter for the latest rates against EUR in ten preset
// currencies; currencies is one comma-separated text.
struct RateFetchQuery {
  std::optional<std::string> provider;
  std::optional<std::string> base;
  std::optional<std::string> date;
  std::optional<std::string> currencies;
};
struct RateListQuery {
  std::optional<std::string> from;
};

}  // namespace korvanta::currency

namespace korvanta {
template <>
inline constexpr auto json::schema<currency::AsOfQuery> =
    json::record("AsOfQuery", json::opt(&currency::AsOfQuery::company_id, "company_id"),
                 json::req(&currency::AsOfQuery::year, "year"),
                 json::req(&currency::AsOfQuery::period, "period"),
                 json::opt(&currency::AsOfQuery::as_of, "as_of"));
template <>
inline constexpr auto json::schema<currency::ConvertQuery> = json::record(
    "ConvertQuery", json::req(&currency::ConvertQuery::amount, "amount"),
    json::req(&currency::ConvertQuery::from, "from"), json::opt(&currency::ConvertQuery::to, "to"),
    json::opt(&currency::ConvertQuery::date, "date"));
template <>
inline constexpr auto json::schema<currency::CurrencyCodeQuery> =
    json::record("CurrencyCodeQuery", json::opt(&currency::CurrencyCodeQuery::code, "code"));
template <>
inline constexpr auto json::schema<currency::RateFetchQuery> =
    json::record("RateFetchQuery", json::opt(&currency::RateFetchQuery::provider, "provider"),
                 json::opt(&currency::RateFetchQuery::base, "base"),
                 json::opt(&currency::RateFetchQuery::date, "date"),
                 json::opt(&currency::RateFetchQuery::currencies, "currencies"));
template <>
inline constexpr auto json::schema<currency::RateListQuery> =
    json::record("RateListQuery", json::opt(&currency::RateListQuery::from, "from"));
}  // namespace korvanta
