/*
 * Turns address text into one 16-byte form and decides from it who the client is. IPv4 sits in the
 * last four bytes behind ten zero bytes and two of 0xff, so both families share the same comparing
 * and masking code. TrustedProxies::parse fills the ranges once and trusts() only reads them.
 * client_address parses the peer first and looks at forwarding headers only if that peer is
 * trusted. Unreadable text gives no address; an unreadable proxy list gives an error text.
 */
#include "http/client_address.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "http/request.h"

namespace korvanta::http {

namespace {

// The longest text an address with brackets and a port can take ("[" + 45 + "]:65535").
constexpr std::size_t kLongestAddressText = 53;

// Strips spaces and tabs only; a line break stays and makes the address unreadable. The result
// points into the caller's text.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Empty text is refused, and so is a sign, so "-1" never reaches atoi. The digit limit, 5 or 3
// here, keeps the number within int.
bool all_digits(std::string_view s, std::size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_port(std::string_view s) { return all_digits(s, 5) && std::atoi(std::string(s).c_str()) <= 65535; }

// inet_pton needs a terminated string; the caller has bounded the length already.
std::optional<IpAddress> from_text(std::string_view text, int family) {
  char buf[kLongestAddressText + 1];
  if (text.empty() || text.size() > kLongestAddressText) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  IpAddress out;
  if (family == AF_INET) {
    if (inet_pton(AF_INET, buf, out.bytes.data() + 12) != 1) return std::nullopt;
    out.bytes[10] = out.bytes[11] = 0xff;
    return out;
  }
  if (inet_pton(AF_INET6, buf, out.bytes.data()) != 1) return std::nullopt;
  return out;
}

// A bare address of either family, as the trusted-proxy list writes it (no brackets, no port).
std::optional<IpAddress> bare_address(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return from_text(text, AF_INET);
  return from_text(text, AF_INET6);
}

bool prefix_matches(const IpAddress& a, const IpAddress& base, int prefix) {
  const int whole = prefix / 8;
  for (int i = 0; i < whole; ++i)
    if (a.bytes[static_cast<std::size_t>(i)] != base.bytes[static_cast<std::size_t>(i)]) return false;
  // With prefix 128 all 16 bytes are compared above and rest is 0; this test then keeps the index
  // from reaching byte 16.
  if (const int rest = prefix % 8; rest != 0) {
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    const auto i = static_cast<std::size_t>(whole);
    if ((a.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

IpAddress masked(IpAddress a, int prefix) {
  for (int bit = prefix; bit < 128; ++bit)
    a.bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
  return a;
}

}  // namespace

bool IpAddress::is_v4() const {
  for (std::size_t i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

bool IpAddress::is_loopback() const {
  if (is_v4()) return bytes[12] == 127;
  for (std::size_t i = 0; i < 15; ++i)
    if (bytes[i] != 0) return false;
  return bytes[15] == 1;
}

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN];
  const bool v4 = is_v4();
  if (!inet_ntop(v4 ? AF_INET : AF_INET6, v4 ? bytes.data() + 12 : bytes.data(), buf, sizeof buf))
    return {};
  return buf;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  text = trim_blanks(text);
  // Trimming comes first, so blanks do not count towards the limit, and a very long header entry
  // is dropped before it is searched.
  if (text.empty() || text.size() > kLongestAddressText) return std::nullopt;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto rest = text.substr(close + 1);
    // After the bracket only nothing or a full port may follow: "[::1]:443" is read, "[::1]:" and
    // "[::1]x" are not.
    if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return std::nullopt;
    return from_text(text.substr(1, close - 1), AF_INET6);
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return from_text(text, AF_INET);
  // One colon: IPv4 with a port. More: IPv6, whose last group is never read as a port.
  if (text.find(':', colon + 1) == std::string_view::npos) {
    if (!is_port(text.substr(colon + 1))) return std::nullopt;
    return from_text(text.substr(0, colon), AF_INET);
  }
  return from_text(text, AF_INET6);
}

std::expected<TrustedProxies, std::string> TrustedProxies::parse(std::string_view list) {
  TrustedProxies out;
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!list.empty()) {
    std::size_t n = 0;
    while (n < list.size() && !separator(list[n])) ++n;
    const std::string_view entry = list.substr(0, n);
    // Takes the separator along with the entry, except at the end of the list. Two separators in a
    // row, as in ", ", leave an empty entry that is skipped below.
    list.remove_prefix(n < list.size() ? n + 1 : n);
    if (entry.empty()) continue;
    const auto slash = entry.find('/');
    auto base = bare_address(entry.substr(0, slash));
    if (!base) return std::unexpected("not an IP address or CIDR range: " + std::string(entry));
    int prefix = 128;
    if (slash != std::string_view::npos) {
      const auto bits = entry.substr(slash + 1);
      const int most = base->is_v4() && entry.find(':') == std::string_view::npos ? 32 : 128;
      if (!all_digits(bits, 3) || std::atoi(std::string(bits).c_str()) > most)
        return std::unexpected("not an IP address or CIDR range: " + std::string(entry));
      prefix = std::atoi(std::string(bits).c_str());
      // An IPv4 prefix counts from the start of the mapped form's last four bytes.
      if (most == 32) prefix += 96;
    }
    out.ranges_.push_back({masked(*base, prefix), prefix});
  }
  return out;
}

std::expected<TrustedProxies, std::string> TrustedProxies::from_environment() {
  const std::string name(kTrustedProxiesVariable);
  const char* v = std::getenv(name.c_str());
  return parse(v ? std::string_view(v) : std::string_view());
}

bool TrustedProxies::trusts(const IpAddress& address) const {
  // Tested before the ranges, so no list can take loopback out.
  if (address.is_loopback()) return true;
  for (const auto& r : ranges_)
    if (prefix_matches(address, r.base, r.prefix)) return true;
  return false;
}

std::optional<IpAddress> client_address(const Request& req, const TrustedProxies& trusted) {
  const auto peer = parse_ip_address(req.peer_address());
  if (!peer) return std::nullopt;
  if (!trusted.trusts(*peer)) return peer;

  const auto lines = req.header_values("x-forwarded-for");
  // Only an absent header leads to x-real-ip. One that is present but empty goes on to the walk,
  // where its empty entry gives the peer.
  if (lines.empty()) {
    // A proxy sets x-real-ip in place of what a client sent; the last line is the one nearest.
    const auto real = req.header_values("x-real-ip");
    if (!real.empty())
      if (auto ip = parse_ip_address(real.back())) return ip;
    return peer;
  }
  // Each proxy appends the address it received from, so the entries nearest the right are the
  // ones that trusted hops wrote; everything left of the first untrusted one is its own text.
  IpAddress nearest = *peer;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view rest = *line;
    for (;;) {
      const auto comma = rest.rfind(',');
      const std::string_view entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
      const auto ip = parse_ip_address(entry);
      if (!ip) return nearest;
      if (!trusted.trusts(*ip)) return ip;
      nearest = *ip;
      if (comma == std::string_view::npos) break;
      rest = rest.substr(0, comma);
    }
  }
  return nearest;
}

std::string address_limit_key(const IpAddress& address) {
  if (address.is_v4()) return address.text();
  return masked(address, 64).text() + "/64";
}

std::string address_limit_key(std::string_view address) {
  if (auto ip = parse_ip_address(address)) return address_limit_key(*ip);
  return std::string(address);
}

}  // namespace korvanta::http
