// The routes of the report as a whole: the template, the configuration document, the multi-year
// totals and the data document.
#include "annual_report/config_document.h"
#include "annual_report/config_import_records.h"
#include "annual_report/multi_year.h"
#include "annual_report/query_records.h"
#include "annual_report/report_data.h"
#include "annual_report/route_tables.h"
#include "annual_report/structure_answers.h"
#include "annual_report/template.h"
#include "core/date.h"
#include "periods/period_of_date.h"
#include "permissions/guards.h"
#include "routes/company_access.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;
using routes::None;

// ---- the data document

core::Result<http::Response> generate(const Call& call, const AnnualReportDocQuery& q) {
  // Both options count as false when the query leaves them out, so a request that names neither
  // builds the document with both off. A failed build returns here, before the 200 is made.
  KORVANTA_TRY(
      document,
      report_data::build(call.state.pool, query_company(q.company_id), q.fiscal_year,
                         {.post_result_destination = q.post_result_destination.value_or(false),
                          .exclude_result_accounts = q.exclude_result_accounts.value_or(false)}));
  return http::Response::json(200, std::move(document));
}

// ---- template

core::Result<TemplateAnswer> apply_template_route(const Call& call, const ApplyTemplateQuery& q) {
  db::Pool& pool = call.state.pool;
  // The run answers how many sections and texts it created; an error leaves here, before the
  // answer says "applied".
  KORVANTA_TRY(done,
               annual_report::apply_template(pool, query_company(q.company_id), q.legal_form));
  return TemplateAnswer{"applied", q.legal_form, static_cast<std::int64_t>(done.sections_created),
                        static_cast<std::int64_t>(done.texts_created)};
}

// ---- multi-year totals

core::Result<MultiYear> multi_year_route(const Call& call, const MultiYearQuery& q) {
  db::Pool& pool = call.state.pool;
  const std::string company = query_company(q.company_id);
  // The year is settled first because multi_year counts back from a definite newest year; today's
  // local date goes along for a query without one.
  KORVANTA_TRY(newest, periods::storage::year_or_current(pool, company, q.fiscal_year,
                                                         core::today_local()));
  // q.years goes on as sent: multi_year takes 5 when it is absent and clamps it to 2 to 10, so 25
  // gives ten years and not an error.
  return annual_report::multi_year(pool, company, newest, q.years);
}

// ---- configuration document

core::Result<http::Response> export_config_route(const Call& call, const GlobalRulesQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(
      doc, annual_report::export_config(pool, query_company(q.company_id), q.include_global_rules));
  return http::Response::json(200, std::move(doc));
}

// The route table switches the company guard off for this handler, so the access check and the
// permission check below have to stay ahead of import_config, which writes.
core::Result<ImportAnswer> import_config_route(const Call& call, const None&,
                                               const ConfigImportBody& body) {
  // The company the request names (the body's, else the query's) comes before the document's.
  const std::string target = import_target(
      body.company_id ? body.company_id : routes::detail::query_company(call.request), body.data);
  // Access is checked on the resolved target and not simply on the query's company, because the
  // body or the document may name a different one.
  KORVANTA_TRY(company, routes::require_company_access(call.caller, target));
  KORVANTA_CHECK(
      permissions::require_permission(call.state, call.caller, company, "ledger.manage"));
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(annual_report::import_config(pool, target, body.mode, body.data));
  return ImportAnswer{"imported", target, body.mode};
}

}  // namespace

http::Router document_routes(const state::AppState& state) {
  // The query type in angle brackets is the one the handler takes. The import route has None
  // there, as its handler reads the query's company from the request itself, and it is the one
  // entry that changes the guard setting.
  return routes::table(
      state, {
                 routes::post<ApplyTemplateQuery>("/apply-template", kManage, apply_template_route),
                 routes::get<GlobalRulesQuery>("/config/export", kReads, export_config_route),
                 // The target company may come from the document itself: guarded in the handler.
                 routes::post<None, ConfigImportBody>(
                     "/config/import", routes::no_key("guarded in the handler: the target company"),
                     import_config_route, routes::RouteSettings{.company_guard = false}),
                 routes::get<MultiYearQuery>("/multi-year", kReads, multi_year_route),
                 routes::get<AnnualReportDocQuery>("/generate", kReads, generate),
             });
}

}  // namespace korvanta::annual_report
