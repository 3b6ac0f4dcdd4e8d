#pragma once
// Who the client of a request is: the socket peer, or, when the peer is a proxy this
// installation trusts, the address that proxy says it serves. Every limiter key and every
// address in the audit log comes from here, so a caller's own header text never becomes either.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::http {

class Request;

// An IPv4 or IPv6 address. IPv4 is held in its IPv4-mapped IPv6 form, so that a dual-stack
// peer "::ffff:192.0.2.1" and "192.0.2.1" are one address.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  bool is_v4() const;
  bool is_loopback() const;
  // Canonical text: dotted IPv4, or the compressed lower-case IPv6 form.
  std::string text() const;
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An address as a header or a socket gives it: IPv4 with an optional ":port", IPv6 bare or in
// brackets with an optional ":port", IPv4-mapped IPv6 taken as IPv4; spaces and tabs around it
// are ignored. Anything else (a name, a zone index, "unknown", an empty entry) is none.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// The proxies whose forwarding headers are believed: loopback always, and the CIDR ranges the
// installation lists in KORVANTA_TRUSTED_PROXIES.
class TrustedProxies {
 public:
  TrustedProxies() = default;  // loopback only
  // A list of ranges ("10.0.0.0/8", "fd00::/8", or a single address), separated by commas or
  // white space; an empty list trusts loopback only. The error names the entry it cannot read.
  static std::expected<TrustedProxies, std::string> parse(std::string_view list);
  // From the environment variable; an absent one is the empty list.
  static std::expected<TrustedProxies, std::string> from_environment();

  bool trusts(const IpAddress& address) const;
  std::size_t range_count() const { return ranges_.size(); }

 private:
  struct Range {
    IpAddress base;
    int prefix = 128;  // in bits of the mapped form
  };
  std::vector<Range> ranges_;
};

inline constexpr std::string_view kTrustedProxiesVariable = "KORVANTA_TRUSTED_PROXIES";

// The client: the peer itself unless it is trusted; then x-forwarded-for (every line of it, in
// order, as one list) is walked from the right, trusted hops skipped, and the first untrusted
// entry is the client. An entry that is no address stops the walk: the nearest trusted hop is
// the client then. With every entry trusted, the leftmost is. x-real-ip counts only from a
// trusted peer and only without x-forwarded-for. None when the peer is no address.
std::optional<IpAddress> client_address(const Request& req, const TrustedProxies& trusted);

// The key by which limiters count an address: the address itself for IPv4, its /64 network for
// IPv6, since one line of IPv6 usually holds a whole /64.
std::string address_limit_key(const IpAddress& address);
// The same for an address already in text form (as the audit details carry it); a text that is
// no address is kept as it is.
std::string address_limit_key(std::string_view address);

}  // namespace korvanta::http
