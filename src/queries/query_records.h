/*
 * Gives routes plain structs for their query strings and, for each struct, a `json::schema` that
 * ties its members to the names in the query. The two halves must agree: optional members are
 * listed with `json::opt`, plain ones with `json::req`. A field added to a struct needs its line
 * in the schema as well.
 */
#pragma once
// Query records that the routes of several areas read: each route takes its query string into
// one of them before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::queries {

struct CompanyIdQuery {
  std::optional<std::string> company_id;
  // Text and required here; `IdCompanyQuery` has the same two names but lets the id be absent.
  std::string id;
};
// Several portal handlers take this record without reading it and use `call.company` instead.
struct CompanyQuery {
  std::optional<std::string> company_id;
};
struct FiscalYearQuery {
  std::optional<std::string> company_id;
  // The 0 is only the value before reading, not a default for an absent year: the schema lists the
  // field as required.
  std::int32_t fiscal_year = 0;
};
struct IdCompanyQuery {
  std::optional<std::string> id;
  std::optional<std::string> company_id;
};
struct IdQuery {
  std::optional<std::string> id;
};
// Differs from `OptionalYearQuery` in the name it reads: `fiscal_year` here, `year` there.
// Swapping the two would change what clients must send.
struct OptionalFiscalYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
};
struct OptionalRowIdCompanyQuery {
  // A number, unlike the text id of `IdCompanyQuery`.
  std::optional<std::int64_t> id;
  std::optional<std::string> company_id;
};
struct OptionalYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
};
struct RequiredTransactionQuery {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
};
// The status is free text at this level; the handler or service behind it decides which words
// count.
struct StatusQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;
};
struct YearQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
};

// The same records under the names that the VAT routes give them.
using VatCodeIdQuery = IdCompanyQuery;
using VatRateIdQuery = OptionalRowIdCompanyQuery;

}  // namespace korvanta::queries

namespace korvanta {
// Specialized here and not inside `korvanta::queries`, because C++ wants a specialization in a
// namespace that encloses the template.
template <>
inline constexpr auto json::schema<queries::CompanyIdQuery> =
    json::record("CompanyIdQuery", json::opt(&queries::CompanyIdQuery::company_id, "company_id"),
                 json::req(&queries::CompanyIdQuery::id, "id"));
template <>
inline constexpr auto json::schema<queries::CompanyQuery> =
    json::record("CompanyQuery", json::opt(&queries::CompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<queries::FiscalYearQuery> =
    json::record("FiscalYearQuery", json::opt(&queries::FiscalYearQuery::company_id, "company_id"),
                 json::req(&queries::FiscalYearQuery::fiscal_year, "fiscal_year"));
// Also serves `VatCodeIdQuery`, which is an alias and so the same type; a second specialization
// under that name would be a redefinition.
template <>
inline constexpr auto json::schema<queries::IdCompanyQuery> =
    json::record("IdCompanyQuery", json::opt(&queries::IdCompanyQuery::id, "id"),
                 json::opt(&queries::IdCompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<queries::IdQuery> =
    json::record("IdQuery", json::opt(&queries::IdQuery::id, "id"));
template <>
inline constexpr auto json::schema<queries::OptionalFiscalYearQuery> =
    json::record("OptionalFiscalYearQuery",
                 json::opt(&queries::OptionalFiscalYearQuery::company_id, "company_id"),
                 json::opt(&queries::OptionalFiscalYearQuery::fiscal_year, "fiscal_year"));
// Covers `VatRateIdQuery` in the same way.
template <>
inline constexpr auto json::schema<queries::OptionalRowIdCompanyQuery> = json::record(
    "OptionalRowIdCompanyQuery", json::opt(&queries::OptionalRowIdCompanyQuery::id, "id"),
    json::opt(&queries::OptionalRowIdCompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<queries::OptionalYearQuery> = json::record(
    "OptionalYearQuery", json::opt(&queries::OptionalYearQuery::company_id, "company_id"),
    json::opt(&queries::OptionalYearQuery::year, "year"));
// Only the transaction id is required; the company may be left out as in the other records.
template <>
inline constexpr auto json::schema<queries::RequiredTransactionQuery> =
    json::record("RequiredTransactionQuery",
                 json::opt(&queries::RequiredTransactionQuery::company_id, "company_id"),
                 json::req(&queries::RequiredTransactionQuery::transaction_id, "transaction_id"));
template <>
inline constexpr auto json::schema<queries::StatusQuery> =
    json::record("StatusQuery", json::opt(&queries::StatusQuery::company_id, "company_id"),
                 json::opt(&queries::StatusQuery::status, "status"));
template <>
inline constexpr auto json::schema<queries::YearQuery> =
    json::record("YearQuery", json::opt(&queries::YearQuery::company_id, "company_id"),
                 json::req(&queries::YearQuery::year, "year"));
}  // namespace korvanta
