/*
 * Binds the company URLs to the company service and the database copies. The table at the end
 * gives each route its access rule, its handler and its company settings; handlers take what they
 * need from the call and pass it on. Creation and update share one answer path, because either may
 * be held for approval instead of made.
 */
#include "companies/routes.h"

#include "approvals/notify.h"
#include "backup/database_copy.h"
#include "companies/company_service.h"
#include "companies/query_records.h"
#include "core/date.h"
#include "state/app_state.h"
#include "routes/route.h"

namespace korvanta::companies {

namespace {

// These routes name their company in the path (or none at all): the request's company_id plays
// no part.
const routes::RouteSettings kNoCompany{.company_guard = false};

// Turns a gated result into the response. A failed change returns before any notice goes out, and
// without a master key the notices are skipped while the answer is still given.
template <class T>
core::Result<http::Response> gated_answer(const routes::Call& call, core::Result<Gated<T>> r,
                                          const GateNotices& notices) {
  if (!r) return std::unexpected(std::move(r.error()));
  if (!notices.notices.empty() && call.state.master_key)
    approvals::notify_approvers(call.state.pool, *call.state.master_key, "default",
                                notices.notices);
  // A change made and a change held both answer 200; only the JSON body tells them apart.
  return std::visit(
      [](const auto& answer) { return http::Response::json(200, json::to_text(answer)); }, *r);
}

core::Result<http::Response> create(const routes::Call& call, const routes::None&,
                                    const CreateCompanyBody& body) {
  GateNotices notices;
  // notices is filled by the service call and read by gated_answer through a reference to the same
  // object, so the argument order does not matter: the call has finished before gated_answer's
  // body starts.
  return gated_answer(
      call, create_company(call.state.pool, body, call.caller.user_id, core::today_local(), notices),
      notices);
}

core::Result<http::Response> update(const routes::Call& call, const routes::None&,
                                    const UpdateCompanyBody& body) {
  GateNotices notices;
  // This route runs without a path company in its settings, so the id is read from the path here
  // and not from call.company.
  const std::string id(call.request.param("id").value_or(""));
  return gated_answer(call, update_company(call.state.pool, id, body, call.caller.user_id, notices),
                      notices);
}

core::Result<CompanyList> list(const routes::Call& call) {
  // A null caller means no filtering by access.
  if (call.state.single_user) return list_companies(call.state.pool, nullptr);
  return list_companies(call.state.pool, &call.caller);
}

core::Result<CompanyDetail> detail(const routes::Call& call) {
  return get_company(call.state.pool, call.company);
}

core::Result<WorkflowAnswer> workflow(const routes::Call& call, const routes::None&,
                                      const WorkflowBody& body) {
  // The change is recorded for a person; an API key's user is no session user.
  const auto user = call.person();
  return set_workflow_status(call.state.pool, call.company, body,
                             user ? std::optional<std::string_view>(*user) : std::nullopt);
}

core::Result<Dashboard> dashboard(const routes::Call& call) {
  return accountant_dashboard(call.state.pool, call.caller, core::today_local());
}

// The company to purge comes from the query record and the route has no company guard, so the
// refusals rest with purge_company.
core::Result<PurgeAnswer> purge(const routes::Call& call, const ConfirmQuery& query) {
  return purge_company(call.state.pool, query);
}

core::Result<http::Response> backup(const routes::Call& call) {
  return backup::download_database(call.state.pool);
}

core::Result<http::Response> backup_sql(const routes::Call& call) {
  return backup::dump_sql(call.state.pool);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // Creating, changing and purging companies ask for one key; the two backups, which hold the data
  // of all companies, ask for the settings key.
  const auto companies = routes::installation_key("admin.companies");
  const auto settings = routes::installation_key("admin.settings");
  const auto own_rule = routes::no_key("answers only the companies the caller may use");
  const auto path_rule = routes::no_key("the company in the path is one the caller may use");
  // Must match the :id segment in the paths below.
  const routes::RouteSettings path_company{.company_guard = false, .path_company = "id"};
  // The fixed words here share their place with /:id, which is why refused_company_id bars them as
  // company ids. A new fixed segment needs the same refusal.
  return routes::table(state, {
      routes::get("/", own_rule, list, kNoCompany),
      routes::post<routes::None, CreateCompanyBody>("/", companies, create, kNoCompany),
      routes::post<ConfirmQuery>("/purge", companies, purge, kNoCompany),
      routes::get("/backup", settings, backup, kNoCompany),
      routes::get("/backup-sql", settings, backup_sql, kNoCompany),
      routes::get("/dashboard", own_rule, dashboard, kNoCompany),
      routes::put<routes::None, WorkflowBody>("/:id/workflow", path_rule, workflow, path_company),
      routes::get("/:id", path_rule, detail, path_company),
      routes::put<routes::None, UpdateCompanyBody>("/:id", companies, update, kNoCompany),
  });
}

}  // namespace korvanta::companies
