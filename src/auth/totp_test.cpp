/*
 * Exercises one-time codes from secret to enrolment image: code generation and matching, the
 * otpauth URI, its QR PNG and the sealing of the stored secret. Published vectors and exact
 * strings pin most results, while two cases compare against the command-line programs oathtool and
 * zbarimg, which the shell must be able to find. build_totp is checked against published codes
 * under a fixed clock installed for each vector, whereas matching_totp_step takes its instant as
 * an argument. Several failures are pinned by message text, so rewording those errors breaks tests
 * here.
 */
#include "auth/totp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "testing/temp_dir.h"
#include "auth/qr_png.h"
#include "auth/totp_secret_crypto.h"
#include "core/encoding.h"

namespace korvanta::auth {
namespace {

using namespace std::chrono;

// Whole seconds widen to nanoseconds here, so a 64-bit count overflows beyond about 9,223,372,036
// seconds; callers must stay below that.
core::Instant at(std::int64_t unix_seconds) { return core::Instant(seconds(unix_seconds)); }

// Installs a fixed clock for the test's lifetime.
struct ClockAt {
  // The member is built before this body runs, so the address handed over belongs to a finished
  // clock.
  explicit ClockAt(std::int64_t unix_seconds) : clock(at(unix_seconds)) { core::set_clock(&clock); }
  // Withdraws the pointer while the member still exists, as a destructor's body runs before its
  // members are destroyed. Two instances must not overlap: the first to end clears the pointer for
  // both.
  ~ClockAt() { core::set_clock(nullptr); }
  core::FixedClock clock;
};

// Returns only the command's standard output and drops its exit status, so a program that cannot
// be started shows up as empty output.
std::string run(const std::string& cmd) {
  // pclose as deleter also waits for the child on every return path; unique_ptr does not call it
  // for a null popen result.
  std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
  if (!p) return {};
  std::string out;
  // Output of 5000 bytes arrives as 4096, then 904, then a read of 0 that ends the loop.
  std::array<char, 4096> buf{};
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  return out;
}

std::string b32(std::string_view bytes) {
  return core::base32_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
const std::string kRfcKey = "12345678901234567890";
std::string rfc_secret() { return b32(kRfcKey); }

// RFC 4226 appendix D (counter c is the time c * 30) and RFC 6238 appendix B (SHA-1, last six
// digits), checked through the code check at that instant.
TEST(Totp, PublishedVectorsThroughTheClock) {
  struct Case {
    std::int64_t time;
    const char* code;
  };
  // The entry at 59 seconds falls in step 59 / 30 = 1 and so repeats the code listed for 1 * 30.
  const Case cases[] = {
      {0 * 30, "755224"},     {1 * 30, "287082"},     {2 * 30, "359152"},
      {3 * 30, "969429"},     {4 * 30, "338314"},     {5 * 30, "254676"},
      {6 * 30, "287922"},     {7 * 30, "162583"},     {8 * 30, "399871"},
      {9 * 30, "520489"},     {59, "287082"},         {1111111109, "081804"},
      {1111111111, "050471"}, {1234567890, "005924"}, {2000000000, "279037"},
      {20000000000, "353130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(hotp_code(std::span(reinterpret_cast<const std::uint8_t*>(kRfcKey.data()),
                                  kRfcKey.size()),
                        static_cast<std::uint64_t>(c.time / 30)),
              c.code);
    // The clock's nanosecond instants end in 2262; the last vector (year 2603) is beyond them.
    if (c.time > 9'000'000'000) continue;
    ClockAt clock(c.time);
    // Two layers: the outer result says whether the secret was usable, the inner bool whether the
    // code matched.
    auto ok = build_totp(rfc_secret(), c.code);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
  }
}

TEST(Totp, SkewOfOneStepEitherWayAndExactText) {
  const std::int64_t t = 1234567890;  // step 41152263
  const auto key = core::base32_decode(rfc_secret()).value();
  auto code = [&](std::int64_t step) { return hotp_code(key, static_cast<std::uint64_t>(step)); };
  const std::int64_t s = t / 30;
  struct Case {
    std::string code;
    std::optional<std::int64_t> step;
  };
  // Steps 41152262 to 41152264 match; one further either way gives a successful result holding no
  // step. The current code is 005924, so cutting its first digit leaves 05924, the same number:
  // the comparison is on the whole text, not on its value.
  const Case cases[] = {
      {code(s - 1), s - 1}, {code(s), s},           {code(s + 1), s + 1},
      {code(s - 2), {}},    {code(s + 2), {}},      {" " + code(s), {}},
      {code(s) + "0", {}},  {code(s).substr(1), {}}, {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto m = matching_totp_step(rfc_secret(), c.code, at(t));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, c.step);
  }
}

TEST(Totp, UnusableSecretsAreInternalErrors) {
  auto bad = build_totp("ABC!DEF", "123456");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is<core::DomainError::Internal>());
  EXPECT_EQ(bad.error().get_if<core::DomainError::Internal>()->error.message, "Invalid TOTP secret");

