/*
 * Holds the SQL behind accounts, memberships, API keys, invitations and password reset codes, as
 * free functions that keep no state and work on the executor they are given. Rows become structs
 * through the db::row_schema specialisations, which match columns by name, so SELECT lists and
 * aliases must agree with them. An empty optional means that no row matched, while a failed
 * statement comes back as an error. Single-use items are claimed by conditional updates whose
 * outcome tells the caller whether it won. Rules such as expiry and hash verification stay with
 * the callers, which receive the stored values for them.
 */
#include "users/user_store.h"

#include <map>

#include "db/fetch.h"

namespace korvanta::users::store {
namespace {

// Receives the RETURNING column of consume_reset_code.
struct UserIdRow {
  std::string user_id;
};
// Shared by the two group lookups, system_admin_group_ids and klant_group_id.
struct IdRow {
  std::string id;
};
struct HashRow {
  std::string password_hash;
};
// Receives the RETURNING column of revoke_api_key.
struct CompanyIdRow {
  std::string company_id;
};
// One membership as list_users reads it; user_id serves only as the key for attaching the company
// to its user.
struct UserCompanyRow {
  std::string user_id, company_id;
};
struct UserGroupRow {
  std::string user_id, group_id, name, company_id;
};

// A custom reader because a plain required column would fail the whole user row. It reports
// success in every case, so one bad flag cannot empty the user list.
core::Status read_totp_flag(const db::Row& row, UserEntry& out) {
  // Three tests in order: the column could be read, it is not NULL, and it is not 0. Only then is
  // the flag on; a stored 1 gives true, while NULL or 0 gives false.
  auto flag = row.opt_i64("totp_enabled");
  out.totp_enabled = flag && *flag && **flag != 0;
  return {};
}

// Maps an empty text to no value, so the row agrees with mark_invite_used, whose condition treats
// NULL and '' alike as unused. Without it, an invitation with '' would look used here and yet
// still be claimable there.
void drop_empty_mark(std::optional<std::string>& used_at) {
  if (used_at && used_at->empty()) used_at.reset();
}

// The LEFT JOIN in find_invite yields NULL when the company row is gone; the name then keeps its
// initial value and the invitation itself still loads.
core::Status read_company_name(const db::Row& row, InviteRow& out) {
  if (auto name = row.opt_text("company_name"); name && *name) out.company_name = std::move(**name);
  return {};
}

}  // namespace
}  // namespace korvanta::users::store

