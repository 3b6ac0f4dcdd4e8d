/*
 * Checks the layers by passing hand-made requests straight to Api::handle, with no server
 * involved. api_with builds an Api with one GET route, a given CORS setting and empty middleware
 * slots, and allow_origin sends it a request and reads back the resulting header. The test of
 * throwing handlers builds its own router, as it needs routes that fail.
 */
#include "http/layers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvanta::http {
namespace {

Api api_with(std::string_view cors_setting) {
  Router r;
  r.get("/api/v1/x", [](Request&) { return Response::text(200, "x"); });
  ApiLayers layers;
  // Dereferenced unchecked, so the setting must be one that from_value accepts, not a list with a
  // star in it.
  layers.cors = *CorsConfig::from_value(cors_setting);
  return Api(std::move(r), std::move(layers));
}

std::optional<std::string_view> allow_origin(const Api& api, std::optional<std::string> origin) {
  Request req("GET", "/api/v1/x", origin ? std::vector<Header>{{"Origin", *origin}}
                                         : std::vector<Header>{});
  // Static because the returned view points into this response. The next call overwrites it, so
  // use each result before calling again.
  static Response last;
  last = *api.handle(req);
  return last.header("access-control-allow-origin");
}

TEST(CorsLayer, AnyOriginAnswersStarEvenWithoutOriginHeader) {
  Api api = api_with(" * ");
  EXPECT_EQ(allow_origin(api, std::nullopt), "*");
  EXPECT_EQ(allow_origin(api, "https://elsewhere.example"), "*");
}

TEST(CorsLayer, EmptyListAllowsNoOriginAndListedOriginsMatchExactly) {
  Api none = api_with(",");
  EXPECT_EQ(allow_origin(none, "http://localhost"), std::nullopt);
  Api two = api_with("https://a.example, https://b.example");
  EXPECT_EQ(allow_origin(two, "https://b.example"), "https://b.example");
  // Origins are compared byte for byte, so the capital B is enough to miss.
  EXPECT_EQ(allow_origin(two, "https://B.example"), std::nullopt);
  EXPECT_EQ(allow_origin(two, std::nullopt), std::nullopt);
}

TEST(ApiLayers, UnknownPathsAreLeftToTheFallbackAndEmptyMiddlewareSlotsPassThrough) {
  Api api = api_with("");
  Request unknown("GET", "/api/v1/y");
  EXPECT_FALSE(api.handle(unknown).has_value());
  // The query string takes no part in finding the route.
  Request known("GET", "/api/v1/x?company_id=a");
  auto res = api.handle(known);
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->body(), "x");
}

// A handler that throws, whatever it throws, is answered with the error record of an internal
// error through every layer, never an empty body.
TEST(ApiLayers, AHandlerThatThrowsAnswersTheInternalErrorRecord) {
  Router r;
  r.post("/api/v1/std", [](Request&) -> Response { throw std::out_of_range("date out of range"); });
  // An int is no std::exception, so this one reaches the catch-all branch.
  r.post("/api/v1/other", [](Request&) -> Response { throw 42; });
  ApiLayers layers;
  layers.cors = *CorsConfig::from_value("*");
  Api api(std::move(r), std::move(layers));
  for (const char* path : {"/api/v1/std", "/api/v1/other"}) {
    Request req("POST", path);
    auto res = api.handle(req);
    ASSERT_TRUE(res.has_value()) << path;
    EXPECT_EQ(res->status(), 500) << path;
    EXPECT_EQ(res->header("content-type"), "application/json") << path;
    EXPECT_EQ(res->body(),
              R"({"error":"Internal error — see server logs","error_key":"error.internal",)"
              R"("error_params":{}})")
        << path;
    // Its presence shows that the 500 travelled out through the CORS layer like a normal answer.
    EXPECT_EQ(res->header("access-control-allow-origin"), "*") << path;
  }
}

}  // namespace
}  // namespace korvanta::http
