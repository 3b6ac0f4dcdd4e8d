#include "db/database_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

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

// The file's own lock: every name of a file this process holds answers held (a second
// description would meet the process's own lock), while another description finds it taken.
TEST(DatabasePath, TheFileLockFollowsTheFileNotTheName) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const auto other_holds = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // no SQLite connection of this process has these files open
    return taken;
  };
  testing::write_file(dir / "k.db", "");
  testing::write_file(dir / "busy.db", "");
  fs::create_symlink(dir / "k.db", dir / "link.db");
  fs::create_hard_link(dir / "k.db", dir / "hard.db");
  fs::create_directory(dir / "folder.db");
  const int busy = ::open((dir / "busy.db").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);

  const std::pair<const char*, FileLock> cases[] = {
      {"missing.db", FileLock::no_file}, {"folder.db", FileLock::not_a_file},
      {"k.db", FileLock::held},          {"k.db", FileLock::held},
      {"link.db", FileLock::held},       {"hard.db", FileLock::held},
      {"busy.db", FileLock::in_use},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(lock_database_file((dir / name).string()).lock, expected) << name;
  EXPECT_TRUE(other_holds(dir / "k.db"));
  ::close(busy);
  EXPECT_EQ(lock_database_file((dir / "busy.db").string()).lock, FileLock::held);
  EXPECT_TRUE(other_holds(dir / "busy.db"));
}

}  // namespace
}  // namespace korvanta::db
