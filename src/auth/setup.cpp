#include "auth/setup.h"

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "auth/errors.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "http/rate_limiter.h"

namespace korvanta::auth {

namespace {
// The first active administrator. An unreadable second-factor flag refuses: it must never
// count as off; it is read first, so that its error is the one answered.
struct AdminRow {
  std::int64_t totp_enabled = 0;
  std::string id, username, display_name;
  std::optional<std::string> locale;
};
}  // namespace
}  // namespace korvanta::auth

namespace korvanta {
template <> inline constexpr auto db::row_schema<auth::AdminRow> = db::row(
    db::req(&auth::AdminRow::totp_enabled, "totp_enabled"), db::req(&auth::AdminRow::id, "id"),
    db::req(&auth::AdminRow::username, "username"),
    db::req(&auth::AdminRow::display_name, "display_name"),
    db::tolerant(&auth::AdminRow::locale, "locale"));
}  // namespace korvanta

namespace korvanta::auth {
namespace {
core::DomainError setup_done() {
  return core::DomainError::validation("error.auth.setup_already_done");
}

// Stored databases may still carry the legacy role column, which needs a value on insert.
bool has_role_column(db::Pool& pool) {
  auto row =
      pool.fetch_one("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'");
  if (!row) return false;
  auto n = row->i64(0);
  return n && *n >= 1;
}
}  // namespace

core::Result<NeedsSetupAnswer> needs_setup(db::Pool& pool, bool local) {
  if (!local) return NeedsSetupAnswer{false};
  auto n = count_users(pool);
  if (!n) return core::fail(std::move(n.error()));
  return NeedsSetupAnswer{*n == 0};
}

ModeAnswer mode(bool single_user, bool local) {
  return ModeAnswer{single_user && local ? "single_user" : "multi_user"};
}

core::Result<SetupAnswer> setup(db::Pool& pool, bool local, const SetupBody& body) {
  if (!local) return core::fail(setup_done());
  auto n = count_users(pool);
  if (!n) return core::fail(std::move(n.error()));
  if (*n > 0) return core::fail(setup_done());
  const std::string username = core::trim(body.username);
  if (username.empty())
    return core::fail(core::DomainError::validation("error.auth.username_required"));
  if (body.password.size() < kSetupMinPasswordBytes)
    return core::fail(core::DomainError::validation("error.auth.password_too_short"));

  const std::string id = core::new_uuid_v4();
  auto hash = hash_password(body.password);
  if (!hash) return core::fail(std::move(hash.error()));
  std::string display = body.display_name ? core::trim(*body.display_name) : std::string();
  if (display.empty()) display = username;

  // The condition on an empty table makes the insert itself decide between two setups that
  // passed the count together.
  auto ins = has_role_column(pool)
                 ? pool.execute("INSERT INTO users (id, username, password_hash, display_name, "
                                "role) SELECT ?1, ?2, ?3, ?4, 'Admin' WHERE (SELECT COUNT(*) FROM "
                                "users) = 0",
                                {id, username, *hash, display})
                 : pool.execute("INSERT INTO users (id, username, password_hash, display_name) "
                                "SELECT ?1, ?2, ?3, ?4 WHERE (SELECT COUNT(*) FROM users) = 0",
                                {id, username, *hash, display});
  if (!ins) return core::fail(storage_error(ins.error()));
  if (*ins == 0) return core::fail(setup_done());

  (void)pool.execute(
      "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')", {id});
  auto grp = pool.execute(
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, "
      "id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
      {id});
  if (!grp) return core::fail(storage_error(grp.error()));
  audit::write_entry(pool, "system", "setup_admin", "user", id, username);
  return SetupAnswer{"created", username};
}

core::Result<SignedIn> auto_login(db::Pool& pool, http::RateLimiter& limiter,
                                  bool single_user, bool local, std::string_view ip) {
  if (!single_user || !local)
    return core::fail(core::DomainError::auth_failed("error.auth.single_user_disabled"));
  KORVANTA_TRY(admin,
               db::fetch_record<AdminRow>(
                   pool,
                   "SELECT u.id, u.username, u.display_name, u.locale, u.totp_enabled FROM users "
                   "u WHERE u.active = 1 AND EXISTS ( SELECT 1 FROM user_groups ug JOIN groups g "
                   "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = "
                   "u.id AND g.name = 'Admin' ) ORDER BY u.created_at ASC LIMIT 1"));
  if (!admin) return core::fail(core::DomainError::auth_failed("error.auth.no_admin_user"));
  if (admin->totp_enabled != 0)
    return core::fail(core::DomainError::auth_failed("error.auth.single_user_totp_blocked"));
  const std::string& id = admin->id;
  const std::string& username = admin->username;

  limiter.clear(std::string(ip));
  limiter.clear("user:" + username);
  clear_failures(pool, id);
  auto session = create_session(pool, id, true);
  if (!session) return core::fail(std::move(session.error()));
  auto companies = user_company_ids(pool, id);
  if (!companies) return core::fail(std::move(companies.error()));
  audit::write_entry(pool, "system", "login_single_user", "user", id,
                     fmt::format("{}, ip={}", username, ip));
  SignedIn answer;
  answer.session_id = std::move(*session);
  answer.user = UserSummary{id,
                            username,
                            admin->display_name,
                            user_group_names(pool, id),
                            std::move(*companies),
                            admin->locale.value_or("nl-NL")};
  return answer;
}

}  // namespace korvanta::auth
