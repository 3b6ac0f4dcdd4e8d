#include "db/database_path.h"

#include <cstdlib>

#include "core/text.h"
#include "db/pool.h"

namespace korvanta::db {

std::string database_url() {
  // A value that is not valid UTF-8 counts as unset.
  const char* v = std::getenv("DATABASE_URL");
  return v && core::is_valid_utf8(v) ? std::string(v) : std::string("sqlite:./data/korvanta.db");
}

std::string database_path() {
  const std::string url = database_url();
  if (auto path = db::database_path_from_url(url)) return *path;
  constexpr std::string_view prefix = "sqlite:";
  return url.starts_with(prefix) ? url.substr(prefix.size()) : url;
}

}  // namespace korvanta::db
