/*
 * Short builders for the errors that sign-in returns, so that its services word them alike.
 */
#pragma once
// The refusals the sign-in services share.

#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::auth {

inline core::DomainError storage_error(const db::DbError& e) { return db::to_storage_error(e); }
inline core::DomainError auth_failed(std::string_view key) {
  return core::DomainError::auth_failed(std::string(key));
}
// Login also uses this key with auth_failed for a locked account, so the key alone does not tell
// the two refusals apart.
inline core::DomainError login_rate_limited() {
  return core::DomainError::rate_limited("error.auth.rate_limited");
}

}  // namespace korvanta::auth
