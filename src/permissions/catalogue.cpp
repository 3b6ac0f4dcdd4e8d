/*
 * Works out which keys each system group should hold and brings the database in line with that.
 * Both entry points open a write scope, leave the group work to ensure_groups and commit as their
 * last step, so an error on the way returns before the commit. seed_permissions_and_groups first
 * compares the stored permissions with the catalogue and then walks the companies. Stored rows are
 * read before anything is written, so that only differences are written.
 */
#include "permissions/catalogue.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/uuid.h"
#include "db/fetch.h"
#include "permissions/catalogue_repository.h"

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
  // Dropping the 4 hyphens leaves 32 of the 36 characters; with the prefix the id is 36 long
  // again.
  std::erase(uuid, '-');
  return "grp_" + uuid;
}

}  // namespace

// Works by exclusion: a key added to the catalogue goes to Boekhouder unless it is named here, and
// a key outside the catalogue gives true as well. With 6 of the 27 keys excluded, 21 remain.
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

namespace {

core::Status ensure_groups(db::Executor& ex, std::string_view company_id) {
  for (std::string_view name : SYSTEM_GROUPS) {
    // The lookup goes by name within the company, so a renamed system group is not found and a new
    // one is created beside it.
    KORVANTA_TRY(found, storage::find_group(ex, company_id, name));
    std::string group_id;
    std::set<std::string, std::less<>> held;
    if (found) {
      group_id = std::move(found->id);
      KORVANTA_TRY(keys, storage::group_keys(ex, company_id, group_id));
      for (auto& k : keys) held.insert(std::move(k.permission_key));
    } else {
      // For a new group held stays empty, so the last loop adds all its defaults.
      group_id = new_group_id();
      KORVANTA_CHECK(storage::insert_system_group(ex, group_id, company_id, name,
                                                  system_group_description(name)));
    }
    // Only the keys that differ from the defaults are written: a restart over many companies
    // whose groups are as seeded writes nothing.
    const auto defaults = default_group_permissions(name);
    // Example: a Readonly group holding report.view and booking.create loses booking.create here
    // and gains report.export in the next loop.
    for (const auto& key : held) {
      if (std::find(defaults.begin(), defaults.end(), key) != defaults.end()) continue;
      KORVANTA_CHECK(storage::remove_group_key(ex, company_id, group_id, key));
    }
    for (std::string_view key : defaults) {
      if (held.contains(key)) continue;
      KORVANTA_CHECK(storage::add_group_key(ex, company_id, group_id, key));
    }
  }
  return {};
}

}  // namespace

core::Status ensure_system_groups(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(ensure_groups(*tx, company_id));
  return db::storage_result(tx.commit());
}

core::Status seed_permissions_and_groups(db::Executor& ex) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> stored;
  // When this read fails, stored stays empty and all 27 rows are written again, which
  // put_permission allows because it replaces existing rows.
  if (auto rows = storage::stored_permissions(*tx)) {
    for (auto& row : *rows)
      stored[std::move(row.key)] = {std::move(row.name_space), std::move(row.description)};
  }
  for (const auto& p : ALL_PERMISSIONS) {
    auto it = stored.find(p.key);
    if (it != stored.end() && it->second.first == p.name_space &&
        it->second.second == p.description)
      continue;
    KORVANTA_CHECK(storage::put_permission(*tx, p.key, p.name_space, p.description));
  }
  // A failed read of the companies counts as no companies: the catalogue is written either way.
  std::vector<storage::CompanyId> companies;
  if (auto rows = storage::company_ids(*tx)) companies = std::move(*rows);
  // All companies share this one transaction, so the first failure ends the run with nothing
  // committed for any of them.
  for (const auto& company : companies) KORVANTA_CHECK(ensure_groups(*tx, company.id));
  return db::storage_result(tx.commit());
}

}  // namespace korvanta::permissions
