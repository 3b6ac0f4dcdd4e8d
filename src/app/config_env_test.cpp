/*
 * Checks the parser on one text that mixes the line rules, then the loader against real files and
 * the process environment.
 */
#include "app/config_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace korvanta::app {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The indented comment contains a '=', so it would come back as a pair if '#' were looked for
// before trimming.
TEST(ConfigEnv, LinesAreReadByTheFileRules) {
  const std::string text =
      "# comment\n"
      "  \t\n"
      "  DATABASE_URL  =   sqlite:./x.db  \r\n"
      "PORT=\"9000\"\n"
      "KORVANTA_BIND=0.0.0.0 # not a comment\n"
      "ADMIN_PASSWORD=\n"
      "no equals sign\n"
      "   # indented comment=1\n"
      "EXPR=a=b=c\n"
      "=value without key\n"
      "PORT=9001";
  // Both PORT entries are expected: the parser keeps duplicates and leaves it to the loader's
  // order to decide.
  EXPECT_EQ(parse_config_env(text), (Pairs{{"DATABASE_URL", "sqlite:./x.db"},
                                           {"PORT", "\"9000\""},
                                           {"KORVANTA_BIND", "0.0.0.0 # not a comment"},
                                           {"ADMIN_PASSWORD", ""},
                                           {"EXPR", "a=b=c"},
                                           {"PORT", "9001"}}));
}

// The steps build on each other, as the variables carry over from one load to the next.
TEST(ConfigEnv, FirstFileFoundWinsAndReplacesTheEnvironment) {
  testing::TempDir exe, work;
  ::setenv("KV_TEST_A", "inherited", 1);
  ::unsetenv("KV_TEST_B");
  // Only the working directory's file names KV_TEST_B, so that variable shows whether the second
  // file was read.
  testing::write_file(exe / "config.env", "KV_TEST_A=from exe\n");
  testing::write_file(work / "config.env", "KV_TEST_A=from work\nKV_TEST_B=from work\n");
  load_config_env(exe.path(), work.path());
  EXPECT_STREQ(std::getenv("KV_TEST_A"), "from exe");
  EXPECT_EQ(std::getenv("KV_TEST_B"), nullptr);  // the second file is not looked at

  // Not UTF-8: nothing is set, and the working directory's file is not tried either.
  testing::write_file(exe / "config.env", "KV_TEST_A=\xff\xfe\n");
  load_config_env(exe.path(), work.path());
  // This value is left from the first load; the rejected file did not touch it.
  EXPECT_STREQ(std::getenv("KV_TEST_A"), "from exe");
  EXPECT_EQ(std::getenv("KV_TEST_B"), nullptr);

  // No executable directory: the working directory's file is used.
  load_config_env(std::nullopt, work.path());
  EXPECT_STREQ(std::getenv("KV_TEST_B"), "from work");
  ::unsetenv("KV_TEST_A");
  ::unsetenv("KV_TEST_B");
}

}  // namespace
}  // namespace korvanta::app
