/*
 * Serves the pack list, a single pack and the applying of a pack to a company. Every handler loads
 * the packs anew from the embedded set and the directory beside the database, so they share no
 * state of their own. An unknown pack id ends in a not-found error for "coa-template". The table
 * at the end ties handlers to paths, keys and the company guard.
 */
#include "coa_templates/routes.h"

#include <set>

#include "coa_templates/apply.h"
#include "coa_templates/loader.h"
#include "coa_templates/query_records.h"
#include "coa_templates/records.h"
#include "core/text.h"
#include "routes/route.h"

namespace korvanta::coa_templates {

namespace {

// The packs are the same for every company: reading them needs no company.
const routes::RouteSettings kNoCompany{.company_guard = false};

// Without a country every pack is listed. The comparison ignores ASCII case, so "nl" finds packs
// marked "NL"; a country without packs gives an empty list, not an error.
core::Result<TemplateList> list_templates(const routes::Call&, const CountryQuery& query) {
  TemplateList list;
  for (const auto& pack : load_templates(templates_dir()))
    if (!query.country || core::iequals_ascii(pack.country, *query.country))
      list.items.push_back(template_summary(pack));
  return list;
}

// Shared by the "/:id" route and the GET of "/apply".
core::Result<Template> show(const std::string& id) {
  auto pack = find_template(templates_dir(), id);
  if (!pack) return core::fail(core::DomainError::not_found("coa-template", id));
  return std::move(*pack);
}

core::Result<Template> get_template(const routes::Call& call) {
  return show(std::string(call.request.param("id").value_or("")));
}

// The router tries the static path of the apply before "/:id" and would answer its GET with
// 405: a GET of it shows the pack "apply", as any other id would.
core::Result<Template> get_apply_path(const routes::Call&) { return show("apply"); }

core::Result<ApplyAnswer> apply(const routes::Call& call, const routes::None&,
                                const ApplyBody& body) {
  auto pack = find_template(templates_dir(), body.template_id);
  if (!pack) return core::fail(core::DomainError::not_found("coa-template", body.template_id));
  // A missing list stays nullopt, while a given but empty list becomes an empty set; the two must
  // not be merged. Repeated ids collapse into one.
  std::optional<std::set<std::string>> selected;
  if (body.selected_account_ids)
    selected.emplace(body.selected_account_ids->begin(), body.selected_account_ids->end());
  KORVANTA_TRY(result, apply_template(call.state.pool, call.company, *pack, selected));
  return ApplyAnswer{"applied", pack->id, std::move(result)};
}

}  // namespace

// The three reads switch the company guard off; the POST must not, as its handler uses
// call.company.
http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get<CountryQuery>("/", routes::no_key("the built-in and local packs are public to "
                                                    "every signed-in caller"),
                                list_templates, kNoCompany),
      routes::get("/:id", routes::no_key("as the list"), get_template, kNoCompany),
      routes::get("/apply", routes::no_key("as the list; GET /:id for the id \"apply\""),
                  get_apply_path, kNoCompany),
      routes::post<routes::None, ApplyBody>("/apply", routes::key("ledger.manage"), apply),
  });
}

}  // namespace korvanta::coa_templates
