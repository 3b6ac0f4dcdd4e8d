/*
 * Runs the SQL behind the seeding of permissions, groups and group keys. Each row type has a
 * row_schema that ties its fields to column names for the fetch helpers, while writes go through
 * db::run with bound values. The functions run on the executor they are given and commit nothing
 * themselves, so the caller decides how far a transaction reaches.
 */
#include "permissions/catalogue_repository.h"

#include "db/fetch.h"

namespace korvanta {
namespace ps = permissions::storage;
// These specialisations stand in korvanta, which encloses db, and ahead of the fetch calls,
// because a template must be specialised before the first use that would instantiate it. The names
// given here must match the columns that the SELECT statements return.
template <>
inline constexpr auto db::row_schema<ps::GroupId> = db::row(db::req(&ps::GroupId::id, "id"));
template <>
inline constexpr auto db::row_schema<ps::GroupKey> =
    db::row(db::req(&ps::GroupKey::permission_key, "permission_key"));
// The column is called namespace, which is a C++ keyword, so the field is name_space.
template <>
inline constexpr auto db::row_schema<ps::StoredPermission> =
    db::row(db::req(&ps::StoredPermission::key, "key"),
            db::req(&ps::StoredPermission::name_space, "namespace"),
            db::req(&ps::StoredPermission::description, "description"));
template <>
inline constexpr auto db::row_schema<ps::CompanyId> = db::row(db::req(&ps::CompanyId::id, "id"));
}  // namespace korvanta

namespace korvanta::permissions::storage {

// An empty optional means that the company has no group of that name; ensure_groups then creates
// one.
core::Result<std::optional<GroupId>> find_group(db::Executor& ex, std::string_view company_id,
                                                std::string_view name) {
  return db::fetch_record<GroupId>(
      ex, "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2", {company_id, name});
}

core::Status insert_system_group(db::Executor& ex, std::string_view id,
                                 std::string_view company_id, std::string_view name,
                                 std::string_view description) {
  return db::run(ex,
                 "INSERT INTO groups (id, company_id, name, description, is_system) "
                 "VALUES (?1, ?2, ?3, ?4, 1)",
                 {id, company_id, name, description});
}

core::Result<std::vector<GroupKey>> group_keys(db::Executor& ex, std::string_view company_id,
                                               std::string_view group_id) {
  return db::fetch_records<GroupKey>(
      ex, "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
      {company_id, group_id});
}

// A plain INSERT is enough, as ensure_groups calls this only for keys that group_keys did not
// return.
core::Status add_group_key(db::Executor& ex, std::string_view company_id,
                           std::string_view group_id, std::string_view key) {
  return db::run(ex,
                 "INSERT INTO group_permissions (company_id, group_id, permission_key) "
                 "VALUES (?1, ?2, ?3)",
                 {company_id, group_id, key});
}

core::Status remove_group_key(db::Executor& ex, std::string_view company_id,
                              std::string_view group_id, std::string_view key) {
  return db::run(ex,
                 "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2 AND "
                 "permission_key = ?3",
                 {company_id, group_id, key});
}

core::Result<std::vector<StoredPermission>> stored_permissions(db::Executor& ex) {
  return db::fetch_records<StoredPermission>(ex,
                                             "SELECT key, namespace, description FROM permissions");
}

// OR REPLACE lets one statement serve both a new key and a changed namespace or description.
core::Status put_permission(db::Executor& ex, std::string_view key, std::string_view name_space,
                            std::string_view description) {
  return db::run(
      ex, "INSERT OR REPLACE INTO permissions (key, namespace, description) VALUES (?1, ?2, ?3)",
      {key, name_space, description});
}

core::Result<std::vector<CompanyId>> company_ids(db::Executor& ex) {
  return db::fetch_records<CompanyId>(ex, "SELECT id FROM companies");
}

}  // namespace korvanta::permissions::storage
