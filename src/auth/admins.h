#pragma once
// Administrator facts over all companies: the last-administrator test that user changes and
// deletions consult, and the group row of the users list.

#include <string>
#include <string_view>

#include "auth/records.h"
#include "core/error.h"
#include "core/encoding.h"
#include "db/pool.h"

namespace korvanta::auth {

// True when the user belongs to a group named Admin in some company and no other active user
// belongs to one in any company. Not an administrator (or a failed first read): false.
core::Result<bool> is_last_admin(const db::Pool& pool, std::string_view user_id);

// One row (group_id, name, company_id) of the users list's group query as a UserGroupItem.
core::Result<UserGroupItem> user_group_row(const db::Row& row);

// SHA-256 of the text as 64 lower-case hex digits (reset tokens are stored by this digest).
inline std::string sha256_hex(std::string_view text) { return core::sha256_hex(text); }

}  // namespace korvanta::auth
