// The issuer-URL rule, the sign-in page's escaping and the pending sign-in store.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "oauth/issuer_rule.h"
#include "oauth/page.h"
#include "oauth/pending.h"
#include "oauth/service.h"

namespace korvanta::oauth {
namespace {

TEST(IssuerRule, RefusesPlainHttpAndInwardHostsByText) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (auto [url, ok] : std::initializer_list<Case>{
           {"https://login.example.com/realms/a", true},
           {"https://a", true},
           {"http://login.example.com", false},
           {"HTTPS://login.example.com", false},
           {"https://", false},
           {"https:///path", false},
           {"https://localhost", false},
           {"https://LOCALHOST:8443/x", false},
           {"https://idp.localhost", false},
           {"https://HOST.LOCAL", false},
           {"https://.internal", false},
           {"https://corp.internal?x", false},
           {"https://127.0.0.1:9999", false},
           {"https://10.example.com", false},
           {"https://0.0.0.0", false},
           {"https://192.168.1.10", false},
           {"https://169.254.169.254", false},
           {"https://172.16.0.1", false},
           {"https://172.31.0.1", false},
           {"https://172.+20.0.1", false},
           {"https://172.+-20.0.1", true},
           {"https://172.15.0.1", true},
           {"https://172.32.0.1", true},
           {"https://172.300.0.1", true},
           {"https://172.example.com", true},
       }) {
    auto r = validate_issuer_url(url);
    EXPECT_EQ(r.has_value(), ok) << url;
    if (!r) {
      // All refusals share one message, so the answer does not tell which part of the rule was
      // broken.
      EXPECT_EQ(r.error().text(), "Validation error: error.oauth.invalid_issuer_url") << url;
    }
  }
}

TEST(SignInPage, LiteralsCannotLeaveTheirStringOrTheScriptElement) {
  EXPECT_EQ(js_single_quoted(R"(a\b'c</script>)"), R"(a\\b\'c\u003c/script>)");
  EXPECT_EQ(js_single_quoted("x\xE2\x80\xA8y\n"), "x\\u2028y\\n");
  auto page = sign_in_page("0b6f4a2e-1111-4222-8333-944444444444",
                           R"({"display_name":"O'Neil </script><script>alert(1)</script>"})");
  // The display name contains a closing tag of its own. First and last occurrence being the same
  // shows that only the page's own tag is left in the HTML.
  EXPECT_EQ(page.html.find("</script>"), page.html.rfind("</script>"));
  // 8 is the length of "<script>", so the substring is exactly the text between the tags. A
  // browser hashes that same text, and one differing character, even a space, would block the
  // script.
  auto a = page.html.find("<script>") + 8;
  auto script = page.html.substr(a, page.html.find("</script>") - a);
  EXPECT_NE(page.content_security_policy.find(
                "script-src 'sha256-" + core::base64_encode(core::sha256(script)) + "'"),
            std::string::npos);
  EXPECT_TRUE(page.content_security_policy.starts_with("default-src 'none'"));
}

TEST(PendingSignIns, TakenOnceByTheBindingThatStartedItWithinItsLifetime) {
  // With a lifetime of 600 s, the entry "old", issued 601 s before t0, is one second past its end.
  // Times are passed in, so the test never has to wait.
  PendingSignIns store(100, std::chrono::seconds(600));
  const auto t0 = core::now();
  auto entry = [&](std::string state, core::Instant at) {
    return PendingSignIn{std::move(state), "p", "verifier", "https://app/cb", at};
  };
  store.add(entry("s1", t0), "browser-a");
  store.add(entry("s2", t0), "browser-a");
  store.add(entry("old", t0 - std::chrono::seconds(601)), "browser-a");

  // The refused attempt must leave the entry in place, or the next line, which takes it with the
  // right binding, would fail.
  EXPECT_FALSE(store.take("s1", "browser-b", t0));  // another browser
  auto taken = store.take("s1", "browser-a", t0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->verifier, "verifier");
  EXPECT_FALSE(store.take("s1", "browser-a", t0));  // used
  EXPECT_TRUE(store.take("s2", "browser-a", t0));   // a second tab's sign-in
  EXPECT_FALSE(store.take("old", "browser-a", t0)); // expired
  EXPECT_FALSE(store.take("never", "browser-a", t0));
}

TEST(PendingSignIns, StaysWithinItsCap) {
  // Ten entries go in one second apart, and none reaches the 600 s lifetime, so each add from s3
  // on has to evict the oldest: s3 pushes out s0, and s9 pushes out s6. That leaves s7, s8 and s9.
  PendingSignIns store(3, std::chrono::seconds(600));
  const auto t0 = core::now();
  for (int i = 0; i < 10; ++i)
    store.add(PendingSignIn{"s" + std::to_string(i), "p", "v", "r", t0 + std::chrono::seconds(i)},
              "b");
  EXPECT_EQ(store.size(), 3u);
  // The newest survive; the oldest went first.
  EXPECT_TRUE(store.take("s9", "b", t0 + std::chrono::seconds(10)));
  EXPECT_FALSE(store.take("s0", "b", t0 + std::chrono::seconds(10)));
}

TEST(Bindings, AreRandomAndRecognised) {
  auto a = new_binding(), b = new_binding();
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_binding(a));
  EXPECT_FALSE(is_binding("short"));
  // Has the right length but characters outside the base64url alphabet, so the length check alone
  // would let it through.
  EXPECT_FALSE(is_binding(std::string(43, ';')));
}

}  // namespace
}  // namespace korvanta::oauth

namespace korvanta::oauth {
namespace {

TEST(SignInClient, NeverConnectsToInternalAddressesWhateverItsOptionsSay) {
  SignInOptions options;
  // Asks for the widest policy on purpose; the SignInContext constructor has to replace it with
  // PublicOnly.
  options.client.address_policy = net::AddressPolicy::Any;
  SignInContext context(options);
  // No server is needed on this port: the client refuses the address itself, and the expected text
  // tells that refusal from an ordinary failed connection.
  auto client = build_client(context.http(), "https://127.0.0.1:9/", "c", "s",
                             "https://app.example/api/v1/oauth/callback");
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().text().find("connection to internal address 127.0.0.1 refused"),
            std::string::npos)
      << client.error().text();
}

}  // namespace
}  // namespace korvanta::oauth
