#pragma once
// The handler wrapper that every route uses, and the route table that declares the routes of one
// router. A route table is written like this (records beside the routes, in the area's folder):
//
//   struct NoteQuery { std::optional<std::string> company_id; };
//   struct NoteBody { std::string text; std::optional<std::string> company_id; };
//   // json::schema<NoteQuery>, json::schema<NoteBody> declared as every record is
//
//   core::Result<NoteList> list_notes(const routes::Call& call, const NoteQuery&) {
//     return notes::list(call.state.pool, call.company);
//   }
//   core::Result<Note> add_note(const routes::Call& call, const NoteQuery&, const NoteBody& b) {
//     return notes::add(call.state.pool, call.company, b.text);
//   }
//
//   http::Router routes(const state::AppState& state) {
//     return routes::table(state, {
//         routes::get<NoteQuery>("/", routes::no_key("every member of the company reads them"),
//                                list_notes),
//         routes::post<NoteQuery, NoteBody>("/", routes::key("ledger.manage"), add_note),
//     });
//   }
//
// Every route runs the same steps in this order: the query record, the body record (its
// refusals answer first), the company guard (for a route that stores, the company must exist:
// error.invalid_company_id otherwise, unless the route may make it), the route's permission key
// in that company, the handler, the answer. The company asked for is the body record's company_id when the body
// gives one, else the query's company_id, whether or not the route reads a query record (the
// authentication middleware has judged the caller for that one); none means "default", or the
// key's company for an API-key caller. An empty or blank company_id, in the body or the query,
// is none: the records' optional company_id members are cleared of it as they are read. A
// handler returns core::Result of a record (answered as JSON with 200) or of an http::Response;
// an error, from a guard or from the handler, becomes its answer here only, through
// routes::error_to_response.
// A key literal that the permission catalogue lacks does not compile.

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/assert.h"
#include "core/error.h"
#include "http/router.h"
#include "json/json.h"
#include "permissions/caller.h"
#include "permissions/catalogue.h"
#include "routes/record_doc.h"
#include "routes/error_response.h"
#include "routes/request_records.h"
#include "state/app_state.h"

namespace korvanta::routes {

// A key of the permission catalogue, checked when the program is compiled.
class Key {
 public:
  consteval Key(const char* key) : key_(key) {
    if (!permissions::in_catalogue(key_)) not_a_permission_catalogue_key();
  }
  constexpr std::string_view text() const { return key_; }

 private:
  // Not constexpr: reaching it while compiling a key is the compile error.
  static void not_a_permission_catalogue_key() {}
  std::string_view key_;
};

// What a route demands of its caller besides company access.
struct Permission {
  enum class Scope {
    Company,                // the key in the company the company guard resolved
    Installation,           // the key through a group of company default
    InstallationOrCompany,  // either of the two
    DefaultCompany,         // the key in company default, whatever company the request names
    All,                    // every one of the parts, in their order (routes::all_of)
    Body,                   // the one of the parts that the request picks (routes::one_of)
    None,                   // no key; the reason says why
  };
  Scope scope = Scope::None;
  std::string_view key;
  std::string_view reason;
  // Company scope: a second key that passes the route as well as the first.
  std::string_view other_key{};
  // All and Body scopes: the demands declared for the route, in an array of the route table's
  // file that lives as long as the program.
  const Permission* parts = nullptr;
  std::size_t part_count = 0;

