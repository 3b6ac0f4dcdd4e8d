#include "http/layers.h"

#include <gtest/gtest.h>

namespace korvanta::http {
namespace {

Api api_with(std::string_view cors_setting) {
  Router r;
  r.get("/api/v1/x", [](Request&) { return Response::text(200, "x"); });
  ApiLayers layers;
  layers.cors = *CorsConfig::from_value(cors_setting);
  return Api(std::move(r), std::move(layers));
}

std::optional<std::string_view> allow_origin(const Api& api, std::optional<std::string> origin) {
  Request req("GET", "/api/v1/x", origin ? std::vector<Header>{{"Origin", *origin}}
                                         : std::vector<Header>{});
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
  EXPECT_EQ(allow_origin(two, "https://B.example"), std::nullopt);
  EXPECT_EQ(allow_origin(two, std::nullopt), std::nullopt);
}

TEST(ApiLayers, UnknownPathsAreLeftToTheFallbackAndEmptyMiddlewareSlotsPassThrough) {
  Api api = api_with("");
  Request unknown("GET", "/api/v1/y");
  EXPECT_FALSE(api.handle(unknown).has_value());
  Request known("GET", "/api/v1/x?company_id=a");
  auto res = api.handle(known);
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->body(), "x");
}

}  // namespace
}  // namespace korvanta::http
