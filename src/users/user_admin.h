#pragma once
// The administration of users by holders of admin.users: the list, creation, change and
// deletion, the company list and the group memberships, and passwords set or reset by an
// administrator. The last active administrator (of the installation, or of any company) cannot
// be deactivated, deleted or taken out of the Admin groups: each such change tests this inside
// its own write transaction, so two changes at once cannot both pass.

#include <optional>
#include <string>
#include <string_view>

#include "users/user_answers.h"
#include "users/user_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::users {

// Who acts: the administrator's user id and the session the request came with (kept alive
// when the administrator changes the own password).
struct Actor {
  std::string user_id;
  std::optional<std::string> session_id;
};

// Passwords that an administrator chooses are at least this many bytes.
inline constexpr std::size_t kAdminPasswordMinBytes = 8;

core::Result<UserList> list_users(const db::Pool& pool);
core::Result<UserCreated> create_user(const db::Pool& pool, const CreateUserBody& body);
core::Result<AccountStatus> update_user(const db::Pool& pool, const Actor& actor,
                                        const UpdateUserBody& body);
core::Result<AccountStatus> delete_user(const db::Pool& pool, const Actor& actor,
                                        std::string_view user_id);
core::Result<CompaniesReplaced> set_user_companies(const db::Pool& pool, const Actor& actor,
                                                   const SetCompaniesBody& body);
core::Result<GroupsReplaced> set_user_groups(const db::Pool& pool, const Actor& actor,
                                             const SetUserGroupsBody& body);
// Both end the user's sessions (but the acting one).
core::Result<AccountStatus> set_user_password(const db::Pool& pool, const Actor& actor,
                                              const ChangePasswordBody& body);
core::Result<TemporaryPassword> reset_user_password(const db::Pool& pool, const Actor& actor,
                                                    std::string_view user_id);

// A temporary password: 32 lower-case hexadecimal digits of 128 random bits.
std::string make_temporary_password();

}  // namespace korvanta::users