namespace korvanta {
// The specialisations stand between the row structs and the functions because each must be
// declared before the first fetch that would instantiate the schema for its type. That is why the
// store namespace is closed above and reopened below.
template <> inline constexpr auto db::row_schema<users::store::ResetCodeRow> =
    db::row(db::req(&users::store::ResetCodeRow::user_id, "user_id"),
            db::req(&users::store::ResetCodeRow::expires_at, "expires_at"),
            db::req(&users::store::ResetCodeRow::used, "used"));
// The rows of one or two columns that the statements below read.
template <> inline constexpr auto db::row_schema<users::store::UserIdRow> =
    db::row(db::req(&users::store::UserIdRow::user_id, "user_id"));
template <> inline constexpr auto db::row_schema<users::store::IdRow> =
    db::row(db::req(&users::store::IdRow::id, "id"));
template <> inline constexpr auto db::row_schema<users::store::HashRow> =
    db::row(db::req(&users::store::HashRow::password_hash, "password_hash"));
template <> inline constexpr auto db::row_schema<users::store::CompanyIdRow> =
    db::row(db::req(&users::store::CompanyIdRow::company_id, "company_id"));
template <> inline constexpr auto db::row_schema<users::store::UserCompanyRow> =
    db::row(db::req(&users::store::UserCompanyRow::user_id, "user_id"),
            db::req(&users::store::UserCompanyRow::company_id, "company_id"));
// These names are the bare column names of the joined query in list_users: ug.user_id is read as
// "user_id", g.name as "name".
template <> inline constexpr auto db::row_schema<users::store::UserGroupRow> =
    db::row(db::req(&users::store::UserGroupRow::user_id, "user_id"),
            db::req(&users::store::UserGroupRow::group_id, "group_id"),
            db::req(&users::store::UserGroupRow::name, "name"),
            db::req(&users::store::UserGroupRow::company_id, "company_id"));
// The two-factor flag is a later column: one that does not read counts as off.
template <> inline constexpr auto db::row_schema<users::UserEntry> =
    db::row(db::req(&users::UserEntry::id, "id"), db::req(&users::UserEntry::username, "username"),
            db::req(&users::UserEntry::display_name, "display_name"),
            db::req(&users::UserEntry::active, "active"),
            db::req(&users::UserEntry::created_at, "created_at"),
            db::opt(&users::UserEntry::email, "email"),
            db::custom<users::UserEntry>(&users::store::read_totp_flag));
// The names here are the AS aliases in admin_standing; the two must be changed together.
template <> inline constexpr auto db::row_schema<users::store::AdminStanding> =
    db::row(db::req(&users::store::AdminStanding::in_any, "in_any"),
            db::req(&users::store::AdminStanding::in_global, "in_global"),
            db::req(&users::store::AdminStanding::other_any, "other_any"),
            db::req(&users::store::AdminStanding::other_global, "other_global"));
// Username comes from the users side of the join in list_api_keys, the other columns from
// api_keys.
template <> inline constexpr auto db::row_schema<users::ApiKeyListItem> =
    db::row(db::req(&users::ApiKeyListItem::id, "id"), db::req(&users::ApiKeyListItem::name, "name"),
            db::req(&users::ApiKeyListItem::company_id, "company_id"),
            db::req(&users::ApiKeyListItem::active, "active"),
            db::req(&users::ApiKeyListItem::created_at, "created_at"),
            db::req(&users::ApiKeyListItem::username, "username"));
// The used mark and the company name tolerate what does not read: an unreadable mark counts as
// empty (the conditional mark at acceptance still holds), a missing company as no name.
template <> inline constexpr auto db::row_schema<users::store::InviteRow> =
    db::row(db::req(&users::store::InviteRow::company_id, "company_id"),
            db::req(&users::store::InviteRow::email, "email"),
            db::req(&users::store::InviteRow::display_name, "display_name"),
            db::req(&users::store::InviteRow::group_ids_json, "group_ids_json"),
            db::req(&users::store::InviteRow::expires_at, "expires_at"),
            db::tolerant(&users::store::InviteRow::used_at, "used_at")
                .then(&users::store::drop_empty_mark),
            db::custom(&users::store::read_company_name));
template <> inline constexpr auto db::row_schema<users::store::ResetUser> =
    db::row(db::req(&users::store::ResetUser::id, "id"),
            db::req(&users::store::ResetUser::username, "username"));
// A key hash that does not read is a key that does not verify.
template <> inline constexpr auto db::row_schema<users::store::KeyCandidate> =
    db::row(db::opt(&users::store::KeyCandidate::id, "id"),
            db::tolerant(&users::store::KeyCandidate::key_hash, "key_hash"),
            db::tolerant(&users::store::KeyCandidate::key_prefix, "key_prefix"),
            db::opt(&users::store::KeyCandidate::company_id, "company_id"),
            db::opt(&users::store::KeyCandidate::user_id, "user_id"));
}  // namespace korvanta

namespace korvanta::users::store {

namespace {

constexpr int kSqliteConstraint = 19;  // SQLITE_CONSTRAINT, the primary code of every refusal

// SQLite's extended codes keep the primary code in their low byte, so the mask catches every kind
// of constraint. A unique violation, for example, is 2067, and 2067 & 0xff is 19. The kind is
// tested first because the code is only compared for errors that the database itself reported.
bool is_constraint(const db::DbError& e) {
  return e.kind == db::DbError::Kind::Database && (e.code & 0xff) == kSqliteConstraint;
}

// An insert that a constraint may refuse: false then, an error for anything else.
core::Result<bool> insert_unless_refused(db::Executor& ex, std::string_view sql,
                                         db::Params params) {
  auto r = ex.execute(sql, params);
  // True means the statement ran, not that a row was added: INSERT OR IGNORE also succeeds when it
  // skips a duplicate.
  if (r) return true;
  // Tested before the conversion below, which moves the error away.
  if (is_constraint(r.error())) return false;
  return core::fail(db::to_storage_error(std::move(r.error())));
}

}  // namespace

// ---- users

bool has_role_column(db::Executor& ex) {
  // Asks SQLite for the table's columns, so both shapes of the users table are served. A count
  // that fails is treated like a missing column.
  auto n = db::fetch_count(ex, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'");
  return n && *n > 0;
}

core::Status insert_user(db::Executor& ex, std::string_view id, std::string_view username,
                         std::string_view password_hash, std::string_view display_name,
                         std::optional<std::string_view> email) {
  // The column is looked up on each insert, since naming a column that does not exist would make
  // the whole statement fail. Where it exists, a new user gets the fixed role given in the SQL;
  // what a user may do through groups is added separately with add_user_group.
  if (has_role_column(ex))
    return db::run(ex,
                   "INSERT INTO users (id, username, password_hash, display_name, email, role) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, 'Boekhouder')",
                   {id, username, password_hash, display_name, email});
  return db::run(ex,
                 "INSERT INTO users (id, username, password_hash, display_name, email) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)",
                 {id, username, password_hash, display_name, email});
}

// Looks at inactive accounts as well, so a deactivated user still holds the name.
core::Result<bool> username_taken(db::Executor& ex, std::string_view username) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional("SELECT id FROM users WHERE username = ?1 LIMIT 1",
                                           {username})));
  // Only the presence of a row counts; the id is never read.
  return row.has_value();
}

