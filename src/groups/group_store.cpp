/*
 * Stores user groups, their permission keys and their memberships, with the company as part of the
 * lookup in each function. Reads turn rows into the answer records. Changes open a write scope,
 * run their statements on it and commit last, so an error on the way returns before the commit.
 * The group named Admin has a special role: renaming the system one is refused, and remove_user
 * counts its members so that the last administrator stays.
 */
#include "groups/group_store.h"

#include "core/uuid.h"
#include "db/fetch.h"
#include "permissions/catalogue.h"

namespace korvanta::groups {

namespace {

// A UUID has 36 characters, 4 of them dashes, so the id is `grp_` and 32 hex digits, 36 characters
// again.
std::string new_group_id() {
  std::string id = "grp_";
  for (char c : core::new_uuid_v4())
    if (c != '-') id += c;
  return id;
}

// Values that cannot be read take the answer's fallback (empty text, zero, false).
std::string text_or_empty(const db::Row& row, std::string_view column) {
  auto v = row.text(column);
  return v ? std::move(*v) : std::string();
}
// A null count or flag reads as 0 here, so a caller cannot tell it from a stored 0.
std::int64_t int_or_zero(const db::Row& row, std::string_view column) {
  auto v = row.i64(column);
  return v ? *v : 0;
}
bool truthy(const db::Row& row, std::string_view column) { return int_or_zero(row, column) != 0; }

// Keys the catalogue does not know are skipped without an error, so fewer rows than keys may be
// written. It opens no transaction of its own: callers pass the one they commit.
core::Status insert_keys(db::Executor& ex, std::string_view company, std::string_view group_id,
                         const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (!permissions::is_known_permission(key)) continue;
    KORVANTA_CHECK(db::run(
        ex, "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)",
        {company, group_id, key}));
  }
  return {};
}

}  // namespace

// The counts are subqueries because joining both tables would multiply the rows: 3 members and 5
// permissions would give 15. System groups come first, then the rest, both by name.
core::Result<GroupList> list_groups(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
      "SELECT g.id, g.name, g.description, g.is_system, g.created_at, (SELECT COUNT(*) FROM "
      "user_groups ug WHERE ug.company_id = g.company_id AND ug.group_id = g.id) AS member_count, "
      "(SELECT COUNT(*) FROM group_permissions gp WHERE gp.company_id = g.company_id AND "
      "gp.group_id = g.id) AS perm_count FROM groups g WHERE g.company_id = ?1 ORDER BY "
      "g.is_system DESC, g.name ASC",
      {company})));
  GroupList list;
  for (const auto& row : rows) {
    GroupSummary g;
    g.id = text_or_empty(row, "id");
    g.name = text_or_empty(row, "name");
    g.description = text_or_empty(row, "description");
    g.is_system = truthy(row, "is_system");
    g.created_at = text_or_empty(row, "created_at");
    g.member_count = int_or_zero(row, "member_count");
    g.permission_count = int_or_zero(row, "perm_count");
    list.items.push_back(std::move(g));
  }
  return list;
}

// A group of another company is not found, as the id is looked up together with the company. The
// keys come in no fixed order, while the members are sorted by display name.
core::Result<GroupDetail> get_group(db::Executor& ex, std::string_view company,
                                    std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
      "SELECT id, name, description, is_system, created_at FROM groups WHERE company_id = ?1 "
      "AND id = ?2",
      {company, id})));
  if (!row) return core::fail(core::DomainError::not_found("Group", std::string(id)));
  GroupDetail g;
  g.id = text_or_empty(*row, "id");
  g.name = text_or_empty(*row, "name");
  g.description = text_or_empty(*row, "description");
  g.is_system = truthy(*row, "is_system");
  g.created_at = text_or_empty(*row, "created_at");
  KORVANTA_TRY(keys, db::storage_result(ex.fetch_all(
      "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
      {company, id})));
  for (const auto& k : keys) g.permissions.push_back(text_or_empty(k, "permission_key"));
  KORVANTA_TRY(members, db::storage_result(ex.fetch_all(
      "SELECT u.id, u.username, u.display_name FROM user_groups ug JOIN users u ON u.id = "
      "ug.user_id WHERE ug.company_id = ?1 AND ug.group_id = ?2 ORDER BY u.display_name",
      {company, id})));
  for (const auto& m : members)
    g.members.push_back({text_or_empty(m, "id"),
                         text_or_empty(m, "username"),
                         text_or_empty(m, "display_name")});
  return g;
}

// The group row goes in before its keys, within the same transaction, so a failure at a key leaves
// no group without its permissions. The 0 makes it an ordinary group, which delete_group will
// accept.
core::Result<std::string> create_group(db::Executor& ex, std::string_view company,
                                       std::string_view name, std::string_view description,
                                       const std::vector<std::string>& keys) {
  const std::string id = new_group_id();
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::run(*tx,
                         "INSERT INTO groups (id, company_id, name, description, is_system) "
                         "VALUES (?1, ?2, ?3, ?4, 0)",
                         {id, company, name, description}));
  KORVANTA_CHECK(insert_keys(*tx, company, id, keys));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return id;
}

