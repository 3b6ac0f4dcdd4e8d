/*
 * Pairs each query struct with a json::schema specialisation that says how its fields are named
 * and whether they may be absent. Handlers receive the filled struct and so read typed values, not
 * the raw query string. A required field is a plain member, an optional one is a std::optional
 * that stays empty, and a field with a default is a plain member that has a value even when
 * absent. Struct and schema must change together.
 */
#pragma once
// The query records of this area's routes: each route takes its query string into one of them
// before its handler runs. An absent `company_id` is left to the company guard.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::annual_report {

// The two flags stay optional so that their absence reaches the handler; the PDF handler turns it
// into false. The 0 of fiscal_year is only the member's initial value, since the schema requires
// the field.
struct AnnualReportDocQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::optional<bool> post_result_destination;
  std::optional<bool> exclude_result_accounts;
};
struct ApplyTemplateQuery {
  std::string legal_form;
  std::optional<std::string> company_id;
};
struct CategoryYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> category;
  std::optional<std::int32_t> year;
};
// The reclassification's year: the company's fiscal year that holds today when absent.
struct FiscalYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
};
// Unlike the optional flags of AnnualReportDocQuery, an absent include_global_rules cannot be told
// apart from an explicit false once the record is filled.
struct GlobalRulesQuery {
  std::optional<std::string> company_id;
  bool include_global_rules = false;
};
struct LegalFormQuery {
  std::string legal_form;
};
// An absent fiscal_year must be settled before multi_year is called, which takes a plain int32 for
// it. An absent years can be passed on as it is: multi_year then takes 5, and clamps a given value
// to 2..10, so 1 becomes 2 and 15 becomes 10.
struct MultiYearQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::int32_t> years;
};
struct RequiredIdCompanyQuery {
  std::string id;
  std::optional<std::string> company_id;
};
struct RowIdCompanyQuery {
  std::int64_t id = 0;
  std::optional<std::string> company_id;
};
struct SectionAccountQuery {
  std::int64_t section_id = 0;
  // Text, not a number: an id may begin with 0, and label_for_account_class reads the first
  // character. As a number, "0100" would become 100 and move from class 0 to class 1.
  std::string account_id;
  std::optional<std::string> company_id;
};
struct SectionParentQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> parent;
};
struct SectionQuery {
  std::int64_t section_id = 0;
  std::optional<std::string> company_id;
};
struct YearCompanyQuery {
  std::int32_t year = 0;
  std::optional<std::string> company_id;
};

}  // namespace korvanta::annual_report

namespace korvanta {
// The specialisations stand in korvanta, the namespace around the json::schema template, which is
// why annual_report is closed above. inline lets several source files include this header without
// defining the variable twice.
template <>
inline constexpr auto json::schema<annual_report::AnnualReportDocQuery> =
    json::record("AnnualReportDocQuery",
                 json::opt(&annual_report::AnnualReportDocQuery::company_id, "company_id"),
                 json::req(&annual_report::AnnualReportDocQuery::fiscal_year, "fiscal_year"),
                 json::opt(&annual_report::AnnualReportDocQuery::post_result_destination,
                           "post_result_destination"),
                 json::opt(&annual_report::AnnualReportDocQuery::exclude_result_accounts,
                           "exclude_result_accounts"));
template <>
inline constexpr auto json::schema<annual_report::ApplyTemplateQuery> = json::record(
    "ApplyTemplateQuery", json::req(&annual_report::ApplyTemplateQuery::legal_form, "legal_form"),
    json::opt(&annual_report::ApplyTemplateQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<annual_report::CategoryYearQuery> = json::record(
    "CategoryYearQuery", json::opt(&annual_report::CategoryYearQuery::company_id, "company_id"),
    json::opt(&annual_report::CategoryYearQuery::category, "category"),
    json::opt(&annual_report::CategoryYearQuery::year, "year"));
template <>
inline constexpr auto json::schema<annual_report::FiscalYearQuery> = json::record(
    "FiscalYearQuery", json::opt(&annual_report::FiscalYearQuery::company_id, "company_id"),
    json::opt(&annual_report::FiscalYearQuery::fiscal_year, "fiscal_year"));
// def is given no default value here; the catalogue test expects false, the member's own initial
// value, so the two must change together.
template <>
inline constexpr auto json::schema<annual_report::GlobalRulesQuery> = json::record(
    "GlobalRulesQuery", json::opt(&annual_report::GlobalRulesQuery::company_id, "company_id"),
    json::def(&annual_report::GlobalRulesQuery::include_global_rules, "include_global_rules"));
template <>
inline constexpr auto json::schema<annual_report::LegalFormQuery> = json::record(
    "LegalFormQuery", json::req(&annual_report::LegalFormQuery::legal_form, "legal_form"));
template <>
inline constexpr auto json::schema<annual_report::MultiYearQuery> = json::record(
    "MultiYearQuery", json::opt(&annual_report::MultiYearQuery::company_id, "company_id"),
    json::opt(&annual_report::MultiYearQuery::fiscal_year, "fiscal_year"),
    json::opt(&annual_report::MultiYearQuery::years, "years"));
template <>
inline constexpr auto json::schema<annual_report::RequiredIdCompanyQuery> = json::record(
    "RequiredIdCompanyQuery", json::req(&annual_report::RequiredIdCompanyQuery::id, "id"),
    json::opt(&annual_report::RequiredIdCompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<annual_report::RowIdCompanyQuery> =
    json::record("RowIdCompanyQuery", json::req(&annual_report::RowIdCompanyQuery::id, "id"),
                 json::opt(&annual_report::RowIdCompanyQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<annual_report::SectionAccountQuery> = json::record(
    "SectionAccountQuery", json::req(&annual_report::SectionAccountQuery::section_id, "section_id"),
    json::req(&annual_report::SectionAccountQuery::account_id, "account_id"),
    json::opt(&annual_report::SectionAccountQuery::company_id, "company_id"));
template <>
inline constexpr auto json::schema<annual_report::SectionParentQuery> = json::record(
    "SectionParentQuery", json::opt(&annual_report::SectionParentQuery::company_id, "company_id"),
    json::opt(&annual_report::SectionParentQuery::parent, "parent"));
template <>
inline constexpr auto json::schema<annual_report::SectionQuery> =
    json::record("SectionQuery", json::req(&annual_report::SectionQuery::section_id, "section_id"),
                 json::opt(&annual_report::SectionQuery::company_id, "company_id"));
// The order of the entries counts, not only their presence: the catalogue test lists the fields in
// the order given here.
template <>
inline constexpr auto json::schema<annual_report::YearCompanyQuery> =
    json::record("YearCompanyQuery", json::req(&annual_report::YearCompanyQuery::year, "year"),
                 json::opt(&annual_report::YearCompanyQuery::company_id, "company_id"));
}  // namespace korvanta
