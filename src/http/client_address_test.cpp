/*
 * Checks the choice of client, the limiter keys and the reading of the proxy list with tables of
 * cases. request() and proxies() build the two inputs of client_address from plain text, and
 * results are compared as text, so the canonical spelling is tested along with the address. The
 * environment variable is not read here: lists go straight to TrustedProxies::parse.
 */
#include "http/client_address.h"

#include <gtest/gtest.h>

#include "http/request.h"

namespace korvanta::http {
namespace {

// Only the peer and the headers matter to client_address; method, path and port are filler.
Request request(std::string peer, std::vector<Header> headers) {
  Request r("POST", "/api/v1/auth/login", std::move(headers));
  r.set_peer(std::move(peer), 40000);
  return r;
}

// A list that does not parse fails the test but does not end it: the case goes on with loopback
// only, and the error is never dereferenced.
TrustedProxies proxies(std::string_view list) {
  auto p = TrustedProxies::parse(list);
  EXPECT_TRUE(p) << list;
  return p ? *p : TrustedProxies();
}

TEST(ClientAddress, WalksForwardedHopsFromTheRightPastTrustedProxiesOnly) {
  struct Case {
    std::string what, peer, trusted;
    std::vector<Header> headers;
    std::string client;  // "none": no address at all
  };
  // Far above the 53 characters an address may take, so the entry is refused by its length.
  const std::string long_junk(60'000, 'x');
  const Case cases[] = {
      {"an untrusted peer is the client whatever it says", "192.0.2.9", "",
       {{"x-forwarded-for", "203.0.113.7"}, {"x-real-ip", "1.2.3.4"}}, "192.0.2.9"},
      {"without a trusted range the hop left of loopback is the client", "127.0.0.1", "",
       {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}}, "10.0.0.1"},
      {"a trusted range is skipped", "127.0.0.1", "10.0.0.0/8",
       {{"x-forwarded-for", "203.0.113.7, 10.0.0.1"}}, "203.0.113.7"},
      {"a remote client's own 127.0.0.1 stays its text", "127.0.0.1", "",
       {{"x-forwarded-for", "127.0.0.1, 198.51.100.5"}}, "198.51.100.5"},
      {"every hop trusted: the leftmost", "::1", "", {{"x-forwarded-for", "127.0.0.1 ,::1"}},
       "127.0.0.1"},
      {"junk stops the walk at the nearest trusted hop", "127.0.0.1", "10.0.0.0/8",
       {{"x-forwarded-for", "203.0.113.7, unknown, 10.0.0.2"}}, "10.0.0.2"},
      {"junk right beside the peer gives the peer", "127.0.0.1", "",
       {{"x-forwarded-for", long_junk}}, "127.0.0.1"},
      {"an empty entry is junk", "127.0.0.1", "", {{"x-forwarded-for", "203.0.113.7,"}},
       "127.0.0.1"},
      {"bytes outside ASCII are junk", "127.0.0.1", "", {{"x-forwarded-for", "caf\xc3\xa9"}},
       "127.0.0.1"},
      {"x-real-ip only without x-forwarded-for", "127.0.0.1", "",
       {{"x-forwarded-for", ""}, {"x-real-ip", "198.51.100.2"}}, "127.0.0.1"},
      {"x-real-ip from a trusted peer", "127.0.0.1", "", {{"x-real-ip", " 198.51.100.2\t"}},
       "198.51.100.2"},
      {"x-real-ip that is no address", "127.0.0.1", "", {{"x-real-ip", "localhost"}},
       "127.0.0.1"},
      {"IPv4 with a port", "127.0.0.1", "", {{"x-forwarded-for", "203.0.113.7:5555"}},
       "203.0.113.7"},
      {"IPv6 in brackets with a port, written canonically", "127.0.0.1", "",
       {{"x-forwarded-for", "[2001:DB8:0::1]:443"}}, "2001:db8::1"},
      {"a port out of range is junk", "127.0.0.1", "",
       {{"x-forwarded-for", "203.0.113.7:65536"}}, "127.0.0.1"},
      {"IPv4-mapped peer and entry are IPv4", "::ffff:127.0.0.1", "",
       {{"x-forwarded-for", "::ffff:203.0.113.7"}}, "203.0.113.7"},
      {"repeated lines are one list, the last nearest", "127.0.0.1", "203.0.113.0/24",
       {{"x-forwarded-for", "198.51.100.1"}, {"x-forwarded-for", "203.0.113.7"}},
       "198.51.100.1"},
      {"a trusted proxy on another machine", "10.0.0.5", "10.0.0.0/8",
       {{"x-forwarded-for", "2001:db8::5"}}, "2001:db8::5"},
      {"an IPv4 range does not cover IPv6", "2001:db8::9", "0.0.0.0/0",
       {{"x-forwarded-for", "203.0.113.7"}}, "2001:db8::9"},
      {"a peer that is no address", "", "", {}, "none"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all of them share the one expectation below.
    SCOPED_TRACE(c.what);
    auto ip = client_address(request(c.peer, c.headers), proxies(c.trusted));
    EXPECT_EQ(ip ? ip->text() : "none", c.client);
  }
}

TEST(ClientAddress, LimitKeysAreTheAddressOrItsIpv6Slash64) {
  // The first two IPv6 addresses differ only in their lower 64 bits and share a key; the third
  // differs in the fourth group and gets its own. "unknown" is no address and comes back
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"unknown", "unknown"},
  };
  // Calls the overload for text, which hands a readable address to the other one, so both are
  // covered.
  for (const auto& [address, key] : cases) EXPECT_EQ(address_limit_key(address), key) << address;
}

TEST(TrustedProxies, RangesAreReadStrictlyAndLoopbackIsAlwaysTrusted) {
  struct Case {
    std::string list;
    std::vector<std::string> trusted, untrusted;
  };
  const Case cases[] = {
      {"", {"127.0.0.1", "127.9.9.9", "::1"}, {"10.0.0.1", "192.0.2.1", "2001:db8::1"}},
      {"10.0.0.0/8, 192.168.1.5\tfd00::/8",
       {"10.255.0.1", "192.168.1.5", "fd12::1", "::ffff:10.1.1.1"},
       {"11.0.0.1", "192.168.1.6", "fe80::1"}},
      // Host bits under the prefix are ignored.
      {"192.0.2.77/24", {"192.0.2.1"}, {"192.0.3.1"}},
      {"0.0.0.0/0", {"198.51.100.1"}, {"2001:db8::1"}},
      {"2001:db8::/32", {"2001:db8:ffff::1"}, {"2001:db9::1", "203.0.113.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const auto p = proxies(c.list);
    // The parse result is dereferenced unchecked, so the tables may hold only readable addresses.
    for (const auto& a : c.trusted) EXPECT_TRUE(p.trusts(*parse_ip_address(a))) << a;
    for (const auto& a : c.untrusted) EXPECT_FALSE(p.trusts(*parse_ip_address(a))) << a;
  }
  for (std::string_view bad : {"10.0.0.0/33", "::/129", "proxy.example", "10.0.0.0/", "1.2.3.4:80",
                               "[::1]", "10.0.0.0/8,10.0.0.0/-1", "10.0.0.0/08x"}) {
    auto p = TrustedProxies::parse(bad);
    // Has to stop the test here, because error() may be called only when there is no value.
    ASSERT_FALSE(p) << bad;
    EXPECT_TRUE(p.error().starts_with("not an IP address or CIDR range: ")) << p.error();
  }
}

}  // namespace
}  // namespace korvanta::http
