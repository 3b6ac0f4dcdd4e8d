// Query records read from real requests: the defaults, the required fields and the refusals
// (status 400, plain text) that the routes' callers meet.

#include "annual_report/query_records.h"

#include <gtest/gtest.h>

#include "account_rules/query_records.h"
#include "companies/query_records.h"
#include "custom_reports/query_records.h"
#include "exports/query_records.h"
#include "journal/query_records.h"
#include "json/json.h"
#include "routes/request_records.h"
#include "queries/query_records.h"
#include "vat/query_records.h"

namespace korvanta {
namespace {

// Runs one row: reads the query of a request as the record `T` and returns one string whichever
// way it went, so accepted and refused rows can share a table. `T` can't be deduced from the
// arguments, so each row names it. The record comes from `T`, not from the path, so a row doesn't
// prove that its path is routed to that record.
template <class T>
std::string ask(const char* method, const char* target) {
  http::Request request(method, target);
  auto v = routes::read_request_query<T>(request);
  if (!v) {
    // Non-fatal, so a wrong content type is reported and the status and body are still returned
    // for the row's own comparison.
    EXPECT_EQ(v.error().header("content-type"), "text/plain; charset=utf-8");
    // Status, one space, body: the same layout `refused` builds, so the two must change together.
    return std::to_string(v.error().status()) + " " + std::string(v.error().body());
  }
  // Writing the record back shows absent members as null or as their default, and since the
  // comparison is on text, member order counts too.
  return json::to_text(*v);
}

// Completes a refusal as `ask` returns it: refused("missing field `id`") gives "400 Failed to
// deserialize query string: missing field `id`".
std::string refused(const char* reason) {
  return std::string("400 Failed to deserialize query string: ") + reason;
}

TEST(QueryRecords, RoutesReadTheirRecordsAsDeclared) {
  // The `ask` calls run while this array is built, before any row is compared. Some rows differ by
  // very little: "%2B2024" decodes to "+2024" and reads as 2024, while a bare "+" decodes to a
  // space and is refused as an invalid digit. An empty `company_id=` reads as "", not null, and a
  // repeated key is refused even when both values agree. `period_number=13` reads because only the
  // integer type limits it, whereas 300 doesn't fit. That row searches for one fragment, so the
  // record's other members aren't pinned there.
  const std::pair<std::string, std::string> rows[] = {
      // an int64 id refuses letters, a text id takes them
      {ask<queries::OptionalRowIdCompanyQuery>("GET", "/api/v1/transactions/get?id=abc"),
       refused("invalid digit found in string")},
      {ask<queries::IdCompanyQuery>("GET", "/api/v1/ledger/get?id=abc"),
       R"({"id":"abc","company_id":null})"},
      // required and optional ids
      {ask<annual_report::RequiredIdCompanyQuery>("DELETE",
                                                  "/api/v1/annual-report/fixed-assets/delete"),
       refused("missing field `id`")},
      {ask<queries::IdCompanyQuery>("DELETE", "/api/v1/journals/delete"),
       R"({"id":null,"company_id":null})"},
      {ask<companies::ConfirmQuery>("POST", "/api/v1/companies/purge?confirm=acme"),
       refused("missing field `company_id`")},
      {ask<queries::CompanyQuery>("GET", "/api/v1/vat/codes"), R"({"company_id":null})"},
      {ask<queries::CompanyQuery>("GET", "/api/v1/vat/codes?company_id="), R"({"company_id":""})"},
      {ask<queries::CompanyQuery>("GET", "/api/v1/vat/codes?company_id=acme&company_id=acme"),
       refused("duplicate field `company_id`")},
      {ask<vat::VatCodeQuery>("GET", "/api/v1/vat/rates"),
       R"({"company_id":null,"vat_code_id":null})"},
      // defaults
      {ask<exports::YearBundleQuery>("GET", "/api/v1/exports/accountant?year=2024"),
       R"({"company_id":null,"year":2024,"include_attachments":true})"},
      {ask<exports::YearBundleQuery>(
           "GET", "/api/v1/exports/accountant?year=2024&include_attachments=false"),
       R"({"company_id":null,"year":2024,"include_attachments":false})"},
      {ask<exports::YearBundleQuery>(
           "GET", "/api/v1/exports/accountant?year=2024&include_attachments=TRUE"),
       refused("provided string was not `true` or `false`")},
      {ask<exports::YearBundleQuery>("GET",
                                     "/api/v1/exports/accountant?year=2024&include_attachments=1"),
       refused("provided string was not `true` or `false`")},
      {ask<account_rules::RuleListQuery>("GET", "/api/v1/account-rules/export"),
       R"({"company_id":null,"include_global":false,"kind":"both"})"},
      {ask<custom_reports::IdsQuery>("GET", "/api/v1/custom-reports/dashboard-data"),
       R"({"company_id":null,"ids":""})"},
      {ask<journal::ForceQuery>("POST", "/api/v1/journals/book?force=yes"),
       refused("provided string was not `true` or `false`")},
      {ask<journal::ForceQuery>("POST", "/api/v1/journals/book?page=2"), R"({"force":false})"},
      // integer ranges and forms
      {ask<journal::TransactionListQuery>("GET", "/api/v1/transactions?period_number=13")
                   .find(R"("period_number":13)") != std::string::npos
           ? "read"
           : "not read",
       "read"},
      {ask<journal::TransactionListQuery>("GET", "/api/v1/transactions?period_number=300"),
       refused("number too large to fit in target type")},
      {ask<vat::PeriodRangeQuery>("GET", "/api/v1/vat/ob-worksheet?fiscal_year=2024"),
       refused("missing field `from_period`")},
      {ask<queries::FiscalYearQuery>("GET", "/api/v1/vat/return-status"),
       refused("missing field `fiscal_year`")},
      {ask<queries::FiscalYearQuery>("GET", "/api/v1/vat/return-status?fiscal_year="),
       refused("cannot parse integer from empty string")},
      {ask<queries::FiscalYearQuery>("GET", "/api/v1/vat/return-status?fiscal_year=%2B2024"),
       R"({"company_id":null,"fiscal_year":2024})"},
      {ask<queries::FiscalYearQuery>("GET", "/api/v1/vat/return-status?fiscal_year=+2024"),
       refused("invalid digit found in string")},
      {ask<vat::QuarterQuery>("GET", "/api/v1/vat/icp?year=20x4&quarter=1"),
       refused("invalid digit found in string")},
      {ask<vat::QuarterQuery>("GET", "/api/v1/vat/icp?year=%32%30%32%34&quarter=-1"),
       refused("invalid digit found in string")},
      {ask<vat::QuarterQuery>("GET", "/api/v1/vat/icp?year=2024&quarter=300"),
       refused("number too large to fit in target type")},
      {ask<vat::QuarterQuery>("GET", "/api/v1/vat/icp?year=%32%30%32%34&quarter=4"),
       R"({"company_id":null,"year":2024,"quarter":4})"},
      // the VAT routes' names of the shared records
      {ask<queries::VatRateIdQuery>("DELETE", "/api/v1/vat/rates/delete?id=-7&company_id=acme"),
       R"({"id":-7,"company_id":"acme"})"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch. The message prints both strings but no
  // row number, so find the row by its expected text.
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace korvanta
