// The web surface as start-up wires it: where the static and documentation directories come
// from. (The start-up stop for a CORS list that holds a wildcard is start-up's own, before the
// port: see startup_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "http/web.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

struct EnvGuard {
  explicit EnvGuard(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    ::unsetenv(n);
  }
  ~EnvGuard() {
    if (old) ::setenv(name, old->c_str(), 1);
    else ::unsetenv(name);
  }
  const char* name;
  std::optional<std::string> old;
};

TEST(WebDirs, EnvironmentThenBesideTheExecutableThenTheFixedFallback) {
  EnvGuard s("STATIC_DIR"), d("DOCS_DIR");
  const fs::path exe = fs::temp_directory_path() / ("korvanta-webdirs-" + std::to_string(::getpid()));
  fs::remove_all(exe);
  fs::create_directories(exe);

  // Nothing beside the executable, nothing set, or no executable path at all.
  for (const std::optional<fs::path>& dir : {std::optional<fs::path>(exe), std::optional<fs::path>()}) {
    EXPECT_EQ(http::resolve_static_dir(dir), fs::path("crates/korvanta-web/static"));
    EXPECT_EQ(http::resolve_docs_dir(dir), fs::path("docs"));
  }
  // Something of that name beside the executable, even a plain file.
  fs::create_directories(exe / "static");
  std::ofstream(exe / "docs") << "x";
  EXPECT_EQ(http::resolve_static_dir(exe), exe / "static");
  EXPECT_EQ(http::resolve_docs_dir(exe), exe / "docs");
  // A set variable wins and is used unchecked; one that is not valid UTF-8 counts as unset.
  ::setenv("STATIC_DIR", "relative/ui", 1);
  ::setenv("DOCS_DIR", "/no/such/docs", 1);
  EXPECT_EQ(http::resolve_static_dir(exe), fs::path("relative/ui"));
  EXPECT_EQ(http::resolve_docs_dir(exe), fs::path("/no/such/docs"));
  ::setenv("STATIC_DIR", "\xff\xfe", 1);
  EXPECT_EQ(http::resolve_static_dir(exe), exe / "static");
  fs::remove_all(exe);
}

}  // namespace
}  // namespace korvanta