  constexpr std::span<const Permission> declared_parts() const { return {parts, part_count}; }
  friend constexpr bool operator==(const Permission&, const Permission&) = default;
};
constexpr Permission key(Key k) { return {Permission::Scope::Company, k.text(), {}}; }
// Either of two keys in the company (an upload that bookkeepers and clients both make).
constexpr Permission key_or(Key k, Key other) {
  return {Permission::Scope::Company, k.text(), {}, other.text()};
}
constexpr Permission installation_key(Key k) {
  return {Permission::Scope::Installation, k.text(), {}};
}
constexpr Permission installation_or_company_key(Key k) {
  return {Permission::Scope::InstallationOrCompany, k.text(), {}};
}
// What serves every company alike (the bank's file layouts): kept by those who hold the key in
// company default, refused as any company key is.
constexpr Permission default_company_key(Key k) {
  return {Permission::Scope::DefaultCompany, k.text(), {}};
}
constexpr Permission no_key(std::string_view reason) {
  return {Permission::Scope::None, {}, reason};
}
// Every one of the demands, checked in their order; the first refusal answers (a key in the
// company and one in the installation).
template <std::size_t N>
constexpr Permission all_of(const Permission (&parts)[N]) {
  return {Permission::Scope::All, {}, {}, {}, parts, N};
}
// The permission of a route whose demand follows from what the request asks: the row declares
// every demand it may pick and names the picker with routes::key_by; the wrapper checks the
// one picked, which must be among those declared.
template <std::size_t N>
constexpr Permission one_of(const Permission (&choices)[N]) {
  return {Permission::Scope::Body, {}, {}, {}, choices, N};
}

// The record type of a route that reads no query or no body.
struct None {};

// What a handler is given besides its records.
struct Call {
  const state::AppState& state;
  http::Request& request;
  // Who asks: the caller the authentication middleware identified and kept on the request;
  // permissions::Caller::nobody() on a public path.
  const permissions::Caller& caller;
  // The company the company guard resolved; without the guard the request's own company_id,
  // "default" when absent, or the company the path names (RouteSettings::path_company).
  std::string company;

  // The caller's user (a person, or an API key's user); none for nobody.
  std::optional<std::string> user() const {
    if (caller.user_id.empty()) return std::nullopt;
    return caller.user_id;
  }
  // The person behind a session; none for an API key or nobody.
  std::optional<std::string> person() const {
    if (caller.is_api_key()) return std::nullopt;
    return user();
  }
};

// What a route judges from its body besides the record's own rules.
template <class B>
struct BodyRules {
  // Refuses a body before any guard runs, whatever company it names.
  core::Status (*check_first)(const B&) = nullptr;
  // The demand that follows from what the request asks (a setting's key, a recipient outside
  // the company): one of the route's routes::one_of choices, picked once the company guard has
  // passed, then checked. Its refusal answers as a guard's.
  core::Result<Permission> (*pick)(const Call&, const B&) = nullptr;
  // The same, picked from the body alone and naming a key in the company (a bulk action's kind).
  core::Result<std::string_view> (*pick_key)(const B&) = nullptr;
};
template <class B>
constexpr BodyRules<B> checked_first(core::Status (*check)(const B&)) {
  return {check, nullptr, nullptr};
}
template <class B>
constexpr BodyRules<B> key_by(core::Result<Permission> (*pick)(const Call&, const B&)) {
  return {nullptr, pick, nullptr};
}
template <class B>
constexpr BodyRules<B> key_by(core::Result<std::string_view> (*pick)(const B&)) {
  return {nullptr, nullptr, pick};
}

// A per-caller allowance on the action limiter: the action it is counted under and the refusal
// once it is used up.
struct RateLimit {
  std::string_view action;
  std::string_view refusal;
};

struct RouteSettings {
  // Off only for routes that work on no company's data, or on the company their path names.
  bool company_guard = true;
  std::size_t body_limit = http::kDefaultBodyLimit;
  // The cap of the JSON body record; above 2 MiB only for a route that must carry a file.
  std::size_t json_body_limit = json::kBodyLimit;
  // The body is kept in a file beside the database while it arrives, not in memory (uploads of
  // a whole database).
  bool spool_body = false;
  // The path parameter that names the company the route works on: the caller must be allowed
  // to use it (permissions::require_assigned_company) instead of passing the company guard.
  std::string_view path_company{};
  // Counted once the guards have passed, before the handler runs.
  std::optional<RateLimit> rate_limit{};
  // A route that stores may make the company it names (an audit-file import into a new
  // company, and the look at its file first; the demo seed): the wrapper does not refuse a
  // company that does not exist yet.
  bool company_may_be_new = false;
};

// One row of a route table.
struct RouteRow {
  std::string method, path;
  Permission permission;
  RouteSettings settings;
  // Builds the wrapped handler for the state the router serves.
  std::function<http::Handler(const state::AppState&, Permission, RouteSettings)> bind;
  // The names of the query record and the JSON body record the route reads; empty for none.
  std::string query_record{}, body_record{};
  // Their descriptions, and that of the record the handler answers; none for no record and for
  // a handler that writes its own http::Response.
  ShapeDocFn query_doc{}, body_doc{}, answer_doc{};
  // A handler that answers one of several records (a std::variant that is no tagged union):
  // each of them, in the variant's order; answer_doc is then none.
  std::vector<ShapeDocFn> answer_alternatives{};
};

// The routes that the route tables built on this thread declare, while a listing is alive: one
// row per table row, in the order the tables are built. Paths are the tables' own, before any
// mount. Read by the route reference in the documentation; serving ignores it.
struct ListedRoute {
  std::string method, path;
  Permission permission;
  std::string query_record, body_record;
  ShapeDocFn query_doc{}, body_doc{}, answer_doc{};
  std::optional<RateLimit> rate_limit{};
  std::vector<ShapeDocFn> answer_alternatives{};
};
class RouteListing {
 public:
  RouteListing();
  ~RouteListing();
  RouteListing(const RouteListing&) = delete;
  RouteListing& operator=(const RouteListing&) = delete;
  const std::vector<ListedRoute>& rows() const { return rows_; }

