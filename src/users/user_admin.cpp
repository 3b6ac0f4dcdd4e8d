#include "users/user_admin.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "users/user_store.h"
#include "core/encoding.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::users {

namespace {

core::Status commit_scope(db::Transaction& scope) { return db::storage_status(scope.commit()); }

// The writes of one change, in a transaction that holds the write lock from its start.
core::Result<db::Transaction> begin_write(const db::Pool& pool) {
  return db::storage_result(pool.begin_immediate());
}

core::Status admin_password_rule(std::string_view password) {
  if (password.size() < kAdminPasswordMinBytes)
    return core::fail(core::DomainError::validation("error.auth.password_min_length"));
  return {};
}

void audit_user_change(const db::Pool& pool, const Actor& actor, std::string_view action,
                       std::string_view user_id, std::string_view details) {
  audit::write_entry_with_user(pool, "system", actor.user_id, action, "user", user_id, details);
}

}  // namespace

std::string make_temporary_password() { return core::hex_encode(core::random_bytes(16)); }

core::Result<UserList> list_users(const db::Pool& pool) {
  // One read transaction, so that the users, their companies and groups agree.
  KORVANTA_TRY(tx, db::storage_result(pool.begin()));
  KORVANTA_TRY(items, store::list_users(tx));
  return UserList{std::move(items)};
}

core::Result<UserCreated> create_user(const db::Pool& pool, const CreateUserBody& body) {
  if (body.groups.empty())
    return core::fail(core::DomainError::validation("error.user.groups_required"));
  KORVANTA_CHECK(admin_password_rule(body.password));
  const std::string id = core::new_uuid_v4();
  KORVANTA_TRY(hash, auth::hash_password(body.password));
  const std::vector<std::string> companies =
      body.companies ? *body.companies : std::vector<std::string>{"default"};
  {
    KORVANTA_TRY(scope, begin_write(pool));
    KORVANTA_CHECK(store::insert_user(scope, id, body.username, hash, body.display_name,
                                      std::nullopt));
    // A company that does not exist is passed over with its memberships; the user row and
    // what could be written are committed together.
    for (const auto& company : companies) {
      KORVANTA_TRY(added, store::add_user_company(scope, id, company, true));
      if (!added) continue;
      for (const auto& group : body.groups) {
        KORVANTA_TRY(joined, store::add_user_group(scope, company, id, group));
        (void)joined;
      }
    }
    KORVANTA_CHECK(commit_scope(scope));
  }
  audit::write_entry(pool, "system", "create", "user", id, body.username);
  return UserCreated{"created", id};
}

core::Result<AccountStatus> update_user(const db::Pool& pool, const Actor& actor,
                                        const UpdateUserBody& body) {
  // The address is a future mail recipient: a line break would smuggle in header lines.
  if (body.email && body.email->find_first_of("\r\n") != std::string::npos)
    return core::fail(core::DomainError::validation("error.user.invalid_email"));
  {
    KORVANTA_TRY(scope, begin_write(pool));
    if (body.active && !*body.active) {
      KORVANTA_TRY(standing, store::admin_standing(scope, body.id));
      if (standing.last()) return core::fail(core::DomainError::validation("error.auth.last_admin"));
    }
    if (body.display_name) KORVANTA_CHECK(store::set_display_name(scope, body.id, *body.display_name));
    if (body.active) KORVANTA_CHECK(store::set_active(scope, body.id, *body.active));
    // A deactivated user's sessions end with the deactivation: activating the user again must
    // not bring an old session id back to life.
    if (body.active && !*body.active) KORVANTA_CHECK(store::end_sessions(scope, body.id, std::nullopt));
    if (body.email) KORVANTA_CHECK(store::set_email(scope, body.id, *body.email));
    KORVANTA_CHECK(commit_scope(scope));
  }
  std::vector<std::string> changed;
  if (body.display_name) changed.push_back("display_name");
  if (body.active) changed.push_back(*body.active ? "active=true" : "active=false");
  if (body.email) changed.push_back("email");
  audit_user_change(pool, actor, "update", body.id,
                    fmt::format("by admin {}: {}", actor.user_id, fmt::join(changed, ", ")));
  return AccountStatus{"updated"};
}

core::Result<AccountStatus> delete_user(const db::Pool& pool, const Actor& actor,
                                        std::string_view user_id) {
  {
    KORVANTA_TRY(scope, begin_write(pool));
    KORVANTA_TRY(standing, store::admin_standing(scope, user_id));
    if (standing.last())
      return core::fail(core::DomainError::validation("error.auth.last_admin_delete"));
    KORVANTA_CHECK(store::delete_user(scope, user_id));
    KORVANTA_CHECK(commit_scope(scope));
  }
  audit_user_change(pool, actor, "delete", user_id, fmt::format("by admin {}", actor.user_id));
  return AccountStatus{"deleted"};
}

