#include "auth/setup.h"

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "auth/errors.h"
#include "auth/password_hash.h"
#include "auth/session_store.h"
#include "auth/sessions.h"
#include "auth/sign_in_limiter.h"
#include "core/text.h"
#include "core/uuid.h"
#include "http/client_address.h"

namespace korvanta::auth {
namespace {
core::DomainError setup_done() {
  return core::DomainError::validation("error.auth.setup_already_done");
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

  KORVANTA_TRY(inserted, store::insert_first_user(pool, {id, username, *hash, display},
                                                   store::has_role_column(pool)));
  if (inserted == 0) return core::fail(setup_done());
  KORVANTA_CHECK(store::grant_default_admin(pool, id));
  audit::write_entry(pool, "system", "setup_admin", "user", id, username);
  return SetupAnswer{"created", username};
}

core::Result<SignedIn> auto_login(db::Pool& pool, SignInLimiter& limiter,
                                  bool single_user, bool local, std::string_view ip) {
  if (!single_user || !local)
    return core::fail(core::DomainError::auth_failed("error.auth.single_user_disabled"));
  KORVANTA_TRY(admin, store::first_admin(pool));
  if (!admin) return core::fail(core::DomainError::auth_failed("error.auth.no_admin_user"));
  if (admin->totp_enabled != 0)
    return core::fail(core::DomainError::auth_failed("error.auth.single_user_totp_blocked"));
  const std::string& id = admin->id;
  const std::string& username = admin->username;

  auto session = create_session(pool, id, true);
  if (!session) return core::fail(std::move(session.error()));
  limiter.addresses.clear(http::address_limit_key(ip));
  limiter.accounts.clear("user:" + id);
  clear_failures_logged(pool, id);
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