// A missing name or description is bound as null, and COALESCE then keeps the stored value. An
// empty string is not null and replaces it.
core::Status update_group(db::Executor& ex, std::string_view company, std::string_view id,
                          const std::optional<std::string>& name,
                          const std::optional<std::string>& description) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  if (name) {
    KORVANTA_TRY(row, db::storage_result(tx->fetch_optional(
        "SELECT 1 FROM groups WHERE company_id = ?1 AND id = ?2 AND name = 'Admin' AND "
        "is_system = 1",
        {company, id})));
    // remove_user finds administrators by the group name, so renaming this group would take its
    // members out of that count. Sending the name `Admin` again passes, which lets a form send
    // both fields when only the description changes.
    if (row && *name != "Admin")
      return core::fail(core::DomainError::validation("error.group.system_protected"));
  }
  KORVANTA_CHECK(db::run(*tx,
                         "UPDATE groups SET name = COALESCE(?1, name), description = COALESCE(?2, "
                         "description), updated_at = datetime('now') WHERE company_id = ?3 AND id "
                         "= ?4",
                         {name, description, company, id}));
  return db::storage_status(tx.commit());
}

// An unknown group and a system group are refused before the write scope is opened. The keys and
// memberships are deleted before the group they refer to.
core::Status delete_group(db::Executor& ex, std::string_view company, std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
      "SELECT is_system FROM groups WHERE company_id = ?1 AND id = ?2", {company, id})));
  if (!row) return core::fail(core::DomainError::not_found("Group", std::string(id)));
  if (truthy(*row, "is_system"))
    return core::fail(core::validation_error("error.group.system_protected"));
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  for (auto sql : {"DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
                   "DELETE FROM user_groups WHERE company_id = ?1 AND group_id = ?2",
                   "DELETE FROM groups WHERE company_id = ?1 AND id = ?2"})
    KORVANTA_CHECK(db::run(*tx, sql, {company, id}));
  return db::storage_status(tx.commit());
}

// The whole list is replaced: old keys are deleted, then the new ones inserted, and both are
// committed together, so a failed insert does not leave the group without permissions. An empty
// list clears them.
core::Status set_permissions(db::Executor& ex, std::string_view company,
                             std::string_view group_id, const std::vector<std::string>& keys) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::run(*tx, "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
                         {company, group_id}));
  KORVANTA_CHECK(insert_keys(*tx, company, group_id, keys));
  return db::storage_status(tx.commit());
}

// OR IGNORE lets a repeated add succeed without a second row where the table's uniqueness rule
// covers it. The statement takes the user before the group, the reverse of the parameters; both
// are texts, so a swap would not be noticed by the compiler.
core::Status add_user(db::Executor& ex, std::string_view company, std::string_view group_id,
                      std::string_view user_id) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // A membership names a group of the company it is made in: another company's group id would
  // make an Admin of that company an administrator everywhere.
  KORVANTA_TRY(row, db::storage_result(tx->fetch_optional(
      "SELECT 1 FROM groups WHERE company_id = ?1 AND id = ?2", {company, group_id})));
  if (!row) return core::fail(core::DomainError::not_found("Group", std::string(group_id)));
  KORVANTA_CHECK(db::run(
      *tx, "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)",
      {company, user_id, group_id}));
  return db::storage_status(tx.commit());
}

// Two tests come before the delete: one for administrators of whatever company, one for those of
// company default. For a membership that does not exist both counts of it are 0, and the delete
// then removes nothing.
core::Status remove_user(db::Executor& ex, std::string_view company,
                         std::string_view group_id, std::string_view user_id) {
  // The test and the delete share the write lock, so two removals cannot each leave the other
  // as the last administrator and both go through.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // Counts the active users who would still be in a group named Admin, in whatever company, with
  // this one membership set aside. DISTINCT counts a user in two such groups once, and someone who
  // is also Admin elsewhere still counts.
  KORVANTA_TRY(remaining, db::fetch_count(*tx,
      "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN "
      "groups g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin' AND NOT (ug.company_id = ?1 AND ug.group_id = ?2 AND ug.user_id = ?3)",
      {company, group_id, user_id}));
  KORVANTA_TRY(is_admin_row, db::fetch_count(*tx,
      "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
      "g.id = ug.group_id WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND ug.user_id = ?3 AND "
      "g.name = 'Admin'",
      {company, group_id, user_id}));
  // Both conditions are needed: with no administrator remaining, a membership of an ordinary group
  // may still be removed.
  if (is_admin_row > 0 && remaining == 0)
    return core::fail(core::DomainError::validation("error.auth.last_admin"));
  // The installation's own administration (the keys looked up in company default) rests on
  // default's Admin group: being an administrator of another company keeps nobody in it.
  KORVANTA_TRY(installation_row, db::fetch_count(*tx,
      "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
      "g.id = ug.group_id WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND ug.user_id = ?3 AND "
      "g.company_id = 'default' AND g.name = 'Admin' AND g.is_system = 1",
      {company, group_id, user_id}));
  // Suppose A is Admin in default and in a second company, and B only in the second. Removing A
  // from default passes the first test, since `remaining` is 2, but `others` is 0 here and the
  // removal is refused.
  if (installation_row > 0) {
    // The user is left out altogether by id, not just this one membership, and inactive users do
    // not count.
    KORVANTA_TRY(others, db::fetch_count(*tx,
        "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN "
        "groups g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
        "g.company_id = 'default' AND g.name = 'Admin' AND g.is_system = 1 AND u.id <> ?1",
        {user_id}));
    if (others == 0) return core::fail(core::DomainError::validation("error.auth.last_admin"));
  }
  // Here ?2 is the user and ?3 the group, the other way round than in the counts above, so the
  // argument list differs too.
  KORVANTA_CHECK(db::run(*tx,
                         "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND "
                         "group_id = ?3",
                         {company, user_id, group_id}));
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::groups
