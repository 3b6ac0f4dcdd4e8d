#pragma once
// API keys: created for one user and one company, shown once, kept as an Argon2 hash and the
// key's first eight characters, listed and revoked by holders of admin.api_keys.

#include <optional>
#include <string>
#include <string_view>

#include "auth/user_admin.h"
#include "auth/user_answers.h"
#include "auth/user_records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::permissions {
class Caller;
}

namespace korvanta::auth {

core::Result<ApiKeyList> list_api_keys(const db::Pool& pool,
                                       const std::optional<std::string>& company_id);

// Without user_id the key acts as the caller. A key for another user needs an administrator of
// the key's company; every key's user must be able to work in the key's company. Refusals:
// AccessDenied "error.access_denied.admin_only" and "error.access_denied.company".
core::Result<ApiKeyCreated> create_api_key(const db::Pool& pool,
                                           const permissions::Caller& actor,
                                           const CreateApiKeyBody& body);

// Switches the key off; an id that names no key changes nothing. Audited with the acting user.
core::Result<AccountStatus> revoke_api_key(const db::Pool& pool, const Actor& actor,
                                           std::string_view key_id);

// Two random version-4 UUIDs joined by "-": 73 characters.
std::string make_api_key();

}  // namespace korvanta::auth
