/*
 * Declares the reads and writes that the seeding in catalogue.cpp is built from, with one small
 * struct for each kind of row that is read. The functions take the executor first, so they can run
 * inside the transaction that the seeding opened, and they hand failures back as Result or Status.
 */
#pragma once
// The statements of the permission catalogue and the system groups that start-up and the
// company routes keep up to date.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::permissions::storage {

struct GroupId {
  std::string id;
};
core::Result<std::optional<GroupId>> find_group(db::Executor& ex, std::string_view company_id,
                                                std::string_view name);
// The caller supplies the id, and the row is stored with is_system = 1.
core::Status insert_system_group(db::Executor& ex, std::string_view id,
                                 std::string_view company_id, std::string_view name,
                                 std::string_view description);

struct GroupKey {
  std::string permission_key;
};
core::Result<std::vector<GroupKey>> group_keys(db::Executor& ex, std::string_view company_id,
                                               std::string_view group_id);
core::Status add_group_key(db::Executor& ex, std::string_view company_id,
                           std::string_view group_id, std::string_view key);
// A key that the group does not hold matches no row, so nothing changes.
core::Status remove_group_key(db::Executor& ex, std::string_view company_id,
                              std::string_view group_id, std::string_view key);

struct StoredPermission {
  std::string key, name_space, description;
};
core::Result<std::vector<StoredPermission>> stored_permissions(db::Executor& ex);
core::Status put_permission(db::Executor& ex, std::string_view key, std::string_view name_space,
                            std::string_view description);

struct CompanyId {
  std::string id;
};
core::Result<std::vector<CompanyId>> company_ids(db::Executor& ex);

}  // namespace korvanta::permissions::storage
