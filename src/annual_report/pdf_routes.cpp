/*
 * Answers a request for the annual report with a PDF drawn from the same data document that
 * report_data::build produces. The handler fills in absent query values and calls render_pdf,
 * which builds the document, looks up the fiscal year's span and hands both to the renderer. A
 * failure in one of these steps is returned in place of a response.
 */
#include "annual_report/report_pdf.h"

#include "annual_report/query_records.h"
#include "annual_report/report_data.h"
#include "annual_report/route_tables.h"
#include "core/date.h"
#include "periods/period_of_date.h"
#include "routes/route.h"

namespace korvanta::annual_report {
namespace {

core::Result<http::Response> get_annual_report_pdf(const routes::Call& call,
                                                   const AnnualReportDocQuery& q) {
  // The company the query names, as the data document's route reads it: the same document.
  const std::string company = q.company_id.value_or("default");
  // An absent flag counts as false: the year's result then stands apart beside the equity, and the
  // result accounts stay in the figures.
  KORVANTA_TRY(report, render_pdf(call.state, company, q.fiscal_year,
                                  q.post_result_destination.value_or(false),
                                  q.exclude_result_accounts.value_or(false)));
  http::Response r(200);
  r.set_header("Content-Type", "application/pdf");
  r.set_header("Content-Disposition", pdf::inline_disposition(report.file_name));
  r.set_body(std::move(report.bytes));
  return r;
}

}  // namespace

core::Result<pdf::AnnualReportPdf> render_pdf(const state::AppState& state,
                                              std::string_view company_id,
                                              std::int32_t fiscal_year,
                                              bool post_result_destination,
                                              bool exclude_result_accounts) {
  // The two flags fill the options by position; both are bool, so swapping them would still
  // compile.
  KORVANTA_TRY(document, report_data::build(state.pool, company_id, fiscal_year,
                                            {post_result_destination, exclude_result_accounts}));
  // Drawn up on the company's own year: its first and last day, not the calendar's.
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(state.pool, company_id, fiscal_year));
  // The last argument is today's local date, so the same year rendered on another day is given
  // another date.
  return pdf::render_report_document(document, company_id, fiscal_year,
                                     {span.first, span.last},
                                     core::format_local(core::now(), "%d-%m-%Y"));
}

http::Router pdf_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<AnnualReportDocQuery>(
                     "/pdf",
                     routes::no_key("every member of the company reads its annual report"),
                     get_annual_report_pdf),
             });
}

}  // namespace korvanta::annual_report
