#include "integrations/provider_http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "testing/provider_stand_in.h"

namespace korvanta::integrations {
namespace {

// Every provider time limit of this test binary is shortened to 1.5 s (read once, before any
// provider request of the process).
const bool kShortLimits = (::setenv("KORVANTA_PROVIDER_TIMEOUT_MS", "1500", 1), true);

using json = nlohmann::ordered_json;

TEST(ProviderText, EncodingShorteningHexAndStatus) {
  // Encoding works on bytes, so the two-byte character becomes two escapes, while "~" stays as it
  // is. The slash is escaped as well, which makes the function fit for a single path part or query
  // value, not a whole path.
  EXPECT_EQ(url_encode("a b/\xC3\xA9~"), "a%20b%2F%C3%A9~");
  EXPECT_EQ(url_encode("x+y=z&q"), "x%2By%3Dz%26q");

  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string two_byte(400, 'x');
  // 200 characters in 400 bytes: a limit that counted bytes would cut this text in half, so it
  // must come back whole.
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  for (const Case& c : std::vector<Case>{
           {std::string(201, 'a'), std::string(200, 'a') + "\u2026"},
           {std::string(200, 'a'), std::string(200, 'a')},
           {e200, e200},                                  // 200 characters of two bytes each
           {e200 + "z", e200 + "\u2026"},
           {"", ""},
       })
    EXPECT_EQ(truncate_with_ellipsis(c.text, 200), c.expected) << c.text.size();

  const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(hex_string(bytes), "00abff");
  // An empty span gives an empty text, not an error.
  EXPECT_EQ(hex_string({}), "");

  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  // 599 has no entry in the phrase table and takes the fallback text.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// Three outcomes are told apart: the mock address is ignored and the fixed one used, it is
// accepted with trailing slashes removed, or it is refused with an error. Only a non-empty text
// can reach the last two.
TEST(ProviderBase, MockBaseUrlOnlyOnLoopback) {
  struct Case {
    json config;
    std::string expected;  // "" : refused
  };
  const std::string fixed = "https://api.example.test/v2";
  for (const Case& c : std::vector<Case>{
           {json::object(), fixed},
           {{{"mock_base_url", ""}}, fixed},  // empty counts as absent
           {{{"mock_base_url", 42}}, fixed},  // not a text: ignored
           {json::array(), fixed},
           {{{"mock_base_url", "http://127.0.0.1:8123/"}}, "http://127.0.0.1:8123"},
           {{{"mock_base_url", "https://localhost:9000/v2"}}, "https://localhost:9000/v2"},
           {{{"mock_base_url", "http://[::1]:81"}}, "http://[::1]:81"},
           {{{"mock_base_url", "http://127.1.2.3"}}, "http://127.1.2.3"},
           {{{"mock_base_url", "https://evil.example.com"}}, ""},
           {{{"mock_base_url", "http://10.0.0.1"}}, ""},
           {{{"mock_base_url", "http://127.0.0.1.evil.com"}}, ""},
           {{{"mock_base_url", "ftp://127.0.0.1"}}, ""},
           {{{"mock_base_url", "127.0.0.1:80"}}, ""},
       }) {
    auto base = provider_base_url(c.config, fixed);
    if (c.expected.empty()) {
      // ASSERT stops the test here, because reading error() from a result that holds a value is
      // not allowed.
      ASSERT_FALSE(base) << c.config.dump();
      EXPECT_EQ(base.error(),
                IntegrationError::config("mock_base_url must name a loopback address"));
    } else {
      ASSERT_TRUE(base) << c.config.dump();
      EXPECT_EQ(*base, c.expected);
    }
  }
}

TEST(ProviderClient, AnswersAndFailuresAgainstAStandIn) {
  testing::ProviderStandIn stand_in("provider_stand_in.py");
  const std::string long_body(300, 'e');
  // Each path provokes one outcome: a good answer, a long error body, a success that is not JSON,
  // a late answer and a status without a phrase. "/missing" is left out on purpose of the table
  // below, which expects 404 for it.
  stand_in.script(json::array({
      {{"path", "/ok"}, {"status", 200}, {"body", {{"fine", true}}}},
      {{"path", "/broken"}, {"status", 500}, {"body", long_body}, {"content_type", "text/plain"}},
      {{"path", "/html"}, {"status", 200}, {"body", "<html>"}, {"content_type", "text/html"}},
      {{"path", "/slow"}, {"status", 200}, {"body", "{}"}, {"delay_ms", 4000}},
      {{"path", "/odd"}, {"status", 599}, {"body", "x"}},
  }));
  // The nominal 15 s is cut to 1.5 s by the environment setting, so the 4 s delay of "/slow" runs
  // into the time limit.
  ProviderClient client("Acme", stand_in.url(), std::chrono::seconds(15));

  // The fields follow ProviderRequest's order: method, endpoint, target, headers, body. Endpoint
  // and target differ by the query, which must reach the server but not the error texts.
  auto ok = client.send_json({"POST", "/ok", "/ok?secret=abc", {{"Authorization", "Bearer k"}},
                              "a=1"});
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ((*ok)["fine"], true);
  auto log = stand_in.requests();
  // The count is asserted before log[0] is read; it also shows that one call makes one request.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["query"], "secret=abc");
  EXPECT_EQ(log[0]["headers"]["user-agent"], "Korvanta/0.95.47");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer k");
  EXPECT_EQ(log[0]["body"], "a=1");

  struct Case {
    std::string path;
    IntegrationError expected;
  };
  for (const Case& c : std::vector<Case>{
           {"/broken", IntegrationError::provider("Acme /broken returned 500 Internal Server "
                                                  "Error: " + std::string(200, 'e') + "\u2026")},
           {"/html", IntegrationError::provider("")},  // text checked below
           {"/slow", IntegrationError::network("Acme /slow: timed out")},
           {"/odd", IntegrationError::provider("Acme /odd returned 599 <unknown status code>: x")},
           {"/missing", IntegrationError::provider(
                            "Acme /missing returned 404 Not Found: {\"error\": \"not found\"}")},
       }) {
    // The marker sits in the target alone, so finding it in an error would mean that the request
    // address had leaked into the text.
    auto r = client.send_json({"GET", c.path, c.path + "?token=never-logged", {}, {}});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), c.expected.kind()) << c.path;
    EXPECT_EQ(r.error().text().find("never-logged"), std::string::npos) << c.path;
    // The rest of this message comes from the JSON parser, so the prefix is compared and the
    // parser's wording is left free.
    if (c.path == "/html")
      EXPECT_TRUE(r.error().detail().starts_with("parse JSON: ")) << r.error().detail();
    else
      EXPECT_EQ(r.error(), c.expected) << r.error().text();
  }

