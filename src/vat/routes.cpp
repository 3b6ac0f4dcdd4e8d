/*
 * Connects the VAT endpoints to the services and repositories that do the work. A request is read
 * into its query or body record, passes the checks named in its table row, and reaches a small
 * handler that calls one operation and wraps the result. Handlers for company data take the
 * company from `call.company`, not from the optional or required company_id in the record. Most
 * return typed answers, while the downloads build their own response with headers.
 */
#include "vat/routes.h"

#include <fmt/format.h>

#include "queries/query_records.h"
#include "routes/route.h"
#include "vat/icp.h"
#include "vat/rate_period_repository.h"
#include "vat/return_status_records.h"
#include "vat/return_status_repository.h"
#include "vat/suppletie.h"
#include "vat/vat_code_repository.h"
#include "vat/vat_service.h"
#include "vat/worksheet.h"

namespace korvanta::vat {

namespace {

using routes::Call;

// In the route table the changes to stored data ask for `kManage` and the reads use `kRead`, which
// needs no permission key and carries its reason as text.
const auto kManage = routes::key("ledger.manage");
const auto kRead = routes::no_key("every member of the company reads its VAT figures");

// ---- VAT codes

core::Result<std::vector<VatCode>> code_list(const Call& call, const queries::CompanyQuery&) {
  return storage::list_vat_codes(call.state.pool, call.company);
}

// Codes are written under the company the guard resolved, never the body's raw company_id.
core::Result<CreatedAnswer> code_create(const Call& call, const routes::None&,
                                        const VatCode& body) {
  // The body is const, so the company is replaced in a copy. A body that says "acme", sent in a
  // call for company "beta", is stored under "beta".
  VatCode code = body;
  code.company_id = call.company;
  KORVANTA_CHECK(storage::insert_vat_code(call.state.pool, code));
  // Only the company was changed in the copy, so the body's id is the one stored.
  return CreatedAnswer{"created", body.id};
}

core::Result<StatusAnswer> code_update(const Call& call, const routes::None&,
                                       const VatCode& body) {
  // The same replacement as in `code_create`, so that an update cannot reach a code of the company
  // named in the body.
  VatCode code = body;
  code.company_id = call.company;
  KORVANTA_CHECK(storage::update_vat_code(call.state.pool, code));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> code_delete(const Call& call, const queries::IdCompanyQuery& q) {
  // An absent id is passed on as an empty string. This goes through `delete_code` and not directly
  // to storage, unlike the other code handlers.
  KORVANTA_CHECK(delete_code(call.state.pool, call.company, q.id.value_or("")));
  return StatusAnswer{"deleted"};
}

// ---- rate periods

core::Result<RatePeriodList> rate_list(const Call& call, const VatCodeQuery& q) {
  // The optional is handed over as it is, because replacing an absent code with "" would turn "all
  // codes" into "the empty code".
  KORVANTA_TRY(items, storage::list_rate_periods(call.state.pool, call.company, q.vat_code_id));
  return RatePeriodList{std::move(items)};
}

core::Result<StatusAnswer> rate_create(const Call& call, const routes::None&,
                                       const VatRatePeriod& body) {
  // No copy is needed here: the insert takes the company as its own argument and ignores the one
  // in the body.
  KORVANTA_CHECK(storage::insert_rate_period(call.state.pool, call.company, body));
  return StatusAnswer{"saved"};
}

core::Result<StatusAnswer> rate_delete(const Call& call,
                                       const queries::OptionalRowIdCompanyQuery& q) {
  // An id that matches no row of this company still answers "deleted", as the statement succeeds
  // without changing anything. An absent id is looked up as 0.
  KORVANTA_CHECK(storage::delete_rate_period(call.state.pool, call.company, q.id.value_or(0)));
  return StatusAnswer{"deleted"};
}

core::Result<http::Response> rate_effective(const Call& call, const VatRateQuery& q) {
  KORVANTA_TRY(answer, effective_rate(call.state.pool, call.company, q.vat_code_id, q.date));
  return routes::json_answer(answer);
}

// ---- box mapping, worksheet, ICP

core::Result<ObMappingList> mapping_get(const Call& call, const queries::CompanyQuery&) {
  return get_ob_mapping(call.state.pool, call.company);
}

core::Result<ObMappingSaved> mapping_save(const Call& call, const routes::None&,
                                          const SaveObMappingBody& body) {
  return save_ob_mapping(call.state.pool, call.company, body);
}

core::Result<WorksheetAnswer> worksheet(const Call& call, const PeriodRangeQuery& q) {
  KORVANTA_TRY(w, ob_worksheet(call.state.pool, call.company, q));
  return to_answer(w);
}

core::Result<IcpListing> icp(const Call& call, const QuarterQuery& q) {
  // The JSON listing and the CSV download both start from this call, so they show the same figures
  // for the same quarter.
  return icp_listing(call.state.pool, call.company, q.year, q.quarter);
}

core::Result<http::Response> icp_csv(const Call& call, const QuarterQuery& q) {
  // The listing comes first, so a failure is returned as an error and not as a half-built
  // attachment. The file name uses the listing's own year and quarter: 2024 and 2 give
  // icp-2024-Q2.csv.
  KORVANTA_TRY(listing, icp_listing(call.state.pool, call.company, q.year, q.quarter));
  http::Response res(200);
  res.set_header("Content-Type", "text/csv; charset=utf-8");
  res.set_header("Content-Disposition", fmt::format("attachment; filename=\"icp-{}-Q{}.csv\"",
                                                    listing.year, listing.quarter));
  res.set_body(icp_csv_text(listing));
  return res;
}

// ---- VAT correction worksheet: laid out from the body alone, no company data read.

core::Result<http::Response> suppletie_pdf(const Call&, const routes::None&,
                                           const SuppletiePdfBody& body) {
  // Amounts are checked before any page is laid out. A row with "1.171" is refused because it
  // reads two ways, whereas "1.171,00" is accepted as 1171.
  KORVANTA_TRY(bytes, suppletie::worksheet_pdf(body));
  http::Response res(200);
  res.set_header("Content-Type", "application/pdf");
  res.set_header("Content-Disposition",
                 fmt::format("attachment; filename=\"suppletie-ob-{}.pdf\"", body.fiscal_year));
  res.set_body(std::move(bytes));
  return res;
}

// ---- filed status

core::Result<ReturnStatusList> status_list(const Call& call, const queries::FiscalYearQuery& q) {
  return list_return_status(call.state.pool, call.company, q.fiscal_year);
}

// The period type is checked before the guards.
core::Status known_period_type(const MarkFiledBody& body) {
  // Wrapped in `routes::checked_first` in the table, so an unknown type is refused whether or not
  // the caller holds the permission.
  return check_period_type(body.period_type);
}

// Marking a return, like withdrawing one, asks ledger.manage, since a filed mark silences the
// year-end reopen's VAT confirmation.
core::Result<StatusAnswer> status_mark(const Call& call, const routes::None&,
                                       const MarkFiledBody& body) {
  // This is not `storage::mark_filed`: it takes the whole body and the person making the call,
  // where the storage function wants the period, the filer and the JSON text separately.
  KORVANTA_CHECK(mark_filed(call.state.pool, call.company, body, call.person()));
  return StatusAnswer{"filed"};
}

core::Result<StatusAnswer> status_withdraw(const Call& call, const VatPeriodQuery& q) {
  // The braces build a `FiledPeriod`, so the order year, type, number must follow its members.
  // Withdrawing a period that was never marked also answers "unmarked".
  KORVANTA_CHECK(storage::delete_filed(call.state.pool, call.company,
                                       {q.fiscal_year, q.period_type, q.period_number}));
  return StatusAnswer{"unmarked"};
}

}  // namespace

// The record types in each row must agree with the parameters of its handler, with `routes::None`
// standing in where a body route has no query record. The company guard is switched off for the
// PDF route alone, which works because `suppletie_pdf` ignores its call; a handler that uses
// `call.company` needs the guard. One path may serve several methods, as "/return-status" does for
// listing, marking and withdrawing.
http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<queries::CompanyQuery>("/codes", kRead, code_list),
          routes::post<routes::None, VatCode>("/codes", kManage, code_create),
          routes::put<routes::None, VatCode>("/codes/update", kManage, code_update),
          routes::del<queries::IdCompanyQuery>("/codes/delete", kManage, code_delete),
          routes::get<VatCodeQuery>("/rates", kRead, rate_list),
          routes::post<routes::None, VatRatePeriod>("/rates", kManage, rate_create),
          routes::del<queries::OptionalRowIdCompanyQuery>("/rates/delete", kManage, rate_delete),
          routes::get<VatRateQuery>("/rates/effective", kRead, rate_effective),
          routes::get<queries::CompanyQuery>("/ob-mapping", kRead, mapping_get),
          routes::post<routes::None, SaveObMappingBody>("/ob-mapping", kManage, mapping_save),
          routes::get<PeriodRangeQuery>("/ob-worksheet", kRead, worksheet),
          routes::get<QuarterQuery>("/icp", kRead, icp),
          routes::get<QuarterQuery>("/icp/csv", kRead, icp_csv),
          routes::post<routes::None, SuppletiePdfBody>(
              "/suppletie/pdf",
              routes::no_key("prints the figures of the body; reads no company data"),
              suppletie_pdf, {.company_guard = false}),
          routes::get<queries::FiscalYearQuery>("/return-status", kRead, status_list),
          routes::post<routes::None, MarkFiledBody>("/return-status", kManage,
                                                    routes::checked_first(known_period_type),
                                                    status_mark),
          routes::del<VatPeriodQuery>("/return-status", kManage, status_withdraw),
      });
}

}  // namespace korvanta::vat
