#include "http/router.h"

#include <gtest/gtest.h>

namespace korvanta::http {
namespace {

Handler named(std::string name) {
  return [name](Request&) { return Response::text(200, name); };
}

Router sample() {
  Router module;
  module.get("/", named("list"))
      .get("/export", named("export"))
      .get("/:id", named("by-id"))
      .put("/:id", named("update"))
      .get("/:id/lines/:line", named("line"));
  Router api;
  api.mount("/api/v1/things", std::move(module));
  Router special;
  special.post("/run", named("special"));
  api.mount("/api/v1/things/special", std::move(special));
  return api;
}

TEST(Router, MatchesByRawPathWithStaticSegmentsBeforeParameters) {
  Router r = sample();
  struct Case {
    std::string method, path, handler;  // empty handler: no route for the path
    std::vector<std::pair<std::string, std::string>> params;
  };
  const Case cases[] = {
      {"GET", "/api/v1/things", "list", {}},
      {"GET", "/api/v1/things/", "", {}},  // no trailing-slash match
      {"GET", "/api/v1/things/export", "export", {}},
      {"GET", "/api/v1/things/42", "by-id", {{"id", "42"}}},
      {"GET", "/api/v1/things/a%20b", "by-id", {{"id", "a b"}}},
      {"HEAD", "/api/v1/things/42", "by-id", {{"id", "42"}}},
      {"PUT", "/api/v1/things/7", "update", {{"id", "7"}}},
      {"GET", "/api/v1/things/7/lines/3", "line", {{"id", "7"}, {"line", "3"}}},
      {"POST", "/api/v1/things/special/run", "special", {}},
      {"GET", "/api/v1/things//lines/3", "", {}},  // a parameter is never empty
      {"GET", "/api/v1/thing", "", {}},
      {"GET", "/API/v1/things", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto m = r.match(c.method, c.path);
    if (c.handler.empty()) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    ASSERT_TRUE(m && m->route);
    Request req;
    EXPECT_EQ(m->route->handler(req).body(), c.handler);
    EXPECT_EQ(m->params, c.params);
  }
}

TEST(Router, KnownPathWithOtherMethodHasNoRouteButListsAllowedMethods) {
  Router r = sample();
  auto m = r.match("DELETE", "/api/v1/things/9");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->route, nullptr);
  EXPECT_EQ(m->allow, "GET,HEAD,PUT");
  auto special = r.match("GET", "/api/v1/things/special/run");
  ASSERT_TRUE(special.has_value());
  EXPECT_EQ(special->route, nullptr);
  EXPECT_EQ(special->allow, "POST");
}

TEST(Router, RefusesDuplicateAndConflictingRegistrations) {
  Router r;
  r.get("/a/:id", named("x"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(r.get("/a/:id", named("y")), "assertion failed: route registered twice: GET /a/:id");
  // Two tables mounted where their paths meet.
  Router module;
  module.get("/:id", named("y"));
  EXPECT_DEATH(r.mount("/a", std::move(module)), "route registered twice: GET /a/:id");
  EXPECT_DEATH(r.get("/a/:other/b", named("y")), "conflicting path parameters in /a/:other/b");
  EXPECT_DEATH(r.get("relative", named("y")), "route path must begin with '/': relative");
}

TEST(Router, CarriesBodyLimitPerRoute) {
  Router r;
  r.post("/upload", named("u"), {.body_limit = 50u << 20});
  auto m = r.match("POST", "/upload");
  ASSERT_TRUE(m && m->route);
  EXPECT_EQ(m->route->options.body_limit, 50u << 20);
  EXPECT_EQ(r.match("POST", "/upload")->route->method, "POST");
}

}  // namespace
}  // namespace korvanta::http
