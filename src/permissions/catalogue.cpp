#include "permissions/catalogue.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/uuid.h"

namespace korvanta::permissions {

namespace {

constexpr std::array<std::string_view, 2> kReadonly{"report.view", "report.export"};
constexpr std::array<std::string_view, 6> kApi{"booking.create", "booking.update",
                                               "report.view",    "report.export",
                                               "relations.manage", "integration.confirm"};
constexpr std::array<std::string_view, 5> kKlant{"client.view", "client.upload",
                                                 "client.tag_private", "report.view",
                                                 "report.export"};

// "grp_" and the 32 hex digits of a random UUID, without hyphens.
std::string new_group_id() {
  std::string uuid = core::new_uuid_v4();
  std::erase(uuid, '-');
  return "grp_" + uuid;
}

}  // namespace

bool is_bookkeeper_permission(std::string_view key) {
  return key != "admin.users" && key != "admin.groups" && key != "admin.companies" &&
         key != "admin.api_keys" && key != "admin.settings" && key != "booking.delete";
}

bool is_known_permission(std::string_view key) { return in_catalogue(key); }

std::vector<std::string_view> default_group_permissions(std::string_view group_name) {
  std::vector<std::string_view> keys;
  if (group_name == "Admin") {
    for (const auto& p : ALL_PERMISSIONS) keys.push_back(p.key);
  } else if (group_name == "Boekhouder") {
    for (const auto& p : ALL_PERMISSIONS)
      if (is_bookkeeper_permission(p.key)) keys.push_back(p.key);
  } else if (group_name == "Readonly") {
    keys.assign(kReadonly.begin(), kReadonly.end());
  } else if (group_name == "Api") {
    keys.assign(kApi.begin(), kApi.end());
  } else if (group_name == "Klant") {
    keys.assign(kKlant.begin(), kKlant.end());
  }
  return keys;
}

std::string_view system_group_description(std::string_view group_name) {
  if (group_name == "Admin") return "Volledig systeembeheer en alle boekhoud-acties.";
  if (group_name == "Boekhouder") return "Boekingen, rapportages en stamdata — geen user-beheer.";
  if (group_name == "Readonly") return "Alleen lezen: rapportages bekijken en exporteren.";
  if (group_name == "Api") return "Machine-to-machine integraties (webshops, payment-providers).";
  if (group_name == "Klant")
    return "End-klant van een accountantskantoor — read-only eigen administratie, documenten "
           "uploaden, privé-tag.";
  return "";
}

db::DbResult<void> ensure_system_groups(db::Executor& ex, std::string_view company_id) {
  for (std::string_view name : SYSTEM_GROUPS) {
    auto found = ex.fetch_optional("SELECT id FROM groups WHERE company_id = ?1 AND name = ?2",
                                   {company_id, name});
    if (!found) return std::unexpected(found.error());
    std::string group_id;
    std::set<std::string, std::less<>> held;
    if (*found) {
      auto id = (*found)->text(0);
      if (!id) return std::unexpected(id.error());
      group_id = std::move(*id);
      auto keys = ex.fetch_all(
          "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
          {company_id, group_id});
      if (!keys) return std::unexpected(keys.error());
      for (const auto& row : *keys) {
        auto key = row.text(0);
        if (!key) return std::unexpected(key.error());
        held.insert(std::move(*key));
      }
    } else {
      group_id = new_group_id();
      auto ins = ex.execute(
          "INSERT INTO groups (id, company_id, name, description, is_system) "
          "VALUES (?1, ?2, ?3, ?4, 1)",
          {group_id, company_id, name, system_group_description(name)});
      if (!ins) return std::unexpected(ins.error());
    }
    // Only the keys that differ from the defaults are written: a restart over many companies
    // whose groups are as seeded writes nothing.
    const auto defaults = default_group_permissions(name);
    for (const auto& key : held) {
      if (std::find(defaults.begin(), defaults.end(), key) != defaults.end()) continue;
      auto del = ex.execute(
          "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2 AND "
          "permission_key = ?3",
          {company_id, group_id, key});
      if (!del) return std::unexpected(del.error());
    }
    for (std::string_view key : defaults) {
      if (held.contains(key)) continue;
      auto ins = ex.execute(
          "INSERT INTO group_permissions (company_id, group_id, permission_key) "
          "VALUES (?1, ?2, ?3)",
          {company_id, group_id, key});
      if (!ins) return std::unexpected(ins.error());
    }
  }
  return {};
}

db::DbResult<void> ensure_system_groups(const db::Pool& pool, std::string_view company_id) {
  db::Pool shared = pool;
  auto tx = db::write_scope(shared);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = ensure_system_groups(**tx, company_id); !r) return r;
  return tx->commit();
}

db::DbResult<void> seed_permissions_and_groups(db::Executor& ex) {
  auto tx = db::write_scope(ex);
  if (!tx) return std::unexpected(tx.error());
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> stored;
  if (auto rows = (*tx)->fetch_all("SELECT key, namespace, description FROM permissions")) {
    for (const auto& row : *rows) {
      auto k = row.text(0), n = row.text(1), d = row.text(2);
      if (k && n && d) stored[std::move(*k)] = {std::move(*n), std::move(*d)};
    }
  }
  for (const auto& p : ALL_PERMISSIONS) {
    auto it = stored.find(p.key);
    if (it != stored.end() && it->second.first == p.name_space &&
        it->second.second == p.description)
      continue;
    auto r = (*tx)->execute(
        "INSERT OR REPLACE INTO permissions (key, namespace, description) VALUES (?1, ?2, ?3)",
        {p.key, p.name_space, p.description});
    if (!r) return std::unexpected(r.error());
  }
  // A failed read of the companies counts as no companies: the catalogue is written either way.
  std::vector<std::string> companies;
  if (auto rows = (*tx)->fetch_all("SELECT id FROM companies")) {
    for (const auto& row : *rows)
      if (auto id = row.text(0)) companies.push_back(std::move(*id));
  }
  for (const auto& company : companies) {
    if (auto r = ensure_system_groups(**tx, company); !r) return r;
  }
  return tx->commit();
}

db::DbResult<void> seed_permissions_and_groups(const db::Pool& pool) {
  db::Pool shared = pool;
  return seed_permissions_and_groups(static_cast<db::Executor&>(shared));
}

}  // namespace korvanta::permissions
