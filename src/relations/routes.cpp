/*
 * Turns HTTP calls on relations into calls of the service and of the approval rows. The read,
 * lookup and GDPR handlers unpack an optional query, fill in defaults and pass on the company
 * taken from the call, not from the query record. Create, update and delete have no handler here:
 * their table rows are built by the approvals functions from kRelations. Failures travel back as
 * the error side of the Result.
 */
#include "relations/routes.h"

#include "queries/query_records.h"
#include "relations/changes.h"
#include "relations/gdpr.h"
#include "relations/kvk_lookup.h"
#include "relations/query_records.h"
#include "relations/relation_records.h"
#include "relations/service.h"
#include "routes/route.h"

namespace korvanta {
// Gives the page its JSON field names. The specialization has to stand in a namespace enclosing
// json and before the route table first uses it.
template <>
inline constexpr auto json::schema<db::PaginatedResult<relations::Relation>> = json::record(
    "PaginatedResult", json::req(&db::PaginatedResult<relations::Relation>::items, "items"),
    json::req(&db::PaginatedResult<relations::Relation>::total, "total"),
    json::req(&db::PaginatedResult<relations::Relation>::page, "page"),
    json::req(&db::PaginatedResult<relations::Relation>::per_page, "per_page"));
}  // namespace korvanta

namespace korvanta::relations {

namespace {

using queries::IdCompanyQuery;

// The defaults apply only to missing values: without parameters a caller gets page 1 with 50 rows,
// while an explicit per_page of 0 is passed on as 0.
core::Result<db::PaginatedResult<Relation>> list(const routes::Call& call,
                                                 const SearchListQuery& q) {
  db::ListParams params{.sort_by = q.sort_by,
                        .sort_dir = q.sort_dir,
                        .page = q.page.value_or(1),
                        .per_page = q.per_page.value_or(50)};
  return list_relations(call.state.pool, call.company, q.search, params);
}

// A relation that is not there arrives as a success with an empty optional, so it is turned into a
// not-found error here. A missing id is looked up as the empty string and takes the same path.
core::Result<Relation> get(const routes::Call& call, const IdCompanyQuery& q) {
  const std::string id = q.id.value_or("");
  KORVANTA_TRY(relation, get_relation(call.state.pool, call.company, id));
  if (!relation) return core::fail(core::DomainError::not_found("Relation", id));
  return std::move(*relation);
}

core::Result<KvkLookupAnswer> kvk(const routes::Call& call, const NrQuery& q) {
  return lookup_kvk(call.state, q.nr.value_or(""));
}

core::Result<GdprExport> gdpr_export_route(const routes::Call& call, const IdCompanyQuery& q) {
  return gdpr_export(call.state.pool, call.company, q.id.value_or(""));
}

core::Result<GdprErased> gdpr_erase_route(const routes::Call& call, const IdCompanyQuery& q) {
  return gdpr_erase(call.state.pool, call.company, q.id.value_or(""));
}

// Shared by the list and the single read, which need membership but no permission key.
constexpr auto kReads = routes::no_key("every member of the company reads its relations");

}  // namespace

// Reading and creating share the path "/" and are told apart by the HTTP method.
http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get<SearchListQuery>("/", kReads, list),
      approvals::create_row("/", routes::key("relations.manage"), kRelations),
      routes::get<IdCompanyQuery>("/get", kReads, get),
      approvals::update_row("/update", routes::key("relations.manage"), kRelations),
      approvals::delete_row("/delete", routes::key("relations.manage"), kRelations),
      // Works on no company's data: the middleware has checked the query's company already.
      routes::get<NrQuery>("/lookup-kvk",
                           routes::no_key("reads the public trade register, stores nothing"), kvk,
                           {.company_guard = false}),
      // Personal data of the relation: only who manages the company's relations.
      routes::get<IdCompanyQuery>("/gdpr-export", routes::key("relations.manage"),
                                  gdpr_export_route),
      routes::post<IdCompanyQuery>("/gdpr-erase", routes::key("relations.manage"),
                                   gdpr_erase_route),
  });
}

}  // namespace korvanta::relations
