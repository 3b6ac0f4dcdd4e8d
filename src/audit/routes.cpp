/*
 * Binds the HTTP paths of the audit log and of the recap to thin handlers. A handler takes the
 * company from the call, hands the work to a service and passes a failure back as a failed Result.
 * The handlers test no permission themselves: the key given beside each path in the two tables
 * decides who gets in, so a new path must name its own.
 */
#include "audit/routes.h"

#include "audit/audit_list.h"
#include "audit/chain.h"
#include "audit/query_records.h"
#include "audit/recap.h"
#include "audit/records.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta {

namespace {

// Runs a service on a connection borrowed for the call.
template <class F>
auto on_connection(const db::Pool& pool, F&& work) -> decltype(work(std::declval<db::Conn&>())) {
  // Held until work has returned, so work must hand back finished values and nothing that still
  // reads from the connection.
  auto conn = pool.acquire();
  // The return type is that of work, so work must return a Result: a failed acquire is reported
  // through the same type, as a storage error.
  if (!conn) return core::fail(db::to_storage_error(conn.error()));
  return work(*conn);
}

}  // namespace

namespace audit {

namespace {

core::Result<AuditListPage> list(const routes::Call& call, const AuditListQuery& q) {
  return on_connection(call.state.pool, [&](db::Conn& c) {
    return list_entries(c, call.company, {q.entity_type, q.entity_id}, q.page, q.per_page);
  });
}

// The whole CSV is built before a response exists, so a failed read is answered as an error and
// not as a 200 with a file cut short.
core::Result<http::Response> export_file(const routes::Call& call, const ExportFormatQuery&) {
  auto csv = on_connection(call.state.pool,
                           [&](db::Conn& c) { return export_csv(c, call.company); });
  if (!csv) return core::fail(std::move(csv.error()));
  http::Response res(200);
  res.set_header("content-type", "text/csv; charset=utf-8");
  res.set_header("content-disposition", "attachment; filename=\"audit_log.csv\"");
  res.set_body(std::move(*csv));
  return res;
}

// Takes the pool itself, unlike its neighbours, and passes no company on, because the chain is not
// divided by company.
core::Result<ChainReport> verify(const routes::Call& call) {
  return verify_chain(call.state.pool);
}

}  // namespace

// The list and the export ask for the same key; only the export carries the rate limit.
http::Router routes(const state::AppState& state) {
  const auto audit = routes::installation_or_company_key("admin.audit");
  // Counted only once the caller may export, and before the log is read.
  const routes::RouteSettings limited{
      .rate_limit = routes::RateLimit{"audit_export", "error.export.rate_limited"}};
  return routes::table(
      state,
      {
          routes::get<AuditListQuery>("/", audit, list),
          routes::get<ExportFormatQuery>("/export", audit, export_file, limited),
          // The chain spans every company: no company is guarded, the key is the installation's.
          routes::get("/verify", routes::installation_key("admin.audit"), verify,
                      {.company_guard = false}),
      });
}

namespace {

using queries::CompanyQuery;

// Callers without a session user (API keys) share the mark of the user "unknown".
std::string recap_user(const routes::Call& call) {
  return call.person().value_or(std::string(kUnknownUser));
}

struct Seen {
  std::string status;
};

}  // namespace
}  // namespace audit

// A specialization has to stand in a namespace that encloses json, so audit is closed here and
// reopened below. It must also come before the first use of the schema for Seen, which the POST
// route below may bring about.
template <>
inline constexpr auto json::schema<audit::Seen> =
    json::record("Seen", json::req(&audit::Seen::status, "status"));

namespace audit {

namespace {

core::Result<Recap> get(const routes::Call& call, const CompanyQuery&) {
  return on_connection(call.state.pool,
                       [&](db::Conn& c) { return get_recap(c, call.company, recap_user(call)); });
}

core::Result<ChangeList> changes(const routes::Call& call, const CompanyQuery&) {
  return on_connection(call.state.pool, [&](db::Conn& c) {
    return list_changes(c, call.company, recap_user(call));
  });
}

// Only the success of mark_seen matters: its value is dropped and the fixed status "seen" is the
// answer.
core::Result<Seen> seen(const routes::Call& call, const CompanyQuery&) {
  auto done = on_connection(call.state.pool,
                            [&](db::Conn& c) { return mark_seen(c, call.company, recap_user(call)); });
  if (!done) return core::fail(std::move(done.error()));
  return Seen{"seen"};
}

}  // namespace

// These routes ask for no key, and no_key takes the reason as text. The marks are kept apart by
// company and recap_user, so callers without a person share one recap state within a company.
http::Router recap_routes(const state::AppState& state) {
  const auto everyone = routes::no_key("every caller with access to the company has a recap");
  return routes::table(state, {
                                  routes::get<CompanyQuery>("/", everyone, get),
                                  routes::get<CompanyQuery>("/changes", everyone, changes),
                                  routes::post<CompanyQuery>("/seen", everyone, seen),
                              });
}

}  // namespace audit

}  // namespace korvanta
