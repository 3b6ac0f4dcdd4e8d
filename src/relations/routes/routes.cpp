/*
 * Serves the relation endpoints: handlers translate a call into service functions for reading and
 * into the gated change functions for writing. Company and user come from the call, so whatever a
 * body says about its company is overwritten before the change starts. Write handlers return a
 * ChangeAnswer, read handlers the data itself, and errors pass through as the failed side of the
 * Result. The table at the end binds each handler to a path, a method and an access rule.
 */
#include "relations/routes/routes.h"

#include "ledger/routes/gated_change.h"
#include "relations/routes/changes.h"

#include "queries/query_records.h"
#include "relations/gdpr.h"
#include "relations/kvk_lookup.h"
#include "relations/query_records.h"
#include "relations/relation_records.h"
#include "relations/service.h"
#include "routes/route.h"

namespace korvanta {
// Fixes the field names of a page in JSON. It must be visible before the table below uses the page
// type, and it belongs in a namespace that encloses json.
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

// Only absent values get a default: no parameters means page 1 of 50 rows, but a per_page of 0
// stays 0.
core::Result<db::PaginatedResult<Relation>> list(const routes::Call& call,
                                                 const SearchListQuery& q) {
  db::ListParams params{.sort_by = q.sort_by,
                        .sort_dir = q.sort_dir,
                        .page = q.page.value_or(1),
                        .per_page = q.per_page.value_or(50)};
  return list_relations(call.state.pool, call.company, q.search, params);
}

// The lookup reports an unknown id as a success without a value, and this is where that becomes a
// not-found error. A request without an id searches for the empty string.
core::Result<Relation> get(const routes::Call& call, const IdCompanyQuery& q) {
  const std::string id = q.id.value_or("");
  KORVANTA_TRY(relation, get_relation(call.state.pool, call.company, id));
  if (!relation) return core::fail(core::DomainError::not_found("Relation", id));
  return std::move(*relation);
}

// The body is read-only, so a copy takes the company of the call. Without that line a caller could
// name another company in the body and have the relation written there. The user goes along as the
// one who requested the change.
core::Result<ChangeAnswer> create(const routes::Call& call, const routes::None&,
                                  const Relation& body) {
  Relation relation = body;
  relation.company_id = call.company;
  return create_relation(call.state, relation, call.user());
}

// The relation to change is named by the id in the body, not by the query; the company is again
// replaced by that of the call.
core::Result<ChangeAnswer> update(const routes::Call& call, const routes::None&,
                                  const Relation& body) {
  Relation relation = body;
  relation.company_id = call.company;
  return change_relation(call.state, relation, call.user());
}

// A missing id becomes the empty string, which the existence check in delete_relation then treats
// like any other id.
core::Result<ChangeAnswer> remove(const routes::Call& call, const IdCompanyQuery& q) {
  return delete_relation(call.state, call.company, q.id.value_or(""), call.user());
}

// The one handler that passes on no company: the lookup gets the state and the number, empty if
// none was given.
core::Result<KvkLookupAnswer> kvk(const routes::Call& call, const NrQuery& q) {
  return lookup_kvk(call.state, q.nr.value_or(""));
}

core::Result<GdprExport> gdpr_export_route(const routes::Call& call, const IdCompanyQuery& q) {
  return gdpr_export(call.state.pool, call.company, q.id.value_or(""));
}

// Takes the pool directly, so unlike a delete the erase does not go through gated_change in this
// handler.
core::Result<GdprErased> gdpr_erase_route(const routes::Call& call, const IdCompanyQuery& q) {
  return gdpr_erase(call.state.pool, call.company, q.id.value_or(""));
}

// The access rule for plain reads; the GDPR export is a read too but asks for "relations.manage"
// instead.
constexpr auto kReads = routes::no_key("every member of the company reads its relations");

}  // namespace

// "/" appears twice, as GET for the list and as POST for the create. Handlers with a body name its
// type after the query type, and routes::None stands where there is no query.
http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get<SearchListQuery>("/", kReads, list),
      routes::post<routes::None, Relation>("/", routes::key("relations.manage"), create),
      routes::get<IdCompanyQuery>("/get", kReads, get),
      routes::put<routes::None, Relation>("/update", routes::key("relations.manage"), update),
      routes::del<IdCompanyQuery>("/delete", routes::key("relations.manage"), remove),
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
