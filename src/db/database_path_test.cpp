#include "db/database_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvanta::db {
namespace {

// The restore routes write the pending file beside the path this gives, and start-up looks
// for it there: both must name the file the pool opens.
TEST(DatabasePath, FollowsThePoolsReadingOfTheUrl) {
  struct Case {
    const char* url;  // nullptr: unset
    const char* expected_url;
    const char* expected_path;
  };
  const Case cases[] = {
      {nullptr, "sqlite:./data/korvanta.db", "./data/korvanta.db"},
      {"sqlite:/srv/books/k.db", "sqlite:/srv/books/k.db", "/srv/books/k.db"},
      {"sqlite:///srv/books/k.db", "sqlite:///srv/books/k.db", "/srv/books/k.db"},
      {"sqlite:./k.db?mode=rwc", "sqlite:./k.db?mode=rwc", "./k.db"},
      {"books/k.db", "books/k.db", "books/k.db"},
      {"", "", ""},  // set but empty: used as it stands, no default
      {"sqlite:./x\xff/k.db", "sqlite:./data/korvanta.db", "./data/korvanta.db"},  // not UTF-8
  };
  for (const auto& c : cases) {
    c.url ? ::setenv("DATABASE_URL", c.url, 1) : ::unsetenv("DATABASE_URL");
    EXPECT_EQ(database_url(), c.expected_url) << (c.url ? c.url : "(unset)");
    EXPECT_EQ(database_path(), c.expected_path) << (c.url ? c.url : "(unset)");
  }
  ::unsetenv("DATABASE_URL");
}

}  // namespace
}  // namespace korvanta::db
