#include "app/first_admin.h"

#include <cstdlib>

#include "app/fatal.h"
#include "auth/password_hash.h"
#include "auth/session_store.h"
#include "companies/company_repository.h"
#include "core/encoding.h"
#include "core/log.h"
#include "db/storage_text.h"

#include <spdlog/spdlog.h>
#include "core/text.h"
#include "core/uuid.h"
#include "http/listener.h"

namespace korvanta::app {

core::Result<std::string> hash_password(std::string_view password) {
  return auth::hash_password(password);
}

bool single_user_requested() {
  const char* v = std::getenv("KORVANTA_SINGLE_USER");
  if (!v || !core::is_valid_utf8(v)) return false;
  const std::string t = core::trim(v);
  return t == "1" || t == "on" || t == "yes" || t == "true";
}

bool bind_is_loopback() {
  // The listener's own reading of the address, so the two can never disagree.
  const char* v = std::getenv("KORVANTA_BIND");
  auto addr = http::parse_bind_address(v ? std::optional<std::string_view>(v) : std::nullopt,
                                       std::nullopt);
  return addr && addr->loopback;
}

bool single_user_effective() { return single_user_requested() && bind_is_loopback(); }

void bootstrap_admin(db::Pool& pool, std::string_view database_url) {
  auto log = core::logger("korvanta");
  // An administrator that an earlier release left without his access row gets it back here;
  // no later start would make it otherwise, as a user exists.
  auto linked = companies::storage::link_admin_to_default(pool);
  if (!linked) fatal("Failed to link admin user to company default", db::storage_text(linked.error()));
  if (*linked > 0) log->warn("Admin account had no access to company default; access restored");
  const char* given = std::getenv("ADMIN_PASSWORD");
  const bool has_password = given && *given && core::is_valid_utf8(given);

  // The hash is slow by design and serves only a database without users: once anyone exists
  // start-up does not pay for it. A count that cannot be read goes the long way, and the
  // creation then reports the database's fault. The lines below say what this start did, so a
  // database that has users is told as such, not as a first start.
  auto users = auth::store::count_users(pool);
  const bool anyone = users && *users > 0;
  log->info("Database initialized at {}", database_url);
  if (anyone) return;
  if (has_password || single_user_effective()) {
    // In single-user mode nobody knows the password: the user interface signs in without it.
    auto hash = has_password ? hash_password(given) : hash_password(core::new_uuid_v4());
    if (!hash) fatal("Failed to hash admin password", hash.error().text());
    if (auto r = companies::storage::ensure_admin_user(pool, "admin", *hash); !r)
      fatal("Failed to create admin user", db::storage_text(r.error()));
    log->info(has_password ? "Admin account aangemaakt met het opgegeven wachtwoord"
                           : "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)");
    return;
  }
  log->info(
      "Geen ADMIN_PASSWORD gezet en geen users — de first-run setup-wizard verschijnt bij het "
      "openen van de loginpagina");
}

}  // namespace korvanta::app
