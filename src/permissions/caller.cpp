/*
 * Turns a session, a user or an API key into one Caller and decides from it alone which companies
 * that caller may use. The three factories read through the store and pass the facts to
 * take_facts; the rules after them map a scenario to its parent first and then look at the key,
 * the Admin groups or the assignments, without touching the database again.
 */
#include "permissions/caller.h"

#include <algorithm>

#include "permissions/session.h"

namespace korvanta::permissions {

bool is_read_only(const GroupFacts& groups) {
  // A writer group outweighs Readonly: Readonly with Boekhouder gives false, and so does a user in
  // no group.
  for (std::string_view writer : {"Admin", "Boekhouder", "Api"})
    if (groups.names.contains(writer)) return false;
  return groups.names.contains(std::string_view("Readonly"));
}

std::string_view Caller::rights_company(std::string_view company) const {
  // One step only: a parent that is itself a scenario is returned as it is. The view points into
  // scenario_parents or at the argument and must not outlive them.
  for (const auto& [scenario, parent] : scenario_parents)
    if (scenario == company) return parent;
  return company;
}

bool Caller::admin_for(std::string_view company_in) const {
  if (!groups) return false;
  const auto company = rights_company(company_in);
  return groups->admin_of.contains(std::string_view("default")) ||
         groups->admin_of.contains(company);
}

const Caller& Caller::nobody() {
  static const Caller anonymous = [] {
    Caller c;
    c.kind = Kind::Anonymous;
    return c;
  }();
  return anonymous;
}

std::string Caller::subject() const {
  return is_api_key() ? "api:" + key_id : "sess:" + user_id;
}

namespace {

// A failed read is kept as the error of both the groups and the assignments: it makes no
// administrator, and every guard that needs either refuses on it.
void take_facts(Caller& c, core::Result<CallerFacts> facts) {
  if (!facts) {
    // Copied here and moved on the next line; the other way round, groups would keep an emptied
    // error.
    c.groups = std::unexpected(facts.error());
    c.companies = std::unexpected(std::move(facts.error()));
    return;
  }
  c.groups = std::move(facts->groups);
  c.companies = std::move(facts->companies);
  c.scenario_parents = std::move(facts->scenario_parents);
}

}  // namespace

core::Result<std::optional<Caller>> session_caller(db::Executor& ex,
                                                   std::string_view session_id) {
  KORVANTA_TRY(found, store::read_session_caller(ex, session_id));
  if (!found) return std::optional<Caller>();
  const SessionFacts& s = found->session;
  // An expired, unverified or inactive session gives the same empty answer as an unknown id; only
  // a failed read is an error.
  if (!session_is_valid(s.expires_at, s.verified, s.active, core::now()))
    return std::optional<Caller>();
  Caller c;
  c.kind = Caller::Kind::Session;
  // Copied, because s refers to found->session, which is moved into the Caller below.
  c.user_id = s.user_id;
  c.session_id = std::string(session_id);
  take_facts(c, std::move(found->facts));
  c.session = std::move(found->session);
  return std::optional<Caller>(std::move(c));
}

Caller person_caller(db::Executor& ex, std::string user_id) {
  Caller c;
  c.kind = Caller::Kind::Session;
  c.user_id = std::move(user_id);
  take_facts(c, store::read_user_caller(ex, c.user_id));
  return c;
}

Caller api_key_caller(db::Executor& ex, std::string key_id, std::string key_company,
                      std::string user_id) {
  Caller c;
  c.kind = Caller::Kind::ApiKey;
  c.key_id = std::move(key_id);
  c.key_company = std::move(key_company);
  c.user_id = std::move(user_id);
  take_facts(c, store::read_user_caller(ex, c.user_id));
  return c;
}

namespace {

// The rule for a person, by the user's groups and assignments; `company` is already the one
// whose rights decide.
core::Result<bool> person_may_use(const Caller& caller, std::string_view company) {
  if (caller.admin_for(company)) return true;
  if (!caller.companies) return std::unexpected(caller.companies.error());
  const auto& assigned = *caller.companies;
  // Company default is open only while the list is empty: a user assigned to acme alone is refused
  // default.
  if (assigned.empty()) return company == "default";
  return std::find(assigned.begin(), assigned.end(), company) != assigned.end();
}

}  // namespace

core::Result<bool> may_use_company(const Caller& caller, std::string_view company_in) {
  if (!caller.identified()) return false;
  const auto company = caller.rights_company(company_in);
  // The key's company is compared with the parent, so a key for acme also reaches a scenario
  // copied from acme. The user's own groups and assignments widen nothing here.
  if (caller.is_api_key()) return company == caller.key_company;
  return person_may_use(caller, company);
}

core::Result<bool> key_holder_may_use_key_company(const Caller& caller) {
  if (!caller.is_api_key()) return false;
  return person_may_use(caller, caller.rights_company(caller.key_company));
}

std::shared_ptr<const Caller> kept_caller(const http::Request& req) {
  // Null also when the request keeps some other kind of CallerInfo.
  return std::dynamic_pointer_cast<const Caller>(req.caller());
}

}  // namespace korvanta::permissions
