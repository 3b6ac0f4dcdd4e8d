/*
 * Computes one-time codes, finds the time step a given code belongs to, and builds the secret and
 * URI used for enrolment. A check decodes the secret, refuses short keys and then tries the steps
 * around the given instant. It returns the matching step rather than a plain yes, so that a caller
 * can record the step as spent. Nothing is remembered between calls, so a code that matches once
 * matches again until its steps have passed.
 */
#include "auth/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/encoding.h"

namespace korvanta::auth {

namespace {
constexpr std::size_t kMinKeyBytes = 16;
constexpr std::size_t kNewSecretBytes = 20;
constexpr std::uint32_t kModulus = 1'000'000;

core::DomainError totp_error(std::string_view reason) {
  return core::DomainError::internal(fmt::format("TOTP error: {}", reason));
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // Leaving early tells only the length, which is six for the codes computed here.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

std::string hotp_code(std::span<const std::uint8_t> key, std::uint64_t counter) {
  std::array<std::uint8_t, 8> msg{};
  // The counter is hashed as eight bytes with the highest first, so the lowest byte is written
  // last: counter 258 ends in 01 02.
  for (int i = 7; i >= 0; --i) {
    msg[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
    counter >>= 8;
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), mac.data(),
       &len);
  // Dynamic truncation (RFC 4226, 5.3).
  const std::size_t off = mac[len - 1] & 0x0f;
  // The offset is 0 to 15, so the last byte read is at most number 18 of the 20-byte SHA-1 result
  // (counted from 0). Masking the top bit keeps the value within 31 bits.
  const std::uint32_t bin = (static_cast<std::uint32_t>(mac[off] & 0x7f) << 24) |
                            (static_cast<std::uint32_t>(mac[off + 1]) << 16) |
                            (static_cast<std::uint32_t>(mac[off + 2]) << 8) |
                            static_cast<std::uint32_t>(mac[off + 3]);
  // Leading zeros must stay, because codes are compared as text: 2000000042 gives "000042", not
  // "42".
  return fmt::format("{:06}", bin % kModulus);
}

std::int64_t totp_step(core::Instant t) {
  const auto secs =
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  // Floor division, so that instants before the epoch fall into their own step.
  std::int64_t step = secs / kTotpStepSeconds;
  // Integer division rounds toward zero: second -1 gives 0 with remainder -1 and moves to step -1,
  // while second -30 gives exactly -1 and stays.
  if (secs % kTotpStepSeconds < 0) --step;
  return step;
}

core::Result<std::optional<std::int64_t>> matching_totp_step(std::string_view secret,
                                                             std::string_view code,
                                                             core::Instant now) {
  auto key = core::base32_decode(secret);
  if (!key) return core::fail(core::DomainError::internal("Invalid TOTP secret"));
  if (key->size() < kMinKeyBytes)
    return core::fail(totp_error("the secret must be at least 128 bits"));
  const std::int64_t current = totp_step(now);
  std::optional<std::int64_t> found;
  // Every candidate is computed and compared, so the time taken does not tell which matched.
  for (std::int64_t s = current - 1; s <= current + 1; ++s) {
    // In step 0 the earlier neighbour is -1, which the cast below would turn into a huge counter.
    if (s < 0) continue;
    // The comparison stands before the test of found; the other way round, && would skip the
    // remaining computations after a match. If two steps share a code, the earliest is kept.
    if (equal_constant_time(hotp_code(*key, static_cast<std::uint64_t>(s)), code) && !found)
      found = s;
  }
  std::fill(key->begin(), key->end(), 0);
  return found;
}

core::Result<bool> build_totp(std::string_view secret, std::string_view code) {
  auto step = matching_totp_step(secret, code, core::now());
  // A wrong code is a false result; only an unusable secret is an error.
  if (!step) return core::fail(std::move(step.error()));
  return step->has_value();
}

std::string new_totp_secret() {
  auto bytes = core::random_bytes(kNewSecretBytes);
  std::string text = core::base32_encode(bytes);
  std::fill(bytes.begin(), bytes.end(), 0);
  return text;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The byte must be unsigned, so that values above 127 print as two hex digits: the UTF-8 letter
  // é becomes %C3%A9.
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

core::Result<std::string> totp_uri(std::string_view secret, std::string_view account,
                                   std::string_view issuer) {
  if (issuer.find(':') != std::string_view::npos)
    return core::fail(totp_error("the issuer must not contain a colon"));
  if (account.find(':') != std::string_view::npos)
    return core::fail(totp_error("the account name must not contain a colon"));
  // The secret goes in unescaped, which holds for base32 text because its letters and digits need
  // no encoding.
  return fmt::format("otpauth://totp/{}:{}?secret={}&issuer={}", percent_encode(issuer),
                     percent_encode(account), secret, percent_encode(issuer));
}

}  // namespace korvanta::auth
