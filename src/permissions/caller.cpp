#include "permissions/caller.h"

#include <algorithm>

#include "permissions/session.h"

namespace korvanta::permissions {

db::DbResult<GroupFacts> load_group_facts(const db::Pool& pool, std::string_view user_id) {
  // One read serves both the read-only test (names in any company) and the administrator test
  // (the system Admin group of a company).
  auto rows = pool.fetch_all(
      "SELECT DISTINCT g.name, g.company_id, g.is_system FROM user_groups ug JOIN groups g ON "
      "g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1",
      {user_id});
  if (!rows) return std::unexpected(rows.error());
  GroupFacts facts;
  for (const auto& r : *rows) {
    auto name = r.text(0);
    auto company = r.text(1);
    auto system = r.i64(2);
    if (!name) return std::unexpected(name.error());
    if (!company) return std::unexpected(company.error());
    if (!system) return std::unexpected(system.error());
    if (*name == "Admin" && *system == 1) facts.admin_of.insert(*company);
    facts.names.insert(std::move(*name));
  }
  return facts;
}

bool is_read_only(const GroupFacts& groups) {
  for (std::string_view writer : {"Admin", "Boekhouder", "Api"})
    if (groups.names.contains(writer)) return false;
  return groups.names.contains(std::string_view("Readonly"));
}

std::string_view Caller::rights_company(std::string_view company) const {
  for (const auto& [scenario, parent] : scenario_parents)
    if (scenario == company) return parent;
  return company;
}

namespace {
std::vector<std::pair<std::string, std::string>> load_scenario_parents(const db::Pool& pool) {
  std::vector<std::pair<std::string, std::string>> out;
  auto rows = pool.fetch_all(
      "SELECT id, parent_company_id FROM companies WHERE is_scenario = 1 AND parent_company_id "
      "IS NOT NULL");
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto id = r.text(0);
    auto parent = r.text(1);
    if (id && parent) out.emplace_back(std::move(*id), std::move(*parent));
  }
  return out;
}
}  // namespace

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

db::DbResult<std::optional<Caller>> session_caller(const db::Pool& pool,
                                                   std::string_view session_id) {
  auto user = valid_session_user(pool, session_id);
  if (!user) return std::unexpected(user.error());
  if (!*user) return std::optional<Caller>();
  Caller c = person_caller(pool, std::move(**user));
  c.session_id = std::string(session_id);
  return std::optional<Caller>(std::move(c));
}

Caller person_caller(const db::Pool& pool, std::string user_id) {
  Caller c;
  c.kind = Caller::Kind::Session;
  c.user_id = std::move(user_id);
  c.groups = load_group_facts(pool, c.user_id);
  c.scenario_parents = load_scenario_parents(pool);
  if (!c.admin_for("default")) {
    auto rows = pool.fetch_all("SELECT company_id FROM user_companies WHERE user_id = ?1",
                               {c.user_id});
    if (!rows) {
      c.companies = std::unexpected(rows.error());
    } else {
      std::vector<std::string> ids;
      for (const auto& r : *rows) {
        auto id = r.text(0);
        if (!id) {
          c.companies = std::unexpected(id.error());
          break;
        }
        ids.push_back(std::move(*id));
      }
      if (c.companies) c.companies = std::move(ids);
    }
  }
  return c;
}

Caller api_key_caller(const db::Pool& pool, std::string key_id, std::string key_company,
                      std::string user_id) {
  Caller c;
  c.kind = Caller::Kind::ApiKey;
  c.key_id = std::move(key_id);
  c.key_company = std::move(key_company);
  c.user_id = std::move(user_id);
  c.groups = load_group_facts(pool, c.user_id);
  c.scenario_parents = load_scenario_parents(pool);
  return c;
}

db::DbResult<bool> may_use_company(const Caller& caller, std::string_view company_in) {
  if (!caller.identified()) return false;
  const auto company = caller.rights_company(company_in);
  if (caller.is_api_key()) return company == caller.key_company;
  if (caller.admin_for(company)) return true;
  if (!caller.companies) return std::unexpected(caller.companies.error());
  const auto& assigned = *caller.companies;
  if (assigned.empty()) return company == "default";
  return std::find(assigned.begin(), assigned.end(), company) != assigned.end();
}

std::shared_ptr<const Caller> kept_caller(const http::Request& req) {
  return std::dynamic_pointer_cast<const Caller>(req.caller());
}

}  // namespace korvanta::permissions
