#include "db/database_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db/pool.h"
#include "testing/temp_dir.h"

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

// The pool opens what the start made absolute: the same file, whatever a started program's
// working directory, with the URL's options kept and its escapes read as before.
TEST(DatabasePath, TheFileIsMadeAbsoluteAndTheUrlKeepsItsOptions) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* url;
    std::string absolute_url;
  };
  const Case cases[] = {
      {"sqlite:./data/korvanta.db", "sqlite:" + cwd + "/data/korvanta.db"},
      {"sqlite:k.db?mode=ro", "sqlite:" + cwd + "/k.db?mode=ro"},
      {"sqlite://./a%20b/k.db", "sqlite:" + cwd + "/a b/k.db"},
      {"sqlite:../up/k.db", "sqlite:" + cwd + "/../up/k.db"},  // ".." left to the system
      {"sqlite:/srv/books/k.db", "sqlite:/srv/books/k.db"},
      {"sqlite::memory:", "sqlite::memory:"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(absolute_database_url(c.url), c.absolute_url) << c.url;
    // Read back by the pool's own rule, it names the file made absolute.
    auto configured = database_path_from_url(c.url);
    auto opened = database_path_from_url(absolute_database_url(c.url));
    ASSERT_EQ(configured.has_value(), opened.has_value()) << c.url;
    if (configured) {
      EXPECT_EQ(*opened, absolute_file(*configured)) << c.url;
    }
  }
  // A working directory whose name holds the URL's own marks ('%', '?') still reads back as
  // itself.
  testing::TempDir dir;
  const auto odd = dir.path() / "a%3Fb?c";
  std::filesystem::create_directory(odd);
  std::filesystem::current_path(odd);
  auto back = database_path_from_url(absolute_database_url("sqlite:k.db?mode=rwc"));
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (odd / "k.db").string());
  EXPECT_EQ(lock_file_of("/srv/books/k.db"), "/srv/books/k.db.lock");
}

}  // namespace
}  // namespace korvanta::db
