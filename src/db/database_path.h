#pragma once
#include <string>

namespace korvanta::db {

// The database URL: DATABASE_URL, or "sqlite:./data/korvanta.db" when it is unset (an empty
// value is used as it stands).
std::string database_url();

// The database file that the pool opens for database_url(), by the pool's own rule, so that
// start-up, backups and restores all act on that one file. A URL the pool cannot read gives the
// URL without its leading "sqlite:".
std::string database_path();

}  // namespace korvanta::db
