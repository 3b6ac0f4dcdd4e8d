/*
 * Each struct here is paired with a `json::schema` specialisation further down that binds its
 * members to query names and says which of them must be present. Handlers receive the filled
 * struct, while the company they work for comes from the call. Adding or renaming a member means
 * changing the struct, its schema and the golden row in the catalogue test together.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::vat {

struct PeriodRangeQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::int64_t from_period = 0;
  std::int64_t to_period = 0;
};
struct QuarterQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  std::uint8_t quarter = 0;
};
// The only record here without a required member. A missing `vat_code_id` stays distinct from an
// empty one: missing lists the periods of all codes, empty filters on the empty code.
struct VatCodeQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> vat_code_id;
};
struct VatPeriodQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;
};
// `date` stays text because the repository compares it as text with the stored bounds, which works
// for the zero-padded year-month-day form.
struct VatRateQuery {
  std::optional<std::string> company_id;
  std::string vat_code_id;
  std::string date;
};

}  // namespace korvanta::vat

namespace korvanta {
// The zeros in the struct are only initial values, not defaults for the query: `req` makes the
// three numbers mandatory.
template <>
inline constexpr auto json::schema<vat::PeriodRangeQuery> =
    json::record("PeriodRangeQuery", json::opt(&vat::PeriodRangeQuery::company_id, "company_id"),
                 json::req(&vat::PeriodRangeQuery::fiscal_year, "fiscal_year"),
                 json::req(&vat::PeriodRangeQuery::from_period, "from_period"),
                 json::req(&vat::PeriodRangeQuery::to_period, "to_period"));
template <>
inline constexpr auto json::schema<vat::QuarterQuery> = json::record(
    "QuarterQuery", json::opt(&vat::QuarterQuery::company_id, "company_id"),
    json::req(&vat::QuarterQuery::year, "year"), json::req(&vat::QuarterQuery::quarter, "quarter"));
template <>
inline constexpr auto json::schema<vat::VatCodeQuery> =
    json::record("VatCodeQuery", json::opt(&vat::VatCodeQuery::company_id, "company_id"),
                 json::opt(&vat::VatCodeQuery::vat_code_id, "vat_code_id"));
template <>
inline constexpr auto json::schema<vat::VatPeriodQuery> =
    json::record("VatPeriodQuery", json::opt(&vat::VatPeriodQuery::company_id, "company_id"),
                 json::req(&vat::VatPeriodQuery::fiscal_year, "fiscal_year"),
                 json::req(&vat::VatPeriodQuery::period_type, "period_type"),
                 json::req(&vat::VatPeriodQuery::period_number, "period_number"));
template <>
inline constexpr auto json::schema<vat::VatRateQuery> =
    json::record("VatRateQuery", json::opt(&vat::VatRateQuery::company_id, "company_id"),
                 json::req(&vat::VatRateQuery::vat_code_id, "vat_code_id"),
                 json::req(&vat::VatRateQuery::date, "date"));
}  // namespace korvanta