// No value means an unknown user, which the caller can tell apart from a failed read. The active
// flag is not consulted.
core::Result<std::optional<std::string>> password_hash_of(db::Executor& ex,
                                                          std::string_view user_id) {
  KORVANTA_TRY(row, db::fetch_record<HashRow>(
                        ex, "SELECT password_hash FROM users WHERE id = ?1", {user_id}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->password_hash));
}

// Changes the hash alone. Existing sessions go on until end_sessions is called as its own step.
core::Status set_password_hash(db::Executor& ex, std::string_view user_id,
                               std::string_view password_hash) {
  return db::run(ex, "UPDATE users SET password_hash = ?2 WHERE id = ?1",
                 {user_id, password_hash});
}

// With keep set, the one session of that id survives, as when users change their own password and
// stay signed in. With sessions A, B and C and keep = B, A and C are deleted; without keep, all
// three are.
core::Status end_sessions(db::Executor& ex, std::string_view user_id,
                          std::optional<std::string_view> keep) {
  if (keep) return db::run(ex, "DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2",
                           {user_id, *keep});
  return db::run(ex, "DELETE FROM sessions WHERE user_id = ?1", {user_id});
}

// The parameters are bound the other way round from the setters below: here ?1 is the value and ?2
// the user. Both are texts, so a swap would compile and simply match no user.
core::Status set_locale(db::Executor& ex, std::string_view user_id, std::string_view locale) {
  return db::run(ex, "UPDATE users SET locale = ?1 WHERE id = ?2", {locale, user_id});
}
core::Status set_display_name(db::Executor& ex, std::string_view user_id, std::string_view name) {
  return db::run(ex, "UPDATE users SET display_name = ?2 WHERE id = ?1", {user_id, name});
}
// Keeps the row and its memberships. The flag takes effect where queries test it, for instance in
// key_candidates and user_by_email, which pass over inactive users.
core::Status set_active(db::Executor& ex, std::string_view user_id, bool active) {
  return db::run(ex, "UPDATE users SET active = ?2 WHERE id = ?1", {user_id, active});
}
core::Status set_email(db::Executor& ex, std::string_view user_id, std::string_view email) {
  return db::run(ex, "UPDATE users SET email = ?2 WHERE id = ?1", {user_id, email});
}
// Names only the users table; what becomes of rows that refer to the user is decided by the
// schema's foreign keys.
core::Status delete_user(db::Executor& ex, std::string_view user_id) {
  return db::run(ex, "DELETE FROM users WHERE id = ?1", {user_id});
}

