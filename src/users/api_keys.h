#pragma once
// API keys: created for one user and one company, shown once, kept as an Argon2 hash and the
// key's first eight characters, listed and revoked by holders of admin.api_keys.

#include <optional>
#include <string>
#include <string_view>

#include "users/user_admin.h"
#include "users/user_answers.h"
#include "users/user_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "routes/auth_middleware.h"
#include "users/verified_keys.h"

namespace korvanta::permissions {
class Caller;
}

namespace korvanta::users {

core::Result<ApiKeyList> list_api_keys(db::Executor& ex,
                                       const std::optional<std::string>& company_id);

// Without user_id the key acts as the caller. A key for another user needs an administrator of
// the key's company; every key's user must be able to work in the key's company. Refusals:
// AccessDenied "error.access_denied.admin_only" and "error.access_denied.company".
core::Result<ApiKeyCreated> create_api_key(db::Pool& pool,
                                           const permissions::Caller& actor,
                                           const CreateApiKeyBody& body);

// Switches the key off; an id that names no key changes nothing. Audited with the acting user.
core::Result<AccountStatus> revoke_api_key(db::Pool& pool, const Actor& actor,
                                           std::string_view key_id);

// The key a bearer token is: the active keys of active users with the token's first eight
// characters as prefix (or none yet, which the match then gets) are verified in turn, in the
// order read.
core::Result<std::optional<routes::ApiKeyMatch>> find_api_key(db::Executor& ex,
                                                              std::string_view token);
// The same, sparing the verification of a row that still holds the hash this token verified
// against before; a key that verifies is remembered.
core::Result<std::optional<routes::ApiKeyMatch>> find_api_key_remembering(
    db::Executor& ex, std::string_view token, VerifiedKeys& verified_keys);

// The lookup the authentication middleware is given: find_api_key with verified keys of its own.
routes::ApiKeyLookup api_key_lookup();

// Two random version-4 UUIDs joined by "-": 73 characters.
std::string make_api_key();

}  // namespace korvanta::users