 private:
  friend http::Router table(const state::AppState&, std::initializer_list<RouteRow>);
  std::vector<ListedRoute> rows_;
  RouteListing* outer_;
};

// The answer of a handler that gives one of several records: whichever the variant holds.
template <class... T>
http::Response json_answer(const std::variant<T...>& answer) {
  return std::visit([](const auto& a) { return http::Response::json(200, json::to_text(a)); },
                    answer);
}

namespace detail {

bool is_blank(std::string_view text);

// An empty or blank company_id names no company: a record's optional member that is blank is
// cleared as it is read, so that neither the frame nor a handler ever works on company ''.
template <class R>
void clear_blank_company(R& r) {
  if constexpr (requires { r.company_id; }) {
    using M = std::remove_cvref_t<decltype(r.company_id)>;
    if constexpr (!std::is_same_v<M, std::string>)
      if (r.company_id && is_blank(*r.company_id)) r.company_id.reset();
  }
}

// The requested company of a record: its company_id member, when it has one and it is given
// and not blank.
template <class R>
std::optional<std::string_view> requested_company(const R& r) {
  if constexpr (requires { r.company_id; }) {
    using M = std::remove_cvref_t<decltype(r.company_id)>;
    if constexpr (std::is_same_v<M, std::string>) {
      if (is_blank(r.company_id)) return std::nullopt;
      return std::string_view(r.company_id);
    } else {
      if (r.company_id && !is_blank(*r.company_id)) return std::string_view(*r.company_id);
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
}
template <class R>
constexpr bool has_company = requires(const R& r) { r.company_id; };
// The query string's company_id, for a route whose query record has no such member (or that
// reads no query record); of a repeated name the last counts; a blank one is none.
std::optional<std::string> query_company(const http::Request& request);

// The guards of one route, in order. The company guard fills the call's company and hands it to
// the request for the audit row; for a route that stores (any method but GET) under it, the
// company must exist, before the key is picked from the body or the handler judges the body
// (one check for every such route). The key guard checks the demand (for a Body scope the
// choice picked from the request) and then counts the rate limit.
core::Status company_guard(Call& call, const RouteSettings& settings,
                           std::optional<std::string_view> requested, bool stores);
core::Status key_guard(const Call& call, const Permission& demand, const RouteSettings& settings);
// The route's declared choice that equals the one picked; picking a demand the route does not
// declare is a programming error.
const Permission& declared_choice(const Permission& route, const Permission& picked);
// The choice a body-only picker names: the key in the company.
core::Result<Permission> company_choice(core::Result<std::string_view> key);

// A plain variant of records, each written as itself (a tagged union writes its tag).
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};
template <class T>
constexpr bool is_one_of = is_variant<T>::value && !json::UnionType<T>;

template <class T>
http::Response answer(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, http::Response>)
    return std::forward<T>(value);
  else if constexpr (is_one_of<V>)
    return json_answer(value);
  else
    return http::Response::json(200, json::to_text(value));
}

template <class Q, class B, class H>
http::Handler wrap(const state::AppState& state, Permission permission, RouteSettings settings,
                   H handler, BodyRules<B> rules, bool stores) {
  return [state, permission, settings, handler, rules, stores](http::Request& req) -> http::Response {
    Q query{};
    if constexpr (!std::is_same_v<Q, None>) {
      auto q = read_request_query<Q>(req);
      if (!q) return std::move(q.error());
      query = std::move(*q);
      clear_blank_company(query);
    }
    B body{};
    if constexpr (!std::is_same_v<B, None>) {
      auto b = read_request_body<B>(req, settings.json_body_limit);
      if (!b) return std::move(b.error());
      body = std::move(*b);
      clear_blank_company(body);
      if (rules.check_first)
        if (auto ok = rules.check_first(body); !ok)
          return error_to_response(std::move(ok.error()));
    }
    std::optional<std::string_view> requested;
    if constexpr (has_company<B>) requested = requested_company(body);
    // The query names the company when the body does not, read through the query record when
    // it declares the member, else straight from the query string.
    std::optional<std::string> query_named;
    if (!requested) {
      if constexpr (has_company<Q>) {
        requested = requested_company(query);
      } else if ((query_named = query_company(req))) {
        requested = *query_named;
      }
    }

    // Held for the call: the reference below must outlive the handler.
    const auto kept = permissions::kept_caller(req);
    Call call{state, req, kept ? *kept : permissions::Caller::nobody(), {}};
    if (auto ok = company_guard(call, settings, requested, stores); !ok)
      return error_to_response(std::move(ok.error()));
    const Permission* demand = &permission;
    if (rules.pick || rules.pick_key) {
      auto picked = rules.pick ? rules.pick(std::as_const(call), body)
                               : company_choice(rules.pick_key(body));
      if (!picked) return error_to_response(std::move(picked.error()));
      demand = &declared_choice(permission, *picked);
    }
    if (auto ok = key_guard(call, *demand, settings); !ok)
      return error_to_response(std::move(ok.error()));
    // Every keyed guard refuses an unidentified caller outside single-user mode: a handler that
    // runs for nobody here means a guard let a request through unchecked.
    KORVANTA_ASSERT(permission.scope == Permission::Scope::None || state.single_user ||
                        call.caller.identified(),
                    "a route with a permission key reached its handler without a caller");

    auto result = [&] {
      if constexpr (std::is_same_v<Q, None> && std::is_same_v<B, None>)
        return handler(std::as_const(call));
      else if constexpr (std::is_same_v<B, None>)
        return handler(std::as_const(call), std::as_const(query));
      else
        return handler(std::as_const(call), std::as_const(query), std::as_const(body));
    }();
    if (!result) return error_to_response(std::move(result.error()));
    return answer(std::move(*result));
  };
}

// The name a record goes by in the route listing; empty for None.
template <class T>
std::string record_name() {
  if constexpr (std::is_same_v<T, None>)
    return {};
  else if constexpr (json::RecordType<T> || json::UnionType<T>)
    return std::string(json::schema<T>.name);
  else
    return json::Kind<T>::text();
}

// The description of a record the route reads or answers; none for None and for an answer the
// handler writes itself.
template <class T>
constexpr ShapeDocFn doc_of() {
  if constexpr (std::is_same_v<T, None> || std::is_same_v<T, http::Response> || is_one_of<T>)
    return nullptr;
  else
    return &shape_doc<T>;
}
// The descriptions of the records a handler answers one of; none for any other answer.
template <class T>
std::vector<ShapeDocFn> alternatives_of() {
  if constexpr (is_one_of<T>)
    return []<class... A>(std::type_identity<std::variant<A...>>) {
      return std::vector<ShapeDocFn>{doc_of<A>()...};
    }(std::type_identity<T>{});
  else
    return {};
}

// What the handler's core::Result holds, called as wrap calls it.
template <class Q, class B, class H>
auto handler_result() {
  if constexpr (std::is_same_v<Q, None> && std::is_same_v<B, None>)
    return std::type_identity<std::invoke_result_t<const H&, const Call&>>{};
  else if constexpr (std::is_same_v<B, None>)
    return std::type_identity<std::invoke_result_t<const H&, const Call&, const Q&>>{};
  else
    return std::type_identity<std::invoke_result_t<const H&, const Call&, const Q&, const B&>>{};
}
template <class Q, class B, class H>
using answer_t =
    typename std::remove_cvref_t<typename decltype(handler_result<Q, B, H>())::type>::value_type;

template <class Q, class B, class H>
RouteRow row(std::string_view method, std::string_view path, Permission permission, H handler,
             RouteSettings settings, BodyRules<B> rules = {}) {
  return RouteRow{std::string(method), std::string(path), permission, settings,
                  [handler, rules, stores = method != "GET"](const state::AppState& state,
                                                             Permission p, RouteSettings s) {
                    return wrap<Q, B>(state, p, s, handler, rules, stores);
                  },
                  record_name<Q>(), record_name<B>(), doc_of<Q>(), doc_of<B>(),
                  doc_of<answer_t<Q, B, H>>(), alternatives_of<answer_t<Q, B, H>>()};
}

}  // namespace detail

// A row whose handler writes its own response (an answer streamed while it is sent) names the
// record whose JSON that response carries, so that the reference lists its members.
template <class T>
RouteRow answering(RouteRow row) {
  row.answer_doc = detail::doc_of<T>();
  return row;
}

// Rows: get<Query>, del<Query>, post<Query, Body>, put<Query, Body>; None for a record the
// route does not read.
template <class Q = None, class H>
RouteRow get(std::string_view path, Permission permission, H handler, RouteSettings s = {}) {
  return detail::row<Q, None>("GET", path, permission, std::move(handler), s);
}
template <class Q = None, class H>
RouteRow del(std::string_view path, Permission permission, H handler, RouteSettings s = {}) {
  return detail::row<Q, None>("DELETE", path, permission, std::move(handler), s);
}
template <class Q = None, class B = None, class H>
RouteRow post(std::string_view path, Permission permission, H handler, RouteSettings s = {}) {
  return detail::row<Q, B>("POST", path, permission, std::move(handler), s);
}
template <class Q = None, class B = None, class H>
RouteRow post(std::string_view path, Permission permission, BodyRules<B> rules, H handler,
              RouteSettings s = {}) {
  return detail::row<Q, B>("POST", path, permission, std::move(handler), s, rules);
}
template <class Q = None, class B = None, class H>
RouteRow put(std::string_view path, Permission permission, H handler, RouteSettings s = {}) {
  return detail::row<Q, B>("PUT", path, permission, std::move(handler), s);
}

// The router of one table: each row's handler wrapped, its key listed on the route.
http::Router table(const state::AppState& state, std::initializer_list<RouteRow> rows);

}  // namespace korvanta::routes