// Runs three queries whatever the number of users and joins the results in memory, instead of
// asking for the memberships user by user.
core::Result<std::vector<UserEntry>> list_users(db::Executor& ex) {
  KORVANTA_TRY(users, db::fetch_records<UserEntry>(
                          ex, "SELECT id, username, display_name, active, created_at, email, "
                              "totp_enabled FROM users ORDER BY username"));
  KORVANTA_TRY(companies, db::fetch_records<UserCompanyRow>(
                              ex, "SELECT user_id, company_id FROM user_companies"));
  // Joins on company and group id together, because matching the id alone could pair a membership
  // with another company's group. DISTINCT folds repeated memberships into one entry.
  KORVANTA_TRY(groups, db::fetch_records<UserGroupRow>(
                           ex, "SELECT DISTINCT ug.user_id, ug.group_id, g.name, g.company_id "
                               "FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
                               "AND g.id = ug.group_id ORDER BY g.name"));
  // Indexes the memberships by user id. Rows are appended in query order, so each user's groups
  // stay sorted by name; the companies query sets no order, so theirs is not fixed.
  std::map<std::string, std::vector<std::string>, std::less<>> companies_of;
  for (auto& r : companies) companies_of[r.user_id].push_back(std::move(r.company_id));
  std::map<std::string, std::vector<UserEntryGroup>, std::less<>> groups_of;
  // The key is copied from user_id while only the other members are moved out, so the lookup never
  // sees an emptied string.
  for (auto& r : groups)
    groups_of[r.user_id].push_back({std::move(r.group_id), std::move(r.name), std::move(r.company_id)});
  // Walks the users in their username order. A user missing from an index keeps the empty vector,
  // and the lists can be moved out because each id is looked up for one entry.
  for (auto& e : users) {
    if (auto it = companies_of.find(e.id); it != companies_of.end())
      e.companies = std::move(it->second);
    if (auto it = groups_of.find(e.id); it != groups_of.end()) e.groups = std::move(it->second);
  }
  return users;
}

// Answers four yes-or-no questions in one statement, so they describe the same moment. Together
// they show whether the user is an administrator and whether another active one would remain
// without them.
core::Result<AdminStanding> admin_standing(db::Executor& ex, std::string_view user_id) {
  // The "any" pair accepts a group named Admin in any company; the "global" pair also demands the
  // system group of the company 'default', so global implies any. The "other" pair counts active
  // users only, while the first two ignore whether the user is active. If U is in the global group
  // and the sole other active Admin belongs to a different company, the result is 1, 1, 1, 0.
  static constexpr std::string_view kSql =
      "SELECT "
      "EXISTS (SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id WHERE ug.user_id = ?1 AND g.name = 'Admin') AS in_any, "
      "EXISTS (SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 "
      "AND g.company_id = 'default') AS in_global, "
      "EXISTS (SELECT 1 FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN groups g ON "
      "g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin' AND u.id <> ?1) AS other_any, "
      "EXISTS (SELECT 1 FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN groups g ON "
      "g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin' AND g.is_system = 1 AND g.company_id = 'default' AND u.id <> ?1) "
      "AS other_global";
  // A SELECT of EXISTS terms without a FROM gives exactly one row even for an unknown user, so the
  // fetch that requires a row fits.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(kSql, {user_id})));
  return db::read_row<AdminStanding>(row);
}

// ---- companies and groups

core::Result<bool> add_user_company(db::Executor& ex, std::string_view user_id,
                                    std::string_view company_id, bool or_ignore) {
  // With or_ignore, a pair that is already present counts as success. OR IGNORE does not cover
  // foreign keys, so a refusal for an unknown company still arrives as false.
  if (or_ignore)
    return insert_unless_refused(
        ex, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
        {user_id, company_id});
  // In the strict form a duplicate refused by a constraint also returns false, so the caller can
  // tell it from a new membership.
  return insert_unless_refused(ex,
                               "INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
                               {user_id, company_id});
}

// Belongs before the add_user_company calls when a list is replaced; run after them it would
// delete the new entries too.
core::Status clear_user_companies(db::Executor& ex, std::string_view user_id) {
  return db::run(ex, "DELETE FROM user_companies WHERE user_id = ?1", {user_id});
}

// Company comes first, then user, then group, unlike add_user_company, which starts with the user.
// All three are texts, so the compiler does not catch a swap. An existing membership gives true, a
// constraint refusal that OR IGNORE does not absorb gives false.
core::Result<bool> add_user_group(db::Executor& ex, std::string_view company_id,
                                  std::string_view user_id, std::string_view group_id) {
  return insert_unless_refused(
      ex,
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)",
      {company_id, user_id, group_id});
}

// Limited to one company, so replacing the groups there leaves the user's groups in other
// companies alone. The company is again the first argument.
core::Status clear_user_groups(db::Executor& ex, std::string_view company_id,
                               std::string_view user_id) {
  return db::run(ex, "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2",
                 {company_id, user_id});
}

// Collects the system Admin groups of every company, not just 'default'. A self-made group that is
// merely named Admin is left out by is_system.
core::Result<std::vector<std::string>> system_admin_group_ids(db::Executor& ex) {
  KORVANTA_TRY(rows, db::fetch_records<IdRow>(
                         ex, "SELECT id FROM groups WHERE name = 'Admin' AND is_system = 1"));
  std::vector<std::string> ids;
  for (auto& r : rows) ids.push_back(std::move(r.id));
  return ids;
}

