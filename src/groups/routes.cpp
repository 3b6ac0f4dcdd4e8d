/*
 * Answers the requests on user groups by handing them to the group store and wrapping its result
 * in an answer record. A handler takes the company from the call rather than from its query or
 * body, and an error of the store becomes the handler's own result. The handlers check no
 * permission themselves: the table in routes() pairs each path with its key and settings, so a
 * handler is guarded only by its row there.
 */
#include "groups/routes.h"

#include <algorithm>

#include "core/text.h"
#include "groups/answers.h"
#include "groups/group_records.h"
#include "groups/group_store.h"
#include "permissions/catalogue.h"
#include "permissions/guards.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::groups {

namespace {

using queries::CompanyIdQuery;
using queries::CompanyQuery;

const auto kManage = routes::key("admin.groups");
// The write routes act on the body's company_id, else the query's, else default, as given: the
// key is checked there, without the company guard.
const routes::RouteSettings kKeyOnly{.company_guard = false};

core::Result<GroupList> list(const routes::Call& call, const CompanyQuery&) {
  return list_groups(call.state.pool, call.company);
}

core::Result<GroupDetail> get(const routes::Call& call, const CompanyIdQuery& q) {
  return get_group(call.state.pool, call.company, q.id);
}

// The name is trimmed before the check and the trimmed text is stored: " Sales " becomes "Sales",
// while a name of blanks alone is refused before the store is called.
core::Result<CreatedAnswer> create(const routes::Call& call, const CompanyQuery&,
                                   const CreatePayload& body) {
  const std::string& company = call.company;
  const std::string name(core::trim(body.name));
  if (name.empty()) return core::fail(core::validation_error("error.group.name_required"));
  // An absent description is stored as empty text, since the store takes plain text here and not
  // an optional.
  KORVANTA_TRY(id, create_group(call.state.pool, company, name,
                                body.description.value_or(""), body.permissions));
  return CreatedAnswer{std::move(id)};
}

// Name and description go on as optionals, so the store can tell a field that was left out from
// one sent as empty text.
core::Result<StatusAnswer> update(const routes::Call& call, const CompanyQuery&,
                                  const UpdatePayload& body) {
  const std::string& company = call.company;
  KORVANTA_CHECK(update_group(call.state.pool, company, body.id, body.name, body.description));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> remove(const routes::Call& call, const CompanyQuery&,
                                  const IdPayload& body) {
  const std::string& company = call.company;
  KORVANTA_CHECK(delete_group(call.state.pool, company, body.id));
  return StatusAnswer{"deleted"};
}

core::Result<CountAnswer> set_keys(const routes::Call& call, const CompanyQuery&,
                                   const SetPermissionsPayload& body) {
  const std::string& company = call.company;
  KORVANTA_CHECK(set_permissions(call.state.pool, company, body.group_id, body.permissions));
  // The count is the length of the list in the request, not a number the store reports: a key sent
  // twice counts as two.
  return CountAnswer{"updated", static_cast<std::int64_t>(body.permissions.size())};
}

core::Result<StatusAnswer> add_member(const routes::Call& call, const CompanyQuery&,
                                      const UserGroupPayload& body) {
  const std::string& company = call.company;
  KORVANTA_CHECK(add_user(call.state.pool, company, body.group_id, body.user_id));
  return StatusAnswer{"added"};
}

// The store may refuse this for the last administrator; that error leaves through the check, so
// "removed" is answered only after the store has succeeded.
core::Result<StatusAnswer> remove_member(const routes::Call& call, const CompanyQuery&,
                                         const UserGroupPayload& body) {
  const std::string& company = call.company;
  KORVANTA_CHECK(remove_user(call.state.pool, company, body.group_id, body.user_id));
  return StatusAnswer{"removed"};
}

// Reads only the permission table, with no company and no database, which is why its route can do
// without the company guard.
core::Result<CatalogueList> catalogue(const routes::Call&) {
  CatalogueList list;
  for (const auto& p : permissions::ALL_PERMISSIONS)
    list.items.push_back({std::string(p.key), std::string(p.name_space), std::string(p.description)});
  return list;
}

// Returns a finished response because the two branches answer different records, which a single
// typed result could not carry.
core::Result<http::Response> my_permissions(const routes::Call& call, const CompanyQuery&) {
  // In single-user mode the answer is the whole catalogue, and neither the session nor the
  // database is asked.
  if (call.state.single_user) {
    SingleUserPermissions all;
    for (const auto& p : permissions::ALL_PERMISSIONS) all.permissions.emplace_back(p.key);
    return http::Response::json(200, json::to_text(all));
  }
  MyPermissions mine;
  // A person's own keys; an API key has no session user and answers none.
  mine.user_id = call.person().value_or("");
  // Without a user id the lookup is skipped and the permission list stays empty; the request still
  // answers 200.
  if (!mine.user_id.empty()) {
    auto keys = permissions::user_permission_keys(call.state.pool, call.company, mine.user_id);
    mine.permissions.assign(keys.begin(), keys.end());  // a set: ascending byte order
  }
  return http::Response::json(200, json::to_text(mine));
}

}  // namespace

// The write routes carry kKeyOnly, while /list, /get and /my-permissions keep the default
// settings. A new route that acts on a company has to make that choice too. The text given to
// no_key states why a route needs no permission key.
http::Router routes(const state::AppState& state) {
  const auto members_only = routes::no_key("every member of the company may see its groups");
  return routes::table(state, {
      routes::get<CompanyQuery>("/list", members_only, list),
      routes::get<CompanyIdQuery>("/get", kManage, get),
      routes::post<CompanyQuery, CreatePayload>("/create", kManage, create, kKeyOnly),
      routes::post<CompanyQuery, UpdatePayload>("/update", kManage, update, kKeyOnly),
      routes::post<CompanyQuery, IdPayload>("/delete", kManage, remove, kKeyOnly),
      routes::post<CompanyQuery, SetPermissionsPayload>("/set-permissions", kManage,
                                                        set_keys, kKeyOnly),
      routes::post<CompanyQuery, UserGroupPayload>("/add-user", kManage, add_member,
                                                   kKeyOnly),
      routes::post<CompanyQuery, UserGroupPayload>("/remove-user", kManage, remove_member,
                                                   kKeyOnly),
      routes::get("/permissions", routes::no_key("the catalogue is the same for everyone"),
                  catalogue, {.company_guard = false}),
      routes::get<CompanyQuery>("/my-permissions",
                                routes::no_key("answers the caller's own keys only"),
                                my_permissions),
  });
}

}  // namespace korvanta::groups
