#include "oauth/repository.h"

namespace korvanta::oauth::repo {
namespace {

template <class T>
core::Result<T> read(db::DbResult<T> r) {
  if (!r) return core::fail(db::to_storage_error(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

core::Result<std::vector<ProviderItem>> list_providers(db::Executor& db) {
  auto rows = db.fetch_all(
      "SELECT id, name, enabled, issuer_url, client_id, scopes, auto_create_users, default_role "
      "FROM oauth_providers ORDER BY name");
  if (!rows) return core::fail(db::to_storage_error(std::move(rows.error())));
  std::vector<ProviderItem> out;
  for (const auto& r : *rows) {
    ProviderItem item;
    auto id = read(r.text(0)), name = read(r.text(1)), issuer = read(r.text(3)),
         client = read(r.text(4)), scopes = read(r.text(5)), role = read(r.text(7));
    auto enabled = read(r.i64(2)), autocreate = read(r.i64(6));
    for (auto* e : {&id, &name, &issuer, &client, &scopes, &role})
      if (!*e) return core::fail(std::move(e->error()));
    if (!enabled) return core::fail(std::move(enabled.error()));
    if (!autocreate) return core::fail(std::move(autocreate.error()));
    out.push_back(ProviderItem{*id, *name, *enabled != 0, *issuer, *client, *scopes,
                               *autocreate != 0, *role});
  }
  return out;
}

core::Result<std::optional<ProviderRow>> enabled_provider(db::Executor& db, std::string_view id) {
  auto row = db.fetch_optional("SELECT * FROM oauth_providers WHERE id = ?1 AND enabled = 1", {id});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  if (!*row) return std::optional<ProviderRow>{};
  const auto& r = **row;
  ProviderRow p;
  for (auto [name, field] : {std::pair{"id", &p.id}, std::pair{"name", &p.name},
                             std::pair{"issuer_url", &p.issuer_url},
                             std::pair{"client_id", &p.client_id},
                             std::pair{"client_secret", &p.client_secret},
                             std::pair{"scopes", &p.scopes},
                             std::pair{"default_role", &p.default_role}}) {
    auto v = read(r.text(name));
    if (!v) return core::fail(std::move(v.error()));
    *field = std::move(*v);
  }
  auto enabled = read(r.i64("enabled")), autocreate = read(r.i64("auto_create_users"));
  if (!enabled) return core::fail(std::move(enabled.error()));
  if (!autocreate) return core::fail(std::move(autocreate.error()));
  p.enabled = *enabled != 0;
  p.auto_create_users = *autocreate != 0;
  return std::optional<ProviderRow>(std::move(p));
}

core::Result<std::optional<std::string>> stored_secret(db::Executor& db, std::string_view id) {
  auto row = db.fetch_optional("SELECT client_secret FROM oauth_providers WHERE id = ?1", {id});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  if (!*row) return std::optional<std::string>{};
  auto v = read((*row)->text(0));
  if (!v) return core::fail(std::move(v.error()));
  return std::optional<std::string>(std::move(*v));
}

core::Status save_provider(db::Executor& db, const ProviderRow& p) {
  auto r = db.execute(
      "INSERT OR REPLACE INTO oauth_providers (id, name, enabled, issuer_url, client_id, "
      "client_secret, scopes, auto_create_users, default_role) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      {p.id, p.name, p.enabled, p.issuer_url, p.client_id, p.client_secret, p.scopes,
       p.auto_create_users, p.default_role});
  if (!r) return core::fail(db::to_storage_error(std::move(r.error())));
  return {};
}

core::Result<std::int64_t> delete_provider(db::Executor& db, std::string_view id) {
  return read(db.execute("DELETE FROM oauth_providers WHERE id = ?1", {id}));
}

core::Result<std::optional<std::string>> linked_user(db::Executor& db, std::string_view provider,
                                                     std::string_view subject) {
  auto row = db.fetch_optional(
      "SELECT user_id FROM oauth_user_links WHERE provider_id = ?1 AND subject = ?2",
      {provider, subject});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  if (!*row) return std::optional<std::string>{};
  auto v = read((*row)->text(0));
  if (!v) return core::fail(std::move(v.error()));
  return std::optional<std::string>(std::move(*v));
}

core::Status insert_user(db::Executor& db, const NewUser& u) {
  auto r = db.execute(
      "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, ?3, "
      "?4, ?5)",
      {u.id, u.username, u.password_hash, u.display_name, u.role});
  if (!r) return core::fail(db::to_storage_error(std::move(r.error())));
  return {};
}

core::Status insert_link(db::Executor& db, std::string_view provider, std::string_view subject,
                         std::string_view user_id, const std::optional<std::string>& email) {
  auto r = db.execute(
      "INSERT INTO oauth_user_links (provider_id, subject, user_id, email) VALUES (?1, ?2, ?3, "
      "?4)",
      {provider, subject, user_id, email});
  if (!r) return core::fail(db::to_storage_error(std::move(r.error())));
  return {};
}

core::Result<std::optional<bool>> user_active(db::Executor& db, std::string_view user_id) {
  auto row = db.fetch_optional("SELECT active FROM users WHERE id = ?1", {user_id});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  if (!*row) return std::optional<bool>{};
  auto v = read((*row)->i64(0));
  if (!v) return core::fail(std::move(v.error()));
  return std::optional<bool>(*v != 0);
}

core::Result<UserNames> user_names(db::Executor& db, std::string_view user_id) {
  auto row = db.fetch_one("SELECT username, display_name FROM users WHERE id = ?1", {user_id});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  auto username = read(row->text(0));
  if (!username) return core::fail(std::move(username.error()));
  auto display = read(row->opt_text(1));
  if (!display) return core::fail(std::move(display.error()));
  return UserNames{std::move(*username), display->value_or("")};
}

core::Result<std::vector<std::string>> user_company_ids(db::Executor& db,
                                                        std::string_view user_id) {
  auto rows = db.fetch_all("SELECT company_id FROM user_companies WHERE user_id = ?1", {user_id});
  if (!rows) return core::fail(db::to_storage_error(std::move(rows.error())));
  std::vector<std::string> out;
  for (const auto& r : *rows) {
    auto v = read(r.text(0));
    if (!v) return core::fail(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

std::vector<std::string> user_group_names(db::Executor& db, std::string_view user_id) {
  auto rows = db.fetch_all(
      "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name",
      {user_id});
  std::vector<std::string> out;
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto v = r.text(0);
    if (!v) return {};
    out.push_back(std::move(*v));
  }
  return out;
}

core::Status insert_session(db::Executor& db, std::string_view session_id,
                            std::string_view user_id, std::string_view expires_at) {
  auto r = db.execute("INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, ?2, ?3)",
                      {session_id, user_id, expires_at});
  if (!r) return core::fail(db::to_storage_error(std::move(r.error())));
  return {};
}

}  // namespace korvanta::oauth::repo