// Finds the group by name and system flag within one company, since its id may differ between
// companies. No value means that the company has no such group, and the caller must decide what
// then applies.
core::Result<std::optional<std::string>> klant_group_id(db::Executor& ex,
                                                        std::string_view company_id) {
  KORVANTA_TRY(row, db::fetch_record<IdRow>(ex,
                                            "SELECT id FROM groups WHERE company_id = ?1 AND "
                                            "name = 'Klant' AND is_system = 1 LIMIT 1",
                                            {company_id}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->id));
}

core::Result<bool> company_exists(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT 1 FROM companies WHERE id = ?1", {company_id})));
  return row.has_value();
}

// ---- API keys

core::Status insert_api_key(db::Executor& ex, std::string_view id, std::string_view name,
                            std::string_view key_hash, std::string_view key_prefix,
                            std::string_view user_id, std::string_view company_id) {
  // Takes the hash and a prefix, never the key itself. The owner is bound before the company, the
  // reverse of the column order in key_candidates. The active flag is not named, so the column
  // default decides whether key_candidates will find the new key.
  return db::run(ex,
                 "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 {id, name, key_hash, key_prefix, user_id, company_id});
}

// One statement serves both the full and the filtered listing, newest first. The inner join leaves
// out keys that have no matching user.
core::Result<std::vector<ApiKeyListItem>> list_api_keys(db::Executor& ex,
                                                        std::optional<std::string_view> company) {
  // The first parameter is a switch: without a company it is 0 and the condition holds for every
  // row, so the second parameter has no effect. For company c1 the values are 1 and c1, and only
  // that company's keys remain.
  return db::fetch_records<ApiKeyListItem>(
      ex,
      "SELECT ak.id, ak.name, ak.company_id, ak.active, ak.created_at, u.username FROM api_keys "
      "ak JOIN users u ON ak.user_id = u.id WHERE (?1 = 0 OR ak.company_id = ?2) "
      "ORDER BY ak.created_at DESC",
      {company ? 1 : 0, company.value_or("")});
}

// Updates and reads the company in one statement, so the caller learns whose key it was without a
// second query. Revoking a key twice returns the company both times; no value means that the id is
// unknown.
core::Result<std::optional<std::string>> revoke_api_key(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::fetch_record<CompanyIdRow>(
                        ex, "UPDATE api_keys SET active = 0 WHERE id = ?1 RETURNING company_id",
                        {id}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->company_id));
}

// Narrows the search only: several keys may share a prefix, so the caller must still verify the
// presented key against each candidate's hash. Revoked keys and keys of inactive users are already
// filtered out here.
core::Result<std::vector<KeyCandidate>> key_candidates(db::Executor& ex, std::string_view prefix) {
  // Keys without a stored prefix need their own IS NULL test, since NULL = ?1 is never true in
  // SQL. They are offered for every prefix until set_key_prefix fills the column, after which they
  // match their own prefix alone.
  return db::fetch_records<KeyCandidate>(
      ex,
      "SELECT ak.id, ak.key_hash, ak.key_prefix, ak.company_id, ak.user_id FROM api_keys ak "
      "JOIN users u ON ak.user_id = u.id WHERE ak.active = 1 AND u.active = 1 "
      "AND (ak.key_prefix = ?1 OR ak.key_prefix IS NULL)",
      {prefix});
}

// The IS NULL condition makes this a write-once step: if two requests recognise the same key at
// once, the second changes nothing, and a prefix already recorded cannot be overwritten.
core::Status set_key_prefix(db::Executor& ex, std::string_view id, std::string_view prefix) {
  return db::run(ex, "UPDATE api_keys SET key_prefix = ?1 WHERE id = ?2 AND key_prefix IS NULL",
                 {prefix, id});
}

// ---- invitations

core::Status insert_invite(db::Executor& ex, std::string_view token_digest,
                           std::string_view company_id, std::string_view email,
                           std::string_view display_name, std::string_view group_ids_json,
                           std::string_view invited_by, std::string_view expires_at) {
  // The token column receives the digest, so find_invite and mark_invite_used must be given a
  // digest computed in the same way. The used mark is not set here.
  return db::run(ex,
                 "INSERT INTO user_invites (token, company_id, email, display_name, "
                 "group_ids_json, invited_by, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 {token_digest, company_id, email, display_name, group_ids_json, invited_by,
                  expires_at});
}

