#pragma once
// The statements of sessions, the sign-in lock and the user reads of the sign-in routes. Every
// function takes the executor it runs on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::auth::store {

core::Status insert_session(db::Executor& ex, std::string_view id, std::string_view user_id,
                            std::string_view expires_at, bool verified);

// A session with its user, as /me and /check read it.
struct SessionRow {
  std::string user_id, expires_at;
  std::int64_t verified = 0;
  std::string username, display_name;
  std::int64_t active = 0;
  std::optional<std::string> locale;
};
core::Result<std::optional<SessionRow>> find_session(db::Executor& ex, std::string_view id);

// Group names of the user in every company, distinct and sorted.
core::Result<std::vector<std::string>> user_group_names(db::Executor& ex,
                                                        std::string_view user_id);
// Company ids of the user's user_companies rows, in the order the database gives them.
core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id);
core::Result<std::int64_t> count_users(db::Executor& ex);

struct ActiveUserRow {
  std::string id, username;
};
core::Result<std::optional<ActiveUserRow>> find_active_user(db::Executor& ex,
                                                            std::string_view user_id);

// The sign-in lock columns of a users row. `locked_until` none clears the lock; `keep_lock`
// leaves it as it is.
core::Status set_failures(db::Executor& ex, std::string_view user_id, std::int64_t attempts,
                          std::optional<std::string_view> locked_until, bool keep_lock);

}  // namespace korvanta::auth::store
