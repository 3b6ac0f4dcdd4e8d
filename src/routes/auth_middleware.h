#pragma once
// The authentication middleware: the gate in front of every handler of the API.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::routes {

// Paths that pass without identification: exact matches, and for the two single sign-on entry
// points also the paths below them ("/api/v1/oauth/login/..."). Matched on the raw path.
bool is_public_path(std::string_view path);

// The values of the query's "company_id=" pairs, raw (not decoded), in order.
std::vector<std::string> collect_query_company_ids(std::string_view query);

// Read-only (permissions::is_read_only) from the user's groups. A failed read is an error, which
// refuses the change.
core::Result<bool> is_read_only_user(db::Executor& ex, std::string_view user_id);

// The active key of an active user that a bearer token is.
struct ApiKeyMatch {
  std::string id, company_id, user_id;
};
// Finds the key a bearer token is: none when no key matches; an error when the keys cannot be
// read. The keys are the user administration's; the application hands its lookup in.
using ApiKeyLookup =
    std::function<core::Result<std::optional<ApiKeyMatch>>(db::Executor&, std::string_view)>;

// The authentication middleware. Refusals are bare 401, 403 or 500 answers. It removes incoming
// x-korvanta-key-company and x-korvanta-caller headers and sets both for callers it admits, and
// keeps the caller it identified on the request (permissions::kept_caller) for the guards. It
// checks no permission key: the route wrapper does, once the body is read, in the company the
// company guard resolved.
http::Layer auth_middleware(state::AppState state, ApiKeyLookup find_key);

}  // namespace korvanta::routes
