#pragma once
// Rows the rest of the system takes for granted: a company by id, and the first administrator
// of an empty installation. Errors are the access layer's own, as start-up reports them. Both
// run on the executor they are given (the pool, or a caller's open transaction).

#include <string_view>

#include "db/pool.h"

namespace korvanta::companies::storage {

// Inserts the company when no row has its id; an existing company keeps its name and every
// other column.
db::DbResult<void> ensure_company(db::Executor& ex, std::string_view id, std::string_view name);
db::DbResult<void> ensure_company(const db::Pool& pool, std::string_view id, std::string_view name);

// While the users table is empty: creates the user (display name "Administrator"), gives it
// access to company default and membership of default's system group Admin. Does nothing once
// any user exists. Failures of the two access rows are not reported.
db::DbResult<void> ensure_admin_user(db::Executor& ex, std::string_view username,
                                     std::string_view password_hash);
db::DbResult<void> ensure_admin_user(const db::Pool& pool, std::string_view username,
                                     std::string_view password_hash);

}  // namespace korvanta::companies::storage
