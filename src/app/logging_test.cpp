/*
 * Pins down the filter grammar, the exact text of a line and the choice of log directory. The
 * directory test changes the working directory and the environment of the whole process, so it
 * cannot share that process with tests running at the same time.
 */
#include "app/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "testing/temp_dir.h"

namespace korvanta::app {
namespace {

TEST(Logging, FilterGrammar) {
  using L = spdlog::level::level_enum;
  auto f = parse_log_filter(" warn , korvanta::db=debug,integrations = trace ");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->global, L::warn);
  EXPECT_EQ(f->targets.at("korvanta::db"), L::debug);
  EXPECT_EQ(f->targets.at("integrations"), L::trace);
  auto only_target = parse_log_filter("korvanta=debug");
  ASSERT_TRUE(only_target);
  EXPECT_EQ(only_target->global, L::info);
  // The first two contain no item at all, and "INFO" fails because level names are case-sensitive.
  for (auto bad : {"", " , ", "verbose", "korvanta=", "=debug", "INFO"})
    EXPECT_FALSE(parse_log_filter(bad)) << bad;
}

TEST(Logging, LineFormat) {
  spdlog::details::log_msg msg("korvanta::db", spdlog::level::info, "Hallo wereld");
  // 1711886405 s after the epoch is 12:00:05 UTC on 31 March 2024, and the remaining 123456
  // microseconds become the fraction.
  msg.time = std::chrono::system_clock::time_point(std::chrono::microseconds(1711886405123456));
  spdlog::memory_buf_t out;
  LineFormatter(false).format(msg, out);
  EXPECT_EQ(fmt::to_string(out), "2024-03-31T12:00:05.123456Z  INFO korvanta::db: Hallo wereld\n");

  msg.level = spdlog::level::err;
  spdlog::memory_buf_t coloured;
  LineFormatter(true).format(msg, coloured);
  EXPECT_EQ(fmt::to_string(coloured),
            "2024-03-31T12:00:05.123456Z \x1b[31mERROR\x1b[0m korvanta::db: Hallo wereld\n");
}

TEST(Logging, DirectoryFollowsTheDatabaseUrl) {
  testing::TempDir work;
  const auto restore_cwd = std::filesystem::current_path();
  // Relative URLs such as "sqlite:./data/k.db" resolve against the working directory, so what
  // log_directory creates lands in the temporary one.
  std::filesystem::current_path(work.path());
  struct Case {
    const char* url;  // nullptr: unset
    const char* appdata;
    std::filesystem::path expected;
  };
  // No directory can be created below /proc/nonexistent, which forces the fallback to APPDATA or
  // the working directory.
  const std::vector<Case> cases{
      {nullptr, nullptr, work.path()},
      {"sqlite:./data/k.db", nullptr, "./data"},
      {"sqlite:k.db", nullptr, work.path()},
      {"plain/k.db", nullptr, work.path()},
      {"sqlite:", "/tmp/appdata-x", "/tmp/appdata-x/Korvanta"},
      {"sqlite:/proc/nonexistent/k.db", "/tmp/appdata-y", "/tmp/appdata-y/Korvanta"},
      {"sqlite:/proc/nonexistent/k.db", nullptr, work.path()},
      // Values that are not valid UTF-8 count as unset.
      {"sqlite:./x\xff/k.db", nullptr, work.path()},
      {"sqlite:", "/tmp/appdata-\xff", work.path()},
  };
  for (const auto& c : cases) {
    c.url ? ::setenv("DATABASE_URL", c.url, 1) : ::unsetenv("DATABASE_URL");
    c.appdata ? ::setenv("APPDATA", c.appdata, 1) : ::unsetenv("APPDATA");
    EXPECT_EQ(log_directory(work.path()), c.expected) << (c.url ? c.url : "(unset)");
  }
  // log_directory creates the database's directory itself, but only for a URL it accepts.
  EXPECT_TRUE(std::filesystem::is_directory(work / "data"));
  EXPECT_FALSE(std::filesystem::exists(work / "x\xff"));
  ::unsetenv("DATABASE_URL");
  ::unsetenv("APPDATA");
  std::filesystem::current_path(restore_cwd);
}

}  // namespace
}  // namespace korvanta::app