// Returns used and expired invitations as well; the caller judges them by used_at and expires_at.
// This read reserves nothing, so acceptance still has to win mark_invite_used.
core::Result<std::optional<InviteRow>> find_invite(db::Executor& ex,
                                                   std::string_view token_digest) {
  return db::fetch_record<InviteRow>(
      ex,
      "SELECT i.company_id, i.email, i.display_name, i.group_ids_json, i.expires_at, i.used_at, "
      "c.name AS company_name FROM user_invites i LEFT JOIN companies c ON c.id = i.company_id "
      "WHERE i.token = ?1",
      {token_digest});
}

// Claims the invitation, with the test and the write in one statement. Of two acceptances that
// both saw it as unused, the first changes one row and gets true; the second finds used_at filled,
// changes none and gets false.
core::Result<bool> mark_invite_used(db::Executor& ex, std::string_view token_digest,
                                    std::string_view used_at) {
  KORVANTA_TRY(n, db::storage_result(ex.execute("UPDATE user_invites SET used_at = ?1 WHERE token = ?2 AND "
                                  "(used_at IS NULL OR used_at = '')",
                                  {used_at, token_digest})));
  // Zero rows covers an unknown digest and an already used invitation alike; the caller cannot
  // tell them apart from this result.
  return n == 1;
}

// ---- password reset codes

core::Result<std::optional<ResetUser>> user_by_email(db::Executor& ex,
                                                     std::string_view normalised_email) {
  // Lowercases the stored address only, so the argument must arrive in lower case or nothing
  // matches. SQLite's built-in LOWER changes ASCII letters alone, and the caller's normalisation
  // has to agree with that. Inactive users are not found.
  return db::fetch_record<ResetUser>(
      ex, "SELECT id, username FROM users WHERE LOWER(email) = ?1 AND active = 1",
      {normalised_email});
}

// Marks the user's open codes as used so that only a newer one can work. It must run before
// insert_reset_code, or it would retire the fresh code too. The rows remain and still count in
// recent_reset_codes.
core::Status retire_reset_codes(db::Executor& ex, std::string_view user_id) {
  return db::run(ex, "UPDATE password_reset_tokens SET used = 1 WHERE user_id = ?1 AND used = 0",
                 {user_id});
}

// Counts by expiry and ignores the used flag, so retired codes count as well. If codes live for 30
// minutes, the result is the number issued in the last 30 minutes. The stored times and now must
// share one format for the comparison to follow time order.
core::Result<std::int64_t> recent_reset_codes(db::Executor& ex, std::string_view user_id,
                                              std::string_view now) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM password_reset_tokens WHERE user_id = ?1 AND expires_at > ?2",
      {user_id, now});
}

// Stores the digest in the token column. The used flag is left to the column default, and
// consume_reset_code accepts the code only while that flag is 0.
core::Status insert_reset_code(db::Executor& ex, std::string_view digest,
                               std::string_view user_id, std::string_view expires_at) {
  return db::run(ex,
                 "INSERT INTO password_reset_tokens (token, user_id, expires_at) "
                 "VALUES (?1, ?2, ?3)",
                 {digest, user_id, expires_at});
}

// Removes the row altogether, so unlike a retired code it no longer counts in recent_reset_codes.
core::Status delete_reset_code(db::Executor& ex, std::string_view digest) {
  return db::run(ex, "DELETE FROM password_reset_tokens WHERE token = ?1", {digest});
}

// Looks without claiming: used and expired codes are returned too, with the values that the caller
// needs to reject them.
core::Result<std::optional<ResetCodeRow>> find_reset_code(db::Executor& ex,
                                                          std::string_view digest) {
  return db::fetch_record<ResetCodeRow>(
      ex, "SELECT user_id, expires_at, used FROM password_reset_tokens WHERE token = ?1",
      {digest});
}

// Claims the code and names its user in one statement. The condition used = 0 lets only the first
// of two simultaneous calls receive the user id; the other gets no value, as does an unknown
// digest. Expiry is not part of the condition, so it has to be tested beforehand with the row from
// find_reset_code.
core::Result<std::optional<std::string>> consume_reset_code(db::Executor& ex,
                                                            std::string_view digest) {
  KORVANTA_TRY(row, db::fetch_record<UserIdRow>(ex,
                                                "UPDATE password_reset_tokens SET used = 1 WHERE "
                                                "token = ?1 AND used = 0 RETURNING user_id",
                                                {digest}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->user_id));
}

}  // namespace korvanta::users::store
