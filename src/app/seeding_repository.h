#pragma once
// The statements of the start-up seeding: each writes a built-in row only where none is stored,
// so that whatever the users changed stays as it is.

#include "app/seeding.h"
#include "db/pool.h"

namespace korvanta::app::storage {

db::DbResult<std::int64_t> insert_bank_profile(db::Executor& ex, const BankProfileSeed& p);
// A setting of company default.
db::DbResult<std::int64_t> insert_default_setting(db::Executor& ex, const SettingSeed& s);

}  // namespace korvanta::app::storage
