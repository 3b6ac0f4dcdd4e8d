#include "workbench/routes.h"

#include <fmt/format.h>

#include "core/date.h"
#include "permissions/guards.h"
#include "queries/query_records.h"
#include "routes/company_access.h"
#include "routes/identity.h"
#include "routes/route.h"
#include "state/archive_share.h"
#include "workbench/annual_reports.h"
#include "workbench/workflow.h"

namespace korvanta::workbench {

namespace {

// Every listed company must be one the caller may use and review in: all are checked before
// anything is written, and the first refusal is the answer.
core::Status require_every_company(const routes::Call& call,
                                   const std::vector<std::string>& company_ids) {
  for (const auto& id : company_ids) {
    KORVANTA_TRY(company, routes::require_company_access(call.caller, id));
    KORVANTA_CHECK(
        permissions::require_permission(call.state, call.caller, company, "booking.review"));
  }
  return {};
}

core::Result<BulkWorkflowAnswer> bulk_workflow(const routes::Call& call,
                                               const queries::CompanyQuery&,
                                               const BulkWorkflowBody& body) {
  if (body.company_ids.empty())
    return core::fail(core::DomainError::validation("error.workbench.no_clients_selected"));
  if (!is_workflow_status(body.status))
    return core::fail(
        core::DomainError::validation("error.workflow.invalid_status|status=" + body.status));
  KORVANTA_CHECK(require_every_company(call, body.company_ids));
  return apply_workflow(call.state.pool, body, core::rfc3339_utc(core::now()), call.user());
}

core::Result<http::Response> bulk_annual_report(const routes::Call& call,
                                                const queries::CompanyQuery&,
                                                const BulkJaarrekeningBody& body) {
  if (body.company_ids.empty())
    return core::fail(core::DomainError::validation("error.workbench.no_clients_selected"));
  if (body.company_ids.size() > kBulkLimit)
    return core::fail(core::DomainError::validation("error.workbench.bulk_limit_exceeded"));
  // No report is made before every listed company has passed.
  KORVANTA_CHECK(require_every_company(call, body.company_ids));
  // An archive build: it takes a ticket of the share the exports' builds take.
  KORVANTA_TRY(ticket, state::start_archive_build(
                           call.user().value_or(routes::rate_limit_subject(call.request))));
  KORVANTA_TRY(archive, annual_report_archive(call.state, body));
  http::Response r(200);
  r.set_header("Content-Type", "application/zip");
  r.set_header("Content-Disposition",
               fmt::format("attachment; filename=\"jaarrekeningen-{}.zip\"", body.fiscal_year));
  r.set_body(std::move(archive));
  return r;
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // The companies are the body's list, each checked in the handler; the query's company only
  // matters to the authentication middleware.
  const routes::RouteSettings listed_companies{.company_guard = false};
  return routes::table(
      state, {
                 routes::post<queries::CompanyQuery, BulkWorkflowBody>(
                     "/bulk-workflow",
                     routes::no_key("booking.review is checked in every listed company"),
                     bulk_workflow, listed_companies),
                 routes::post<queries::CompanyQuery, BulkJaarrekeningBody>(
                     "/bulk-jaarrekening",
                     routes::no_key("booking.review is checked in every listed company"),
                     bulk_annual_report, listed_companies),
             });
}

}  // namespace korvanta::workbench
