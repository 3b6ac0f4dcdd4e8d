#include "account_rules/routes.h"

#include <charconv>
#include <fmt/format.h>
#include <set>

#include "account_rules/query_records.h"
#include "account_rules/service.h"
#include "permissions/guards.h"
#include "queries/query_records.h"
#include "routes/company_access.h"
#include "routes/route.h"

namespace korvanta::account_rules {

namespace {

using routes::Call;
using routes::None;

// The path's rule id as a signed 64-bit number; otherwise the frame's 400 answer.
std::expected<std::int64_t, http::Response> path_id(const Call& call) {
  const std::string_view text = call.request.param("id").value_or("");
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(http::Response::text(
        400, fmt::format("Invalid URL: Cannot parse `{}` to a `i64`", text)));
  return id;
}

// Global rules shape the annual report of every company: writing one is the installation's
// administration, beyond the company right that the routes ask for their own company.
core::Status require_global_right(const Call& call) {
  return permissions::require_installation_permission(call.state.pool, call.caller,
                                                      "admin.settings");
}

core::Status require_ledger_manage(const Call& call, std::string_view company) {
  return permissions::require_permission(call.state, call.caller, company, "ledger.manage");
}

std::string query_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

http::Response ok() { return http::Response::json(200, json::to_text(RuleUpdated{})); }

core::Result<SuggestionList> list_suggestions(const Call& call, const ScopeQuery& q) {
  KORVANTA_TRY(items, storage::list_suggestions(call.state.pool, list_scope(q.scope),
                                                query_company(q.company_id)));
  return SuggestionList{std::move(items)};
}

core::Result<ExclusionList> list_exclusions(const Call& call, const ScopeQuery& q) {
  KORVANTA_TRY(items, storage::list_exclusions(call.state.pool, list_scope(q.scope),
                                               query_company(q.company_id)));
  return ExclusionList{std::move(items)};
}

http::Response created(std::int64_t id) {
  return http::Response::json(201, json::to_text(CreatedRule{id}));
}

// A company's own rules are kept with the company's key; a global rule is the installation's
// administration besides.
constexpr routes::Permission kManage = routes::key("ledger.manage");
constexpr routes::Permission kManageAndGlobal[] = {kManage,
                                                   routes::installation_key("admin.settings")};
constexpr routes::Permission kRuleWriteKeys[] = {kManage, routes::all_of(kManageAndGlobal)};

template <class Rule>
core::Result<routes::Permission> rule_write_key(const Call&, const Rule& body) {
  return body.scope == "global" ? kRuleWriteKeys[1] : kRuleWriteKeys[0];
}

// A company rule belongs to the company the request works on: the body's company_id when it is
// given (and not blank), else the query's, as on every route.
template <class Rule>
Rule in_company(const Call& call, Rule rule) {
  if (rule.scope == "company" && !rule.company_id) rule.company_id = call.company;
  return rule;
}

core::Result<http::Response> create_suggestion_route(const Call& call, const None&,
                                               const SuggestionRuleDto& given) {
  const SuggestionRuleDto body = in_company(call, given);
  KORVANTA_CHECK(validate_scope(body.scope, body.company_id));
  KORVANTA_TRY(id, account_rules::create_suggestion(call.state.pool, body));
  return created(id);
}

core::Result<http::Response> create_exclusion_route(const Call& call, const None&,
                                              const ExclusionRuleDto& given) {
  const ExclusionRuleDto body = in_company(call, given);
  KORVANTA_CHECK(validate_scope(body.scope, body.company_id));
  KORVANTA_TRY(id, account_rules::create_exclusion(call.state.pool, body));
  return created(id);
}

// The guards of an update beyond the route's own (the body's company): the scope, the right in
// the company through which the stored rule is found, and the installation right when a global
// rule is written or reached.
core::Status update_guards(const Call& call, const AllowGlobalQuery& q, std::string_view scope,
                           const std::optional<std::string>& company_id) {
  KORVANTA_CHECK(validate_scope(scope, company_id));
  KORVANTA_CHECK(require_ledger_manage(call, query_company(q.company_id)));
  if (scope == "global" || q.allow_global.value_or(false))
    KORVANTA_CHECK(require_global_right(call));
  return {};
}

core::Result<http::Response> update_suggestion_route(const Call& call, const AllowGlobalQuery& q,
                                               const SuggestionRuleDto& given) {
  const SuggestionRuleDto body = in_company(call, given);
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_CHECK(update_guards(call, q, body.scope, body.company_id));
  KORVANTA_CHECK(account_rules::update_suggestion(
      call.state.pool, *id, body, query_company(q.company_id), q.allow_global.value_or(false)));
  return ok();
}

core::Result<http::Response> update_exclusion_route(const Call& call, const AllowGlobalQuery& q,
                                              const ExclusionRuleDto& given) {
  const ExclusionRuleDto body = in_company(call, given);
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  KORVANTA_CHECK(update_guards(call, q, body.scope, body.company_id));
  KORVANTA_CHECK(account_rules::update_exclusion(
      call.state.pool, *id, body, query_company(q.company_id), q.allow_global.value_or(false)));
  return ok();
}

core::Result<http::Response> delete_from(const Call& call, const AllowGlobalQuery& q,
                                         const storage::RuleTable& table) {
  auto id = path_id(call);
  if (!id) return std::move(id.error());
  const bool allow_global = q.allow_global.value_or(false);
  if (allow_global) KORVANTA_CHECK(require_global_right(call));
  KORVANTA_CHECK(account_rules::delete_rule(call.state.pool, table, *id,
                                            query_company(q.company_id), allow_global));
  return http::Response::json(200, json::to_text(RuleDeleted{}));
}

core::Result<Promoted> promote(const Call& call, const None&, const PromoteBody& body) {
  KORVANTA_TRY(company, routes::require_company_access(call.caller, call.company));
  return promote_to_global(call.state.pool, body.kind, body.rule_ids, company);
}

core::Result<Copied> copy(const Call& call, const None&, const CopyBody& body) {
  KORVANTA_TRY(target, routes::require_company_access(call.caller, body.target_company_id));
  KORVANTA_CHECK(require_ledger_manage(call, target));
  // The rules are stored for the target: one that does not exist is refused before anything else.
  KORVANTA_CHECK(routes::require_existing_company(call.state.pool, target));
  KORVANTA_TRY(source, routes::require_company_access(call.caller, body.source_company_id));
  CopyBody resolved = body;
  resolved.source_company_id = std::move(source);
  resolved.target_company_id = std::move(target);
  return copy_from_company(call.state.pool, resolved);
}

core::Result<RulesDocument> export_document(const Call& call, const RuleListQuery& q) {
  return export_rules(call.state.pool, query_company(q.company_id), q.include_global, q.kind);
}

// The companies an import writes company rules for: the request's company (the body's, else
// the query's), else each company a company rule names, and default for a rule that names none
// (or is not a company rule).
std::vector<std::string> companies_named(const ImportBody& body) {
  if (body.company_id) return {*body.company_id};
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& scope, const std::optional<std::string>& company) {
    const std::string c = scope == "company" ? rule_company(company) : "default";
    if (seen.insert(c).second) out.push_back(c);
  };
  for (const auto& s : body.data.suggestions) add(s.scope, s.company_id);
  for (const auto& e : body.data.exclusions) add(e.scope, e.company_id);
  return out;
}

core::Result<Imported> import_document(const Call& call, const None&, const ImportBody& given) {
  ImportBody body = given;
  if (!body.company_id) body.company_id = routes::detail::query_company(call.request);
  for (const auto& named : companies_named(body)) {
    KORVANTA_TRY(company, routes::require_company_access(call.caller, named));
    KORVANTA_CHECK(require_ledger_manage(call, company));
    KORVANTA_CHECK(routes::require_existing_company(call.state.pool, company));
  }
  return import_rules(call.state.pool, body, [&call] { return require_global_right(call); });
}

core::Result<Restored> restore(const Call& call, const queries::CompanyQuery&) {
  return restore_defaults(call.state.pool);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto manage = kManage;
  const auto reads = routes::no_key("every member of the company reads the rules it uses");
  // These name their companies in the body under other members, or several of them: the
  // handler guards each company it works on.
  const routes::RouteSettings own_guards{.company_guard = false};
  const routes::RouteSettings export_limit{
      .rate_limit = routes::RateLimit{"rules_export", "error.export.rate_limited"}};

  auto delete_suggestion = [](const Call& call, const AllowGlobalQuery& q) {
    return delete_from(call, q, storage::kSuggestionTable);
  };
  auto delete_exclusion = [](const Call& call, const AllowGlobalQuery& q) {
    return delete_from(call, q, storage::kExclusionTable);
  };

  return routes::table(
      state,
      {
          routes::get<ScopeQuery>("/suggestions", reads, list_suggestions),
          routes::post<None, SuggestionRuleDto>("/suggestions", routes::one_of(kRuleWriteKeys),
                                                routes::key_by(rule_write_key<SuggestionRuleDto>),
                                                create_suggestion_route),
          routes::put<AllowGlobalQuery, SuggestionRuleDto>("/suggestions/:id", manage,
                                                           update_suggestion_route),
          routes::del<AllowGlobalQuery>("/suggestions/:id", manage, delete_suggestion),
          routes::get<ScopeQuery>("/exclusions", reads, list_exclusions),
          routes::post<None, ExclusionRuleDto>("/exclusions", routes::one_of(kRuleWriteKeys),
                                               routes::key_by(rule_write_key<ExclusionRuleDto>),
                                               create_exclusion_route),
          routes::put<AllowGlobalQuery, ExclusionRuleDto>("/exclusions/:id", manage,
                                                          update_exclusion_route),
          routes::del<AllowGlobalQuery>("/exclusions/:id", manage, delete_exclusion),
          routes::post<None, PromoteBody>("/promote-to-global",
                                          routes::installation_key("admin.settings"), promote,
                                          own_guards),
          routes::post<None, CopyBody>(
              "/copy-from-company",
              routes::no_key("guarded in the handler: the target and the source company"), copy,
              own_guards),
          routes::get<RuleListQuery>("/export", reads, export_document, export_limit),
          routes::post<None, ImportBody>(
              "/import", routes::no_key("guarded in the handler: every company the body names"),
              import_document, own_guards),
          // The defaults are the global rules every company's annual report follows.
          routes::post<queries::CompanyQuery>("/restore-defaults",
                                              routes::all_of(kManageAndGlobal), restore),
      });
}

}  // namespace korvanta::account_rules
