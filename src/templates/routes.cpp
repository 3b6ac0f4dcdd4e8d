/*
 * Connects the booking-template URLs to the service and the recurring runs. The table at the end
 * names a permission and a handler for each route; a handler takes the company and user from the
 * call, passes them on with the query or body, and returns the result or error it gets back. Most
 * handlers use the company already settled in call.company, while the two suggestion routes switch
 * that guard off and must settle it through map_company before they read anything.
 */
#include "templates/routes.h"

#include "queries/query_records.h"
#include "routes/company_access.h"
#include "routes/route.h"
#include "templates/recurring.h"
#include "templates/service.h"

namespace korvanta::templates {

namespace {

using routes::Call;


// An absent parameter reads as empty, which find_for_match takes as a rule to skip.
std::string param(const json::QueryParamMap& query, const std::string& name) {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// The suggestions read their query as a plain map (a repeated name counts with its last value),
// so the company is settled here from that map.
core::Result<std::string> map_company(const Call& call, const json::QueryParamMap& query) {
  auto it = query.find("company_id");
  // Stays unset when the query has no company_id, which differs from one given with an empty
  // value. The view points into `query`, which outlives the call.
  std::optional<std::string_view> requested;
  if (it != query.end()) requested = it->second;
  return routes::require_company_access(call.caller, requested);
}

core::Result<TemplateList> list(const Call& call, const queries::CompanyQuery&) {
  return list_templates(call.state.pool, call.company);
}

core::Result<TemplateDetail> get(const Call& call, const queries::IdCompanyQuery& q) {
  // A missing id is looked up as the empty id, so it normally ends as NotFound rather than as a
  // separate error.
  return get_template(call.state.pool, call.company, q.id.value_or(""));
}

core::Result<SavedAnswer> save(const Call& call, const routes::None&, const BookingTemplate& b) {
  // The template is stored under call.company; the company_id inside the body is not read here.
  return save_template(call.state.pool, call.company, b);
}

core::Result<StatusAnswer> remove(const Call& call, const queries::IdCompanyQuery& q) {
  return delete_template(call.state.pool, call.company, q.id.value_or(""));
}

core::Result<SuggestionList> for_relation(const Call& call) {
  const auto query = routes::read_request_query_map(call.request);
  KORVANTA_TRY(company, map_company(call, query));
  return find_for_relation(call.state.pool, company, param(query, "relation_id"));
}

core::Result<MatchAnswer> for_match(const Call& call) {
  const auto query = routes::read_request_query_map(call.request);
  // Returns the refusal at once, so no template is looked up for a company the caller may not use.
  KORVANTA_TRY(company, map_company(call, query));
  return find_for_match(call.state.pool, company, param(query, "iban"), param(query, "name"));
}

core::Result<RunAnswer> run_recurring(const Call& call, const routes::None&, const RunBody&) {
  // Kept in a local because the run receives a view of its text.
  const auto who = call.user();
  KORVANTA_TRY(items, run_recurring_for_company(call.state.pool, call.company,
                                                who ? std::optional<std::string_view>(*who)
                                                    : std::nullopt));
  // Braced initialisers are evaluated left to right, so the size is read before items is moved
  // from.
  RunAnswer answer{"ok", static_cast<std::int64_t>(items.size()), std::move(items)};
  return answer;
}

core::Result<RunOneAnswer> book_one(const Call& call, const routes::None&, const RunOneBody& b) {
  const auto who = call.user();
  KORVANTA_TRY(id, run_one(call.state.pool, call.company, b.id,
                           who ? std::optional<std::string_view>(*who) : std::nullopt));
  return RunOneAnswer{"created", id};
}

constexpr auto kMember = routes::no_key("every user of the company reads its templates");
// The recurring run books what a saved template says: keeping templates is booking.
constexpr auto kKeeping = routes::key("booking.create");
// Settled from the plain query map in the handler instead of a query record.
constexpr routes::RouteSettings kMapQuery{.company_guard = false};

}  // namespace

// Reading asks for no key, while saving, deleting and both ways of booking ask for booking.create.
http::Router routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<queries::CompanyQuery>("/", kMember, list),
                 routes::post<routes::None, BookingTemplate>("/", kKeeping, save),
                 routes::get<queries::IdCompanyQuery>("/get", kMember, get),
                 routes::get("/for-relation", kMember, for_relation, kMapQuery),
                 routes::get("/for-match", kMember, for_match, kMapQuery),
                 routes::del<queries::IdCompanyQuery>("/delete", kKeeping, remove),
                 routes::post<routes::None, RunBody>("/run-recurring",
                                                     routes::key("booking.create"), run_recurring),
                 routes::post<routes::None, RunOneBody>("/run-one", routes::key("booking.create"),
                                                        book_one),
             });
}

}  // namespace korvanta::templates