  // Fifteen bytes (120 bits) fail and sixteen (128 bits) pass, which pins the shortest key; the
  // passing case does not ask whether 123456 matches.
  auto shortkey = build_totp(b32(std::string(15, 'k')), "123456");
  ASSERT_FALSE(shortkey.has_value());
  EXPECT_TRUE(shortkey.error().get_if<core::DomainError::Internal>()->error.message.starts_with(
      "TOTP error: "));
  EXPECT_TRUE(build_totp(b32(std::string(16, 'k')), "123456").has_value());
}

// oathtool is an independent implementation: its code for a fresh secret must be accepted.
TEST(Totp, AgreesWithOathtool) {
  const std::string secret = new_totp_secret();
  ASSERT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  ASSERT_EQ(core::base32_decode(secret)->size(), 20u);
  const std::int64_t t = 1700000000;
  // Handing oathtool the instant keeps both sides in the same step, however long the process takes
  // to start.
  std::string out = run("oathtool --totp -b --now='@" + std::to_string(t) + "' " + secret);
  ASSERT_GE(out.size(), 6u) << "oathtool missing?";
  const std::string code = out.substr(0, 6);
  auto m = matching_totp_step(secret, code, at(t));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, t / 30);
}

TEST(Totp, EnrolmentUri) {
  auto uri = totp_uri("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI", "jan de vries");
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(*uri,
            "otpauth://totp/Korvanta:jan%20de%20vries?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"
            "&issuer=Korvanta");
  // The two UTF-8 bytes of the accented letter are escaped one by one, as C3 and A9.
  EXPECT_EQ(percent_encode("a-._~Z9é/+"), "a-._~Z9%C3%A9%2F%2B");
  // A colon separates issuer from account in the label, so one inside the account name is refused.
  auto colon = totp_uri("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI", "a:b");
  ASSERT_FALSE(colon.has_value());
  EXPECT_TRUE(colon.error().get_if<core::DomainError::Internal>()->error.message.starts_with(
      "TOTP error: "));
}

// The QR image read back by an independent decoder gives exactly the URI.
TEST(QrPng, DecodesToTheUri) {
  const std::string uri =
      "otpauth://totp/Korvanta:jan%20de%20vries?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"
      "&issuer=Korvanta";
  auto url = qr_png_data_url(uri);
  ASSERT_TRUE(url.has_value()) << url.error().text();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  auto png = core::base64_decode(url->substr(prefix.size()));
  ASSERT_TRUE(png.has_value());
  ASSERT_GE(png->size(), 8u);
  // A PNG signature is eight bytes with its letters at offsets 1 to 3, hence the size check first.
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

  korvanta::testing::TempDir dir;
  korvanta::testing::write_file(dir / "qr.png", core::bytes_to_string(*png));
  // Order matters: all symbologies are switched off, then QR alone is switched on. The raw option
  // leaves out the type prefix that would spoil the comparison.
  std::string out = run("zbarimg --quiet --raw -Sdisable -Sqrcode.enable " + (dir / "qr.png").string());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  EXPECT_EQ(out, uri);
}

TEST(QrPng, TooLongATextIsAnInternalError) {
  // The largest QR symbol holds 2953 bytes in byte mode, which lowercase letters require.
  auto r = qr_png(std::string(8000, 'x'));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().get_if<core::DomainError::Internal>()->error.message.starts_with(
      "QR generation failed: "));
}

TEST(TotpSecretCrypto, SealsUnderTheKeyAndReadsLegacyClearText) {
  master_key::Key key{};
  key[0] = 7;
  const std::string secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
  auto sealed = seal_totp_secret(key, secret);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find(secret), std::string::npos);
  EXPECT_NE(*sealed, *seal_totp_secret(key, secret));  // fresh nonce each time
  EXPECT_EQ(open_totp_secret(key, *sealed).value(), secret);
  EXPECT_EQ(open_totp_secret(key, secret).value(), secret);  // stored in the clear earlier

  auto other = key;
  other[0] = 8;
  EXPECT_FALSE(open_totp_secret(other, *sealed).has_value());
  std::string tampered = *sealed;
  // The choice guarantees a changed character whatever stood there, so the open must fail on
  // altered text.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open_totp_secret(key, tampered).has_value());
}

}  // namespace
}  // namespace korvanta::auth
