/*
 * Parses and checks the mailbox texts that end up in headers and on the SMTP envelope.
 * parse_mailbox first refuses broken UTF-8 and control characters, then splits at the angle
 * brackets and hands the pieces to parse_name and parse_address. The latter splits at the last "@"
 * and tests both sides, with ICU deciding on non-ASCII domains. The checks run in a fixed order
 * and the first failure supplies the error text, so moving one can change which error a caller
 * sees.
 */
#include "smtp/mailbox.h"

#include <algorithm>
#include <memory>

#include <boost/asio/ip/address.hpp>
#include <unicode/uidna.h>

#include "core/text.h"

namespace korvanta::smtp {

namespace {

constexpr std::string_view kMissing = "Missing domain or user";
constexpr std::string_view kUnbalanced = "Unbalanced angle bracket";
constexpr std::string_view kUser = "Invalid email user";
constexpr std::string_view kDomain = "Invalid email domain";
constexpr std::string_view kInput = "Invalid input";

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Written out as ranges because std::isalnum depends on the locale and is undefined for negative
// char values.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The dot-atom characters of a local part (no quoted local parts).
bool valid_user(std::string_view user) {
  constexpr std::string_view specials = ".!#$%&'*+/=?^_`{|}~-";
  // Bytes above 0x7F are in neither set, so a non-ASCII local part is refused; for a parsed
  // address just the domain can call for SMTPUTF8.
  return !user.empty() && std::ranges::all_of(user, [&](char c) {
    return is_alnum(c) || specials.find(c) != std::string_view::npos;
  });
}

// Host names of letters, digits and inner hyphens, labels of at most 63 characters.
bool valid_ascii_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = domain.find('.', start);
    auto label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty label comes from "a..b", a leading dot or a final dot, so unlike is_dns_name in the
    // client this check refuses "example.nl.".
    if (label.empty() || label.size() > 63 || !is_alnum(label.front()) ||
        !is_alnum(label.back()))
      return false;
    if (!std::ranges::all_of(label, [](char c) { return is_alnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool valid_address_literal(std::string_view domain) {
  // The minimum of three characters leaves at least one between the brackets.
  if (domain.size() < 3 || domain.front() != '[' || domain.back() != ']') return false;
  auto inner = domain.substr(1, domain.size() - 2);
  boost::system::error_code ec;
  if (inner.starts_with("IPv6:")) {
    boost::asio::ip::make_address_v6(std::string(inner.substr(5)), ec);
  } else {
    boost::asio::ip::make_address(std::string(inner), ec);
  }
  return !ec;
}

// A non-ASCII domain is valid when its IDNA (UTS #46) form is a valid host name.
bool valid_unicode_domain(std::string_view domain) {
  UErrorCode status = U_ZERO_ERROR;
  // The smart pointer closes the ICU object on each return path.
  std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_NONTRANSITIONAL_TO_ASCII, &status), uidna_close);
  if (U_FAILURE(status)) return false;
  std::string out(255, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // ICU reports bad labels in info.errors while status still says success, so both need checking.
  // A result too long for the buffer shows up as a failing status.
  if (U_FAILURE(status) || info.errors != 0 || n <= 0 || n > 253) return false;
  out.resize(static_cast<std::size_t>(n));
  // The mapped form can still hold ASCII characters that host names do not allow, such as an
  // underscore, hence the second check.
  return valid_ascii_domain(out);
}

bool valid_domain(std::string_view domain) {
  if (valid_ascii_domain(domain) || valid_address_literal(domain)) return true;
  // An all-ASCII domain that failed above is not tried again through the IDNA mapping.
  return !std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
         valid_unicode_domain(domain);
}

std::expected<std::string, std::string> parse_address(std::string_view text) {
  auto at = text.rfind('@');
  if (at == std::string_view::npos) return fail(kMissing);
  auto user = text.substr(0, at);
  auto domain = text.substr(at + 1);
  if (user.empty() || domain.empty()) return fail(kMissing);
  // The longest local part and path that mail servers must take; a longer one makes a header
  // line that no server has to accept.
  if (user.size() > 64 || text.size() > 254) return fail(kInput);
  if (!valid_user(user)) return fail(kUser);
  if (!valid_domain(domain)) return fail(kDomain);
  // The text is returned unchanged; the ASCII form of the domain served for checking alone.
  return std::string(text);
}

// A display name as given, or the content of a quoted string with its escapes undone.
std::expected<std::string, std::string> parse_name(std::string_view name) {
  if (name.empty() || name.front() != '"') {
    if (name.find('"') != std::string_view::npos) return fail(kInput);
    return std::string(name);
  }
  std::string out;
  for (std::size_t i = 1; i < name.size(); ++i) {
    char c = name[i];
    // A backslash takes the next character literally, so "a\"b" inside quotes yields a"b. A
    // backslash at the very end has nothing to escape and runs into the missing-quote error.
    if (c == '\\' && i + 1 < name.size()) {
      out += name[++i];
    } else if (c == '"') {
      // The closing quote must be the last character, so text after it, as in "Jan" x, is refused.
      if (i + 1 != name.size()) return fail(kInput);
      return out;
    } else {
      out += c;
    }
  }
  return fail(kInput);  // the closing quote is missing
}

}  // namespace

std::expected<Mailbox, std::string> parse_mailbox(std::string_view text) {
  if (!core::is_valid_utf8(text)) return fail(kInput);
  if (std::ranges::any_of(text, [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && c != '\t') || b == 0x7f;
      }))
    return fail(kInput);

  auto open = text.find('<');
  auto close = text.find('>');
  if (open == std::string_view::npos) {
    if (close != std::string_view::npos) return fail(kUnbalanced);
    auto address = parse_address(trim_blanks(text));
    if (!address) return std::unexpected(address.error());
    return Mailbox{"", std::move(*address)};
  }
  // Exactly one "<" followed by exactly one ">" gets past this point, which keeps the length in
  // the substr below from wrapping around.
  if (close == std::string_view::npos || close < open ||
      text.find('<', open + 1) != std::string_view::npos ||
      text.find('>', close + 1) != std::string_view::npos)
    return fail(kUnbalanced);
  if (!trim_blanks(text.substr(close + 1)).empty()) return fail(kInput);

  // The name is parsed before the address, so when both are bad the error for the name is
  // returned.
  auto name = parse_name(trim_blanks(text.substr(0, open)));
  if (!name) return std::unexpected(name.error());
  auto address = parse_address(trim_blanks(text.substr(open + 1, close - open - 1)));
  if (!address) return std::unexpected(address.error());
  return Mailbox{std::move(*name), std::move(*address)};
}

bool needs_smtputf8(std::string_view address) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
  // match.
  return std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace korvanta::smtp
