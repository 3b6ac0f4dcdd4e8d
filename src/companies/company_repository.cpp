#include "companies/company_repository.h"

#include "core/uuid.h"

namespace korvanta::companies::storage {

db::DbResult<void> ensure_company(db::Executor& ex, std::string_view id, std::string_view name) {
  auto r = ex.execute("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", {id, name});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

db::DbResult<void> ensure_admin_user(db::Executor& ex, std::string_view username,
                                     std::string_view password_hash) {
  auto count_row = ex.fetch_one("SELECT COUNT(*) FROM users");
  if (!count_row) return std::unexpected(std::move(count_row.error()));
  auto count = count_row->i64(0);
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count != 0) return {};

  const std::string user_id = core::new_uuid_v4();

  // The legacy role column is written where the table still has it.
  bool has_role = false;
  if (auto probe =
          ex.fetch_one("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'")) {
    if (auto n = probe->i64(0)) has_role = *n >= 1;
  }
  auto inserted = has_role ? ex.execute(
                                 "INSERT INTO users (id, username, password_hash, display_name, "
                                 "role) VALUES (?1, ?2, ?3, ?4, 'Admin')",
                                 {user_id, username, password_hash, "Administrator"})
                           : ex.execute(
                                 "INSERT INTO users (id, username, password_hash, display_name) "
                                 "VALUES (?1, ?2, ?3, ?4)",
                                 {user_id, username, password_hash, "Administrator"});
  if (!inserted) return std::unexpected(std::move(inserted.error()));

  // The user exists from here on; missing access rows do not undo it.
  (void)ex.execute(
      "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')",
      {user_id});
  (void)ex.execute(
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, "
      "id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
      {user_id});
  return {};
}

// Start-up holds the pool as const; a copy shares its connections.
db::DbResult<void> ensure_company(const db::Pool& pool, std::string_view id,
                                  std::string_view name) {
  db::Pool shared = pool;
  return ensure_company(static_cast<db::Executor&>(shared), id, name);
}

db::DbResult<void> ensure_admin_user(const db::Pool& pool, std::string_view username,
                                     std::string_view password_hash) {
  db::Pool shared = pool;
  return ensure_admin_user(static_cast<db::Executor&>(shared), username, password_hash);
}

}  // namespace korvanta::companies::storage
