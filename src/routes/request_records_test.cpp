// Reading records straight from HTTP requests: refusals come back as plain-text responses.

#include <gtest/gtest.h>

#include "routes/request_records.h"
#include "json/samples_test.h"

namespace korvanta::routes {
using namespace json::sample;
namespace {

// The URL is fixed so that the query test finds company_id and year in it; the body tests never
// look at it.
http::Request post(std::vector<http::Header> headers, std::string body) {
  return http::Request("POST", "/api/v1/x?company_id=acme&year=2024", std::move(headers),
                       std::move(body));
}

TEST(RequestRecords, BodyAndRefusals) {
  // The header name is capitalised here and lower case below, and both must pass the content-type
  // gate.
  auto ok = post({{"Content-Type", "application/json"}}, R"({"id":"a"})");
  auto v = read_request_body<IdPayload>(ok);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->id, "a");

  auto wrong_type = post({{"content-type", "text/plain"}}, R"({"id":"a"})");
  auto r = read_request_body<IdPayload>(wrong_type);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status(), 415);
  EXPECT_EQ(r.error().header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.error().body(), "Expected request with `Content-Type: application/json`");
  EXPECT_FALSE(wrong_type.body_read());  // the gate comes before the body

  // Well-formed JSON with a number where the record wants a string: the refusal comes from reading
  // the record, hence 422 and not 413 or 415.
  auto bad = post({{"content-type", "application/json"}}, R"({"id":5})");
  auto b = read_request_body<IdPayload>(bad);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().status(), 422);

  // Sixteen bytes against a limit of 8. The route's limit is below the JSON limit, so
  // json_body_bytes leaves it at 8, and the 413 shows that length is judged before the blank text
  // is parsed.
  auto big = post({{"content-type", "application/json"}}, std::string(16, ' '));
  big.set_body_limit(8);
  auto t = read_request_body<IdPayload>(big);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().status(), 413);
  EXPECT_EQ(t.error().body(), "Failed to buffer the request body: length limit exceeded");

  // A route that allows larger bodies still reads a JSON body only up to the JSON limit.
  auto huge = post({{"content-type", "application/json"}}, std::string(json::kBodyLimit + 1, ' '));
  // 50 MiB is far above the body's size of one byte over the JSON limit, so only the lowered limit
  // can cause this 413.
  huge.set_body_limit(std::size_t{50} << 20);
  auto h = read_request_body<IdPayload>(huge);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().status(), 413);
  EXPECT_EQ(huge.body_limit(), json::kBodyLimit);  // refused while receiving, not after buffering all

  // Without a content type the gate refuses, and the optional reader turns that refusal into no
  // record; the empty object below does give one.
  auto none = post({}, "");
  EXPECT_TRUE(read_optional_request_body<TotpSetupBody>(none) == std::nullopt);
  auto some = post({{"content-type", "application/json"}}, "{}");
  EXPECT_TRUE(read_optional_request_body<TotpSetupBody>(some).has_value());
}

TEST(RequestRecords, Query) {
  auto req = post({}, "");
  auto q = read_request_query<ListQuery>(req);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->company_id, "acme");
  EXPECT_EQ(q->year, 2024);

  // A query value that does not parse answers 400, where a body member of the wrong type answers
  // 422.
  http::Request bad("GET", "/api/v1/x?year=x");
  auto r = read_request_query<ListQuery>(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status(), 400);
  EXPECT_EQ(r.error().header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.error().body(), "Failed to deserialize query string: invalid digit found in string");
}

}  // namespace
}  // namespace korvanta::routes
