/*
 * Answers whether taking away one user would leave no active administrator, and turns group rows
 * into list items. Administrators are found by the group name "Admin" in any company, so renaming
 * such a group changes the answer.
 */
#include "auth/admins.h"

namespace korvanta::auth {

core::Result<bool> is_last_admin(const db::Pool& pool, std::string_view user_id) {
  auto own = pool.fetch_optional(
      "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = "
      "ug.group_id WHERE ug.user_id = ?1 AND g.name = ?2 LIMIT 1",
      {user_id, "Admin"});
  if (!own || !*own) return false;
  // DISTINCT counts people, not memberships: someone in the Admin group of two companies gives two
  // joined rows but counts once.
  auto others = pool.fetch_one(
      "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN "
      "groups g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin' AND u.id != ?1",
      {user_id});
  if (!others) return core::fail(db::to_storage_error(others.error()));
  auto n = others->i64(0);
  if (!n) return core::fail(db::to_storage_error(n.error()));
  return *n == 0;
}

// Reads by position, so the query must select group id, name and company id in that order.
core::Result<UserGroupItem> user_group_row(const db::Row& row) {
  auto id = row.text(0);
  auto name = row.text(1);
  auto company = row.text(2);
  if (!id) return core::fail(db::to_storage_error(id.error()));
  if (!name) return core::fail(db::to_storage_error(name.error()));
  if (!company) return core::fail(db::to_storage_error(company.error()));
  return UserGroupItem{std::move(*id), std::move(*name), std::move(*company)};
}

}  // namespace korvanta::auth
