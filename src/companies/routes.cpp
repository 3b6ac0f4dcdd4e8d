#include "companies/routes.h"

#include "approvals/notify.h"
#include "companies/company_service.h"
#include "companies/database_copy.h"
#include "companies/demo_fixture.h"
#include "companies/query_records.h"
#include "core/date.h"
#include "integrations/context.h"
#include "permissions/caller.h"
#include "permissions/guards.h"
#include "routes/route.h"

namespace korvanta::companies {

namespace {

// These routes name their company in the path (or none at all): the request's company_id plays
// no part.
const routes::RouteSettings kNoCompany{.company_guard = false};

template <class T>
core::Result<http::Response> gated_answer(const routes::Call& call, core::Result<Gated<T>> r,
                                          const GateNotices& notices) {
  if (!r) return std::unexpected(std::move(r.error()));
  if (!notices.notices.empty() && call.state.integrations)
    approvals::notify_approvers(call.state.pool, call.state.integrations->master_key, "default",
                                notices.notices);
  return std::visit(
      [](const auto& answer) { return http::Response::json(200, json::to_text(answer)); }, *r);
}

core::Result<http::Response> create(const routes::Call& call, const routes::None&,
                                    const CreateCompanyBody& body) {
  GateNotices notices;
  const auto year = core::to_local(core::now()).date.year();
  return gated_answer(call, create_company(call.state.pool, body, call.user_id, year, notices),
                      notices);
}

core::Result<http::Response> update(const routes::Call& call, const routes::None&,
                                    const UpdateCompanyBody& body) {
  GateNotices notices;
  const std::string id(call.request.param("id").value_or(""));
  return gated_answer(call, update_company(call.state.pool, id, body, call.user_id, notices),
                      notices);
}

// The caller of a route that needs one: none is "error.unauthorized".
core::Result<std::shared_ptr<const permissions::Caller>> caller_of(const routes::Call& call) {
  auto caller = permissions::request_caller(call.state.pool, call.request);
  if (!caller) return core::fail(db::to_storage_error(std::move(caller.error())));
  if (!*caller) return core::fail(core::validation_error("error.unauthorized"));
  return std::move(*caller);
}

core::Result<CompanyList> list(const routes::Call& call) {
  if (call.state.single_user) return list_companies(call.state.pool, nullptr);
  KORVANTA_TRY(caller, caller_of(call));
  return list_companies(call.state.pool, caller.get());
}

core::Result<CompanyDetail> detail(const routes::Call& call) {
  const std::string id(call.request.param("id").value_or(""));
  KORVANTA_CHECK(permissions::require_assigned_company(call.state, call.request, id));
  return get_company(call.state.pool, id);
}

core::Result<WorkflowAnswer> workflow(const routes::Call& call, const routes::None&,
                                      const WorkflowBody& body) {
  const std::string id(call.request.param("id").value_or(""));
  KORVANTA_CHECK(permissions::require_assigned_company(call.state, call.request, id));
  auto user = permissions::session_user_id(call.state.pool, call.request);
  return set_workflow_status(call.state.pool, id, body,
                             user ? std::optional<std::string_view>(*user) : std::nullopt);
}

core::Result<Dashboard> dashboard(const routes::Call& call) {
  KORVANTA_TRY(caller, caller_of(call));
  return accountant_dashboard(call.state.pool, *caller, core::today_local());
}

core::Result<PurgeAnswer> purge(const routes::Call& call, const ConfirmQuery& query) {
  return purge_company(call.state.pool, query);
}

core::Result<http::Response> backup(const routes::Call& call) {
  return download_database(call.state.pool);
}

core::Result<http::Response> backup_sql(const routes::Call& call) {
  return dump_sql(call.state.pool);
}

core::Result<SeedAnswer> seed_demo(const routes::Call& call, const routes::None&,
                                   const SeedBody& body) {
  return load_demo(call.state.pool, call.company, body.wipe_existing, core::today_utc());
}

}  // namespace

http::Router demo_routes(const state::AppState& state) {
  return routes::table(state, {
      routes::post<routes::None, SeedBody>("/seed", routes::installation_key("admin.settings"),
                                           seed_demo),
  });
}

http::Router routes(const state::AppState& state) {
  const auto companies = routes::installation_key("admin.companies");
  const auto settings = routes::installation_key("admin.settings");
  const auto own_rule = routes::no_key("answers only the companies the caller may use");
  return routes::table(state, {
      routes::get("/", own_rule, list, kNoCompany),
      routes::post<routes::None, CreateCompanyBody>("/", companies, create, kNoCompany),
      routes::post<ConfirmQuery>("/purge", companies, purge, kNoCompany),
      routes::get("/backup", settings, backup, kNoCompany),
      routes::get("/backup-sql", settings, backup_sql, kNoCompany),
      routes::get("/dashboard", own_rule, dashboard, kNoCompany),
      routes::put<routes::None, WorkflowBody>("/:id/workflow", own_rule, workflow, kNoCompany),
      routes::get("/:id", own_rule, detail, kNoCompany),
      routes::put<routes::None, UpdateCompanyBody>("/:id", companies, update, kNoCompany),
  });
}

}  // namespace korvanta::companies