core::Result<CompaniesReplaced> set_user_companies(const db::Pool& pool, const Actor& actor,
                                                   const SetCompaniesBody& body) {
  {
    // All or nothing: a user left half-way without rows would read as a user of default.
    KORVANTA_TRY(scope, begin_write(pool));
    KORVANTA_CHECK(store::clear_user_companies(scope, body.user_id));
    // Repeated entries, companies and users that do not exist are passed over.
    for (const auto& company : body.companies) {
      KORVANTA_TRY(added, store::add_user_company(scope, body.user_id, company, false));
      (void)added;
    }
    KORVANTA_CHECK(commit_scope(scope));
  }
  audit_user_change(pool, actor, "set_companies", body.user_id,
                    fmt::format("by admin {}: [{}]", actor.user_id, fmt::join(body.companies, ", ")));
  return CompaniesReplaced{"updated", static_cast<std::int64_t>(body.companies.size())};
}

core::Result<GroupsReplaced> set_user_groups(const db::Pool& pool, const Actor& actor,
                                             const SetUserGroupsBody& body) {
  {
    KORVANTA_TRY(scope, begin_write(pool));
    KORVANTA_TRY(before, store::admin_standing(scope, body.user_id));
    if (before.last_any()) {
      KORVANTA_TRY(admin_ids, store::system_admin_group_ids(scope));
      bool keeps = std::any_of(body.groups.begin(), body.groups.end(), [&](const auto& g) {
        return std::find(admin_ids.begin(), admin_ids.end(), g) != admin_ids.end();
      });
      if (!keeps)
        return core::fail(core::DomainError::validation("error.auth.last_admin_demote"));
    }
    KORVANTA_CHECK(store::clear_user_groups(scope, body.company_id, body.user_id));
    for (const auto& group : body.groups) {
      KORVANTA_TRY(joined, store::add_user_group(scope, body.company_id, body.user_id, group));
      // The company trigger refuses every membership of a company that does not exist.
      if (!joined)
        return core::fail(db::constraint_error(
            db::Constraint::Company, std::string(db::kMissingCompanyText)));
    }
    // The listed id may name another company's Admin group, which grants nothing here: judge
    // by what the user is once the change is made.
    if (before.last()) {
      KORVANTA_TRY(after, store::admin_standing(scope, body.user_id));
      if ((before.last_any() && !after.in_any) || (before.last_global() && !after.in_global))
        return core::fail(core::DomainError::validation("error.auth.last_admin_demote"));
    }
    KORVANTA_CHECK(commit_scope(scope));
  }
  audit_user_change(pool, actor, "set_groups", body.user_id,
                    fmt::format("by admin {}: company {} [{}]", actor.user_id, body.company_id,
                                fmt::join(body.groups, ", ")));
  return GroupsReplaced{"updated", static_cast<std::int64_t>(body.groups.size())};
}

namespace {

// Stores the hash and ends the user's sessions, but the acting one, in one transaction.
core::Status store_admin_password(const db::Pool& pool, const Actor& actor,
                                  std::string_view user_id, std::string_view hash) {
  KORVANTA_TRY(scope, begin_write(pool));
  KORVANTA_CHECK(store::set_password_hash(scope, user_id, hash));
  std::optional<std::string_view> keep;
  if (actor.session_id) keep = *actor.session_id;
  KORVANTA_CHECK(store::end_sessions(scope, user_id, keep));
  return commit_scope(scope);
}

}  // namespace

core::Result<AccountStatus> set_user_password(const db::Pool& pool, const Actor& actor,
                                              const ChangePasswordBody& body) {
  KORVANTA_CHECK(admin_password_rule(body.new_password));
  KORVANTA_TRY(hash, auth::hash_password(body.new_password));
  KORVANTA_CHECK(store_admin_password(pool, actor, body.user_id, hash));
  audit_user_change(pool, actor, "password_changed", body.user_id,
                    fmt::format("by admin {}", actor.user_id));
  return AccountStatus{"password_changed"};
}

core::Result<TemporaryPassword> reset_user_password(const db::Pool& pool, const Actor& actor,
                                                    std::string_view user_id) {
  TemporaryPassword answer;
  answer.temporary_password = make_temporary_password();
  KORVANTA_TRY(hash, auth::hash_password(answer.temporary_password));
  KORVANTA_CHECK(store_admin_password(pool, actor, user_id, hash));
  audit_user_change(pool, actor, "admin_reset_password", user_id,
                    fmt::format("by admin {}", actor.user_id));
  return answer;
}

}  // namespace korvanta::users
