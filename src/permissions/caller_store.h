#pragma once
// The statements behind a caller: everything the gate and the guards judge a person by, read in
// one statement per request, and the permission key look-up of the guards. Every function takes
// the executor it runs on.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::permissions {

// A session with its user, as the gate and the session answer (/me, /check) judge it.
struct SessionFacts {
  std::string user_id, expires_at;
  std::int64_t verified = 0;
  std::string username, display_name;
  std::int64_t active = 0;
  std::optional<std::string> locale;
};

// What one read of a user's groups tells: the group names over all companies (for the read-only
// test) and the companies whose system group Admin the user belongs to.
struct GroupFacts {
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> admin_of;
};

// Everything a caller is judged by: the user's groups in every company, the companies assigned
// to the user, and the scenario companies with their parents.
struct CallerFacts {
  GroupFacts groups;
  std::vector<std::string> companies;
  std::vector<std::pair<std::string, std::string>> scenario_parents;
};

}  // namespace korvanta::permissions

namespace korvanta::permissions::store {

// The session with this id, its user and the caller facts of that user, in one statement; none
// when no session has the id. Whether the session is still valid is the caller's to judge.
struct SessionCaller {
  SessionFacts session;
  CallerFacts facts;
};
core::Result<std::optional<SessionCaller>> read_session_caller(db::Executor& ex,
                                                               std::string_view session_id);
// The caller facts of a user, in one statement (nothing for a user without rows).
core::Result<CallerFacts> read_user_caller(db::Executor& ex, std::string_view user_id);

// The union of the keys of the user's groups in that company.
core::Result<std::vector<std::string>> user_permission_keys(db::Executor& ex,
                                                            std::string_view company_id,
                                                            std::string_view user_id);
// Whether one of the user's groups in that company holds the key.
core::Result<bool> holds_permission(db::Executor& ex, std::string_view company_id,
                                    std::string_view user_id, std::string_view key);

}  // namespace korvanta::permissions::store
