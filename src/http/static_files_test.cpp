// The static file service when the process runs out of descriptors: the file exists, so the
// answer is a 503 that nobody may cache, never a 404 that a browser keeps for five minutes.
#include "http/web.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace korvanta::http {
namespace {

namespace fs = std::filesystem;

TEST(StaticFiles, OutOfDescriptorsIsAnUncachedServiceUnavailable) {
  const fs::path root = fs::temp_directory_path() / ("korvanta-static-" + std::to_string(::getpid()));
  fs::create_directories(root / "static");
  std::ofstream(root / "static" / "app.js") << "var x = 1;";
  WebApp web(nullptr, WebDirs{root / "static", root / "docs"});
  Request req("GET", "/app.js"), missing_req("GET", "/missing.js");
  ASSERT_EQ(web.handle(req).status(), 200);

  // Use up every descriptor under a lowered limit, then ask again.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  const int open_error = errno;
  Response starved = web.handle(req);
  Response missing = web.handle(missing_req);
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(open_error, EMFILE);
  EXPECT_EQ(starved.status(), 503);
  EXPECT_EQ(starved.header("cache-control"), "no-store");
  EXPECT_EQ(missing.status(), 503);  // not knowing whether it exists is no reason for a 404
  Request again("GET", "/app.js");
  Response served = web.handle(again);
  EXPECT_EQ(served.status(), 200);
  EXPECT_EQ(served.header("cache-control"), "public, max-age=300, must-revalidate");
  fs::remove_all(root);
}

}  // namespace
}  // namespace korvanta::http
