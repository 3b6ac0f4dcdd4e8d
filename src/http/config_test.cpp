// The process-level settings this module reads: CORS origins, listen address and port, and the
// encoding chosen from accept-encoding.
#include <gtest/gtest.h>

#include "http/compression.h"
#include "http/layers.h"
#include "http/listener.h"

namespace korvanta::http {
namespace {

using Origins = std::vector<std::string>;

// A star or an empty value is settled before the split; past that point items are trimmed and
// dropped one by one, and the list may end up empty.
TEST(CorsConfig, BuildsTheOriginListFromTheSetting) {
  const Origins defaults = {"http://localhost", "http://localhost:8080", "http://127.0.0.1",
                            "http://127.0.0.1:8080"};
  struct Case {
    std::optional<std::string_view> value;
    bool any;
    Origins origins;
  };
  // The \x01 byte costs only its own item, while the tab inside an item stays, as header values
  // may carry one.
  const Case cases[] = {
      {std::nullopt, false, defaults},
      {" \t\u00a0", false, defaults},  // white space only (a no-break space too)
      {"  *  ", true, {}},
      {" https://a.example , , https://b.example ", false, {"https://a.example", "https://b.example"}},
      {",", false, {}},
      {"https://ok.example,https://bad\x01.example,https://tab\t.example", false,
       {"https://ok.example", "https://tab\t.example"}},
      {"\xff\xfe", false, defaults},  // not valid UTF-8 counts as unset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
    auto cfg = CorsConfig::from_value(c.value);
    // ASSERT, because the next lines dereference cfg.
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->any_origin, c.any);
    EXPECT_EQ(cfg->origins, c.origins);
  }
  // A star inside a list fails the whole value, the valid origin before it included.
  EXPECT_FALSE(CorsConfig::from_value("https://a.example, *").has_value());
}

// The two settings fail differently: an unusable port falls back to 8080, an unusable address is
// an error.
TEST(Listener, ParsesPortAndBindAddress) {
  struct Case {
    std::optional<std::string_view> bind, port;
    std::string text;
    bool loopback;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "127.0.0.1:8080", true},
      {"0.0.0.0", std::nullopt, "0.0.0.0:8080", false},
      {"127.0.0.2", "+8081", "127.0.0.2:8081", true},
      {"::1", "9000", "[::1]:9000", true},
      {"::", "0", "[::]:0", false},
      {"::ffff:127.0.0.1", "65535", "[::ffff:127.0.0.1]:65535", false},
      {"192.168.1.5", "65536", "192.168.1.5:8080", false},
      {"127.0.0.1", " 8081", "127.0.0.1:8080", true},
      {"127.0.0.1", "-1", "127.0.0.1:8080", true},
      {"127.0.0.1", "", "127.0.0.1:8080", true},
      {"127.0.0.1", "80a", "127.0.0.1:8080", true},
      {"\xff", "8081", "127.0.0.1:8081", true},  // not valid UTF-8 counts as unset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = parse_bind_address(c.bind, c.port);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->text(), c.text);
    EXPECT_EQ(a->loopback, c.loopback);
  }
  // The empty string is refused too: it is a set value, unlike nullopt, and gets no default.
  for (std::string_view bad : {"localhost", "127.1", " 127.0.0.1", "[::1]", "127.0.0.1:80", ""})
    EXPECT_FALSE(parse_bind_address(bad, std::nullopt).has_value()) << bad;
}

TEST(Compression, ChoosesTheAcceptedEncodingWithTheHighestWeight) {
  // identity matches none of the three codings, so it gives nullopt like an empty header; names
  // compare without regard to case.
  const std::pair<std::string_view, std::optional<Encoding>> cases[] = {
      {"gzip", Encoding::Gzip},
      {"gzip, deflate, br", Encoding::Brotli},
      {"deflate;q=0.5, gzip;q=0.8", Encoding::Gzip},
      {"br;q=0, gzip", Encoding::Gzip},
      {"identity", std::nullopt},
      {"", std::nullopt},
      {"DEFLATE", Encoding::Deflate},
  };
  for (auto [header, want] : cases) EXPECT_EQ(choose_encoding(header), want) << header;
}

}  // namespace
}  // namespace korvanta::http