  // Nothing listens on this port, so the transfer fails while connecting and no status exists to
  // report.
  ProviderClient closed("Acme", "http://127.0.0.1:" +
                                    std::to_string(testing::closed_loopback_port()),
                        std::chrono::seconds(15));
  auto refused = closed.send({"GET", "/x", "/x?q=1", {}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), IntegrationError::network("Acme /x: could not connect"));
}

TEST(ProviderPaging, RepeatedCursorDeadlineAndCap) {
  const json none = json::object();
  // The cursors the reads answer in turn (none: the list ends), and the cursors they were asked.
  struct Case {
    std::vector<std::optional<std::string>> next;
    std::vector<std::optional<std::string>> asked;
  };
  // `asked` shows where each walk stopped. In the third case the last "a" is answered but not
  // requested again, and in the fourth the empty cursor is not requested at all.
  for (const Case& c : std::vector<Case>{
           {{std::nullopt}, {std::nullopt}},
           {{"a", "b", std::nullopt}, {std::nullopt, "a", "b"}},
           {{"a", "b", "a"}, {std::nullopt, "a", "b"}},  // a cursor seen before
           {{"a", ""}, {std::nullopt, "a"}},             // an empty cursor
       }) {
    SyncContext ctx{{}, "int-1", "A", none, none, std::nullopt};
    std::vector<std::optional<std::string>> asked;
    auto walked = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>& cursor)
        -> std::expected<std::optional<std::string>, IntegrationError> {
      asked.push_back(cursor);
      // The call was recorded just above, so the index is size - 1. at() throws if the walk asks
      // more often than the case allows, which fails the test instead of reading past the list.
      return c.next.at(asked.size() - 1);
    });
    EXPECT_TRUE(walked);
    EXPECT_EQ(asked, c.asked);
  }

  SyncContext ctx{{}, "int-1", "A", none, none, std::nullopt};
  std::size_t reads = 0;
  auto endless = walk_pages(ctx, "p0", [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    // Each answer is a new cursor, "1", "2" and so on, so the repeat check cannot end this walk
    // and the page cap must.
    return std::to_string(++reads);
  });
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), IntegrationError::provider("paging did not end"));
  // The cap is checked before a request, so exactly kMaxPages reads happen and the next one is
  // refused.
  EXPECT_EQ(reads, kMaxPages);

  reads = 0;
  auto failing = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    // The first read succeeds with cursor "1" and the second fails; a count of 2 shows that the
    // walk neither retries nor goes on.
    if (++reads == 2) return std::unexpected(IntegrationError::network("gone"));
    return std::to_string(reads);
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), IntegrationError::network("gone"));
  EXPECT_EQ(reads, 2u);

  ctx.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  reads = 0;
  auto late = walk_pages(ctx, std::nullopt, [&](const std::optional<std::string>&)
      -> std::expected<std::optional<std::string>, IntegrationError> {
    ++reads;
    return std::nullopt;
  });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), IntegrationError::network("sync deadline passed"));
  // Zero reads show that the deadline is checked ahead of the first request, not just between
  // pages.
  EXPECT_EQ(reads, 0u);
}

// An empty text, a number and an absent member must all give the same "missing" error, so callers
// need not tell them apart.
TEST(ProviderCredentials, RequiredTextMembers) {
  json creds = {{"api_key", "live_x"}, {"empty", ""}, {"number", 5}};
  EXPECT_EQ(*required_credential(creds, "api_key"), "live_x");
  for (const char* name : {"empty", "number", "absent"})
    EXPECT_EQ(required_credential(creds, name).error(),
              IntegrationError::invalid_credentials(std::string(name) + " missing"));
}

}  // namespace
}  // namespace korvanta::integrations
