#include "auth/session_store.h"

#include "db/fetch.h"

namespace korvanta::auth::store {
namespace {

struct NameRow {
  std::string name;
};
struct CompanyIdRow {
  std::string company_id;
};

}  // namespace
}  // namespace korvanta::auth::store

namespace korvanta {
// Every value that decides access must read; none falls back to a permissive default. Only the
// locale does.
template <> inline constexpr auto db::row_schema<auth::store::SessionRow> = db::row(
    db::req(&auth::store::SessionRow::user_id, "user_id"),
    db::req(&auth::store::SessionRow::expires_at, "expires_at"),
    db::req(&auth::store::SessionRow::verified, "verified"),
    db::req(&auth::store::SessionRow::username, "username"),
    db::req(&auth::store::SessionRow::display_name, "display_name"),
    db::req(&auth::store::SessionRow::active, "active"),
    db::tolerant(&auth::store::SessionRow::locale, "locale"));
template <> inline constexpr auto db::row_schema<auth::store::ActiveUserRow> =
    db::row(db::req(&auth::store::ActiveUserRow::id, "id"),
            db::req(&auth::store::ActiveUserRow::username, "username"));
template <> inline constexpr auto db::row_schema<auth::store::NameRow> =
    db::row(db::req(&auth::store::NameRow::name, "name"));
template <> inline constexpr auto db::row_schema<auth::store::CompanyIdRow> =
    db::row(db::req(&auth::store::CompanyIdRow::company_id, "company_id"));
}  // namespace korvanta

namespace korvanta::auth::store {

core::Status insert_session(db::Executor& ex, std::string_view id, std::string_view user_id,
                            std::string_view expires_at, bool verified) {
  return db::run(ex,
                 "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
                 {id, user_id, expires_at, verified ? 1 : 0});
}

core::Result<std::optional<SessionRow>> find_session(db::Executor& ex, std::string_view id) {
  return db::fetch_record<SessionRow>(
      ex,
      "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.active, "
      "u.locale FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1",
      {id});
}

core::Result<std::vector<std::string>> user_group_names(db::Executor& ex,
                                                        std::string_view user_id) {
  KORVANTA_TRY(rows, db::fetch_records<NameRow>(
                         ex,
                         "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON "
                         "g.company_id = ug.company_id AND g.id = ug.group_id "
                         "WHERE ug.user_id = ?1 ORDER BY g.name",
                         {user_id}));
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(std::move(r.name));
  return out;
}

core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id) {
  KORVANTA_TRY(rows, db::fetch_records<CompanyIdRow>(
                         ex, "SELECT company_id FROM user_companies WHERE user_id = ?1",
                         {user_id}));
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(std::move(r.company_id));
  return out;
}

core::Result<std::int64_t> count_users(db::Executor& ex) {
  return db::fetch_count(ex, "SELECT COUNT(*) FROM users");
}

core::Result<std::optional<ActiveUserRow>> find_active_user(db::Executor& ex,
                                                            std::string_view user_id) {
  return db::fetch_record<ActiveUserRow>(
      ex, "SELECT id, username FROM users WHERE id = ?1 AND active = 1", {user_id});
}

core::Status set_failures(db::Executor& ex, std::string_view user_id, std::int64_t attempts,
                          std::optional<std::string_view> locked_until, bool keep_lock) {
  if (keep_lock)
    return db::run(ex, "UPDATE users SET failed_login_attempts = ?2 WHERE id = ?1",
                   {user_id, attempts});
  if (locked_until)
    return db::run(ex,
                   "UPDATE users SET failed_login_attempts = ?2, locked_until = ?3 WHERE id = ?1",
                   {user_id, attempts, *locked_until});
  return db::run(ex,
                 "UPDATE users SET failed_login_attempts = ?2, locked_until = NULL WHERE id = ?1",
                 {user_id, attempts});
}

}  // namespace korvanta::auth::store
