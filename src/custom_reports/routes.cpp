/*
 * Maps the custom-report paths to thin handlers that pass a parsed query and body on to the
 * functions of saved.h. Each handler takes the company from the call rather than from the
 * company_id of a query or body, and a failed result is handed back unchanged for the route layer
 * to answer. The table at the end ties each handler to its path, its record types and a permission
 * key.
 */
#include "custom_reports/routes.h"

#include "custom_reports/report_answer.h"
#include "custom_reports/saved.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::custom_reports {

namespace {

using queries::CompanyIdQuery;
using queries::CompanyQuery;
using routes::Call;

core::Result<ReportList> list_reports(const Call& call, const CompanyQuery&) {
  return list(call.state.pool, call.company, call.person());
}

// Answers a ready response instead of a record, because the body is text already built by
// report_answer_text.
core::Result<http::Response> get_report(const Call& call, const CompanyIdQuery& q) {
  KORVANTA_TRY(row, get(call.state.pool, call.company, q.id, call.person()));
  return http::Response::json(200, report_answer_text(row));
}

core::Result<DashboardData> pinned(const Call& call, const CompanyQuery&) {
  return dashboard(call.state.pool, call.company, call.person());
}

core::Result<DashboardData> chosen(const Call& call, const IdsQuery& q) {
  // dashboard_data takes its company from the query, so a copy is made and its company_id
  // overwritten with the call's company, whatever the request named.
  IdsQuery scoped = q;
  scoped.company_id = call.company;
  return dashboard_data(call.state.pool, scoped, call.person());
}

core::Result<CreatedAnswer> create_report(const Call& call, const CompanyQuery&,
                                          const CreatePayload& body) {
  KORVANTA_TRY(id, create(call.state.pool, call.company, body, call.person()));
  return CreatedAnswer{std::move(id)};
}

core::Result<StatusAnswer> update_report(const Call& call, const CompanyQuery&,
                                         const UpdatePayload& body) {
  // "updated" is also the answer when the report is missing or hidden from the caller, since
  // update succeeds in that case without changing anything.
  KORVANTA_CHECK(update(call.state.pool, call.company, body, call.person()));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> delete_report(const Call& call, const CompanyQuery&,
                                         const IdPayload& body) {
  KORVANTA_CHECK(remove(call.state.pool, call.company, body.id, call.person()));
  return StatusAnswer{"deleted"};
}

core::Result<ReportResult> run_report(const Call& call, const CompanyQuery&,
                                      const RunPayload& body) {
  return run(call.state.pool, call.company, body, call.person());
}

core::Result<ReportResult> preview_report(const Call& call, const CompanyQuery&,
                                          const PreviewPayload& body) {
  // No person is passed on: the definition comes in the body and no saved report is looked up.
  return preview(call.state.pool, call.company, body.config);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // Reading, the dashboards included, goes under the view key; changing, running and previewing go
  // under the custom key.
  const auto view = routes::key("report.view");
  const auto custom = routes::key("report.custom");
  return routes::table(state, {
      routes::get<CompanyQuery>("/list", view, list_reports),
      routes::post<CompanyQuery, CreatePayload>("/create", custom, create_report),
      routes::get<CompanyIdQuery>("/get", view, get_report),
      routes::post<CompanyQuery, UpdatePayload>("/update", custom, update_report),
      routes::post<CompanyQuery, IdPayload>("/delete", custom, delete_report),
      routes::post<CompanyQuery, RunPayload>("/run", custom, run_report),
      routes::post<CompanyQuery, PreviewPayload>("/preview", custom, preview_report),
      routes::get<CompanyQuery>("/dashboard", view, pinned),
      routes::get<IdsQuery>("/dashboard-data", view, chosen),
  });
}

}  // namespace korvanta::custom_reports
