#include "custom_reports/routes.h"

#include <nlohmann/json.hpp>

#include "custom_reports/saved.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::custom_reports {

namespace {

using nlohmann::ordered_json;
using queries::CompanyIdQuery;
using queries::CompanyQuery;
using routes::Call;

http::Response json_answer(const ordered_json& body) {
  return http::Response::json(200, body.dump());
}

core::Result<ReportList> list_reports(const Call& call, const CompanyQuery&) {
  return list(call.state.pool, call.company, call.person());
}

// The stored definition is answered as whatever JSON it holds, null when it is none.
core::Result<http::Response> get_report(const Call& call, const CompanyIdQuery& q) {
  KORVANTA_TRY(row, get(call.state.pool, call.company, q.id, call.person()));
  const ListItem item = list_row_json(row);
  ordered_json config = ordered_json::parse(row.config_json.value_or("{}"), nullptr, false);
  if (config.is_discarded()) config = nullptr;
  auto optional = [](const std::optional<std::string>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  return json_answer({{"id", item.id},
                      {"name", item.name},
                      {"description", optional(item.description)},
                      {"report_type", item.report_type},
                      {"config", std::move(config)},
                      {"visibility", item.visibility},
                      {"owner_user_id", optional(item.owner_user_id)},
                      {"chart_type", item.chart_type},
                      {"pinned_dashboard", item.pinned_dashboard},
                      {"created_at", item.created_at},
                      {"updated_at", item.updated_at}});
}

core::Result<DashboardData> pinned(const Call& call, const CompanyQuery&) {
  return dashboard(call.state.pool, call.company, call.person());
}

core::Result<DashboardData> chosen(const Call& call, const IdsQuery& q) {
  IdsQuery scoped = q;
  scoped.company_id = call.company;
  return dashboard_data(call.state.pool, scoped, call.person());
}

core::Result<http::Response> create_report(const Call& call, const CompanyQuery&,
                                           const CreatePayload& body) {
  KORVANTA_TRY(id, create(call.state.pool, call.company, body, call.person()));
  return json_answer({{"id", id}, {"status", "created"}});
}

core::Result<http::Response> update_report(const Call& call, const CompanyQuery&,
                                           const UpdatePayload& body) {
  KORVANTA_CHECK(update(call.state.pool, call.company, body, call.person()));
  return json_answer({{"status", "updated"}});
}

core::Result<http::Response> delete_report(const Call& call, const CompanyQuery&,
                                           const IdPayload& body) {
  KORVANTA_CHECK(remove(call.state.pool, call.company, body.id, call.person()));
  return json_answer({{"status", "deleted"}});
}

core::Result<ReportResult> run_report(const Call& call, const CompanyQuery&,
                                      const RunPayload& body) {
  return run(call.state.pool, call.company, body, call.person());
}

core::Result<ReportResult> preview_report(const Call& call, const CompanyQuery&,
                                          const PreviewPayload& body) {
  return preview(call.state.pool, call.company, body.config);
}

}  // namespace

http::Router routes(const state::AppState& state) {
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
