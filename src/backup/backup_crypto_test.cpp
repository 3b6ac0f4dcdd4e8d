/*
 * Puts the container format through both directions: small inputs through encrypt and decrypt, a
 * text of 2.6 million bytes through the stream forms, with some results also opened by a separate
 * Python tool, so that a mistake shared by both directions still shows. Damaged containers are
 * copies of a good one with bytes changed at fixed offsets, so the tests depend on the header
 * layout. The peak of large derivations is counted for the whole process, so earlier tests in the
 * same run can feed it too.
 */
#include "backup/backup_crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta::backup::crypto {
namespace {

using Kind = BackupCryptoError::Kind;

// Overwrites four bytes from offset at, highest byte first: 1'048'577 is 0x00100001 and becomes 00
// 10 00 01. The string must already reach at + 4 bytes, as nothing here grows it.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// Opens the container with Python's Argon2id and AES-GCM, independent of our code.
std::optional<std::string> open_independently(const testing::TempDir& dir, const std::string& bytes,
                                               const std::string& password) {
  testing::write_file(dir / "c.enc", bytes);
  // Single quotes keep spaces and é intact in the shell, so no path or password passed here may
  // hold a single quote itself.
  const std::string cmd = "/usr/bin/python3 '" +
                          (testing::source_dir() / "tests/tools/open_backup.py").string() + "' '" +
                          dir.file("c.enc") + "' '" + password + "' '" + dir.file("plain") + "'";
  // Callers turn nullopt into an empty string, which cannot equal their non-empty plaintext, so a
  // failed run fails the test.
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  return testing::read_file(dir / "plain");
}

TEST(BackupCrypto, EmptyPlaintextGivesTheSmallestContainer) {
  auto c = encrypt("", "geheim");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 64u);
  // Memory cost 65536 is 0x00010000, hence 00 01 00 00 after the magic, then 3 passes and 1 lane.
  // The length 20 is given because the string would otherwise end at the first NUL.
  EXPECT_EQ(c->substr(0, 20), std::string("BKHBAK01\0\x01\0\0\0\0\0\x03\0\0\0\x01", 20));
  auto p = decrypt(*c, "geheim");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, "");
}

TEST(BackupCrypto, ContainersAreFreshEachTimeAndOpenElsewhere) {
  testing::TempDir dir;
  const std::string plain = "SQLite format 3" + std::string(1, '\0') + std::string(5000, 'x');
  auto a = encrypt(plain, "wachtwoord é");
  auto b = encrypt(plain, "wachtwoord é");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // fresh salt and nonce
  EXPECT_EQ(a->size(), plain.size() + 64);
  EXPECT_EQ(decrypt(*b, "wachtwoord é").value_or(""), plain);
  EXPECT_EQ(open_independently(dir, *a, "wachtwoord é").value_or(""), plain);
}

TEST(BackupCrypto, EveryChangedByteOrOtherPasswordFailsTheTag) {
  auto c = encrypt("boekhouding", "Geheim");
  ASSERT_TRUE(c);
  struct Case {
    const char* what;
    std::size_t offset;
    char value;
  };
  // Changed parameters still pass the limits, so only the tag can catch them.
  const Case cases[] = {{"m_cost", 11, 1},  {"t_cost", 15, 2},  {"parallelism", 19, 2},
                        {"salt", 20, 0x55}, {"salt end", 35, 0x55}, {"nonce", 36, 0x55},
                        {"nonce end", 47, 0x55}, {"body", 50, 0x55}, {"tag", 63, 0x55}};
  for (const auto& k : cases) {
    std::string changed = *c;
    // XOR with a non-zero value changes the byte whatever random salt, nonce or ciphertext stands
    // there. The costs become 65537 KiB, 1 pass and 3 lanes; offset 50 lies in the 11-byte body
    // (48 to 58), 63 in the tag (59 to 74).
    changed[k.offset] = static_cast<char>(changed[k.offset] ^ k.value);
    auto r = decrypt(changed, "Geheim");
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().kind, Kind::WrongPassword) << k.what;
    EXPECT_EQ(r.error().display(), "Onjuist backup-wachtwoord");
  }
  // Passwords are neither case-folded nor trimmed, and an empty one is simply another wrong one.
  for (const char* other : {"geheim", "Geheim ", ""}) {
    auto r = decrypt(*c, other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error().kind, Kind::WrongPassword) << other;
  }
  std::string magic = *c;
  magic[7] = '2';
  ASSERT_FALSE(decrypt(magic, "Geheim"));
  EXPECT_EQ(decrypt(magic, "Geheim").error().kind, Kind::NotABackup);
}

TEST(BackupCrypto, ShortInputsAndForeignBytes) {
  // 8 + 55 = 63 bytes, one short of the smallest container. Length is judged before the magic: 63
  // foreign bytes are TooShort, 64 are NotABackup.
  const std::string with_magic = "BKHBAK01" + std::string(55, 'a');
  struct Case {
    std::string input;
    Kind kind;
    const char* display;
  } cases[] = {
      {with_magic, Kind::TooShort, "Backup-bestand is te kort om geldig te zijn"},
      {std::string(63, 'a'), Kind::TooShort, "Backup-bestand is te kort om geldig te zijn"},
      {"BKHBAK01" + std::string(32, 'a'), Kind::TooShort,
       "Backup-bestand is te kort om geldig te zijn"},
      {std::string(64, 'a'), Kind::NotABackup, "Niet een geldige Korvanta-backup"},
  };
  for (const auto& k : cases) {
    auto r = decrypt(k.input, "x");
    ASSERT_FALSE(r) << k.input.size();
    EXPECT_EQ(r.error().kind, k.kind) << k.input.size();
    EXPECT_EQ(r.error().display(), k.display);
  }
}

TEST(BackupCrypto, HeaderParametersOutsideTheLimitsAreRefusedBeforeHashing) {
  auto c = encrypt("x", "pw");
  ASSERT_TRUE(c);
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  struct Case {
    std::uint32_t m, t, p;
    const char* text;
  } cases[] = {
      {15, 3, 2, "memory cost is too small"},
      {7, 3, 1, "memory cost is too small"},
      {65536, 0, 1, "time cost is too small"},
      {65536, 3, 0, "not enough threads"},
      {kMax, 1, 16'777'216, "too many threads"},
      // Our own bounds: a header can never ask for gigabytes, minutes or many lanes.
      {1'048'577, 3, 1, "memory cost is too large"},
      {kMax, kMax, 1, "memory cost is too large"},
      {65536, 17, 1, "time cost is too large"},
      {65536, kMax, 1, "time cost is too large"},
      {65536, 3, 17, "too many threads"},
  };
  // Argon2 needs 8 KiB per lane, so 15 KiB is too little for two lanes. Rows that break several
  // limits pin the order of the checks: too many lanes is reported before too much memory, and too
  // much memory before too many passes.
  for (const auto& k : cases) {
    std::string changed = *c;
    put_be32(changed, 8, k.m);
    put_be32(changed, 12, k.t);
    put_be32(changed, 16, k.p);
    auto r = decrypt(changed, "pw");
    ASSERT_FALSE(r) << k.text;
    EXPECT_EQ(r.error().kind, Kind::KeyDerivation) << k.m << " " << k.t << " " << k.p;
    EXPECT_EQ(r.error().display(), std::string("Key derivation mislukt: ") + k.text);
  }
  // The bounds themselves pass: another container's parameters are used as found.
  std::array<std::uint8_t, 16> salt{};
  // 8 KiB is the least that one lane can have; the second call takes the full 16 lanes, which need
  // at least 128 KiB.
  EXPECT_TRUE(derive_key("pw", salt, 8, 1, 1));
  EXPECT_TRUE(derive_key("pw", salt, 256, 1, 16));
}

// A header may ask up to 1 GiB: such derivations take turns instead of one per core at once,
// while those at our own cost still run side by side.
TEST(BackupCrypto, DerivationsAboveOurOwnCostRunOneAtATime) {
  std::array<std::uint8_t, 16> salt{};
  std::vector<std::thread> threads;
  std::atomic<int> derived{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // The extra 1024 KiB puts each call above kMemoryCost, among the derivations that must take
      // turns.
      if (derive_key("pw", salt, kMemoryCost + 1024, 1, 1)) ++derived;
    });
  for (auto& t : threads) t.join();
  // All four succeed because a waiting caller is delayed, not refused. A peak of 0 would mean that
  // none of them was counted as large.
  EXPECT_EQ(derived.load(), 4);
  EXPECT_EQ(peak_large_derivations(), 1u);
}

TEST(BackupCrypto, StreamsGiveTheSameContainerFormInChunks) {
  testing::TempDir dir;
  std::string plain;
  // The numbers all differ, so a chunk lost, repeated or out of order would change the text.
  for (int i = 0; plain.size() < 2'600'000; ++i) plain += std::to_string(i * 7919) + ";";
  testing::write_file(dir / "plain.db", plain);

  const int in = ::open(dir.file("plain.db").c_str(), O_RDONLY);
  const int out = ::open(dir.file("out.enc").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto written = encrypt_stream(in, out, "stroom");
  ::close(in);
  ::close(out);
  ASSERT_TRUE(written);
  const std::string container = testing::read_file(dir / "out.enc");
  EXPECT_EQ(*written, plain.size() + 64);
  EXPECT_EQ(container.size(), plain.size() + 64);
  // Compared whole but not printed: a mismatch would dump megabytes.
  EXPECT_TRUE(decrypt(container, "stroom").value_or("") == plain);
  EXPECT_TRUE(open_independently(dir, container, "stroom").value_or("") == plain);

  // And back: a one-shot container opened as a stream.
  testing::write_file(dir / "one.enc", *encrypt(plain, "stroom"));
  const int cin = ::open(dir.file("one.enc").c_str(), O_RDONLY);
  const int pout = ::open(dir.file("back.db").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto back = decrypt_stream(cin, plain.size() + 64, pout, "stroom");
  ::close(cin);
  ::close(pout);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, plain.size());
  EXPECT_TRUE(testing::read_file(dir / "back.db") == plain);

  // Needs a new descriptor, since the earlier one was read and closed. /dev/null swallows the
  // plaintext that is written before the tag fails.
  const int bad = ::open(dir.file("one.enc").c_str(), O_RDONLY);
  const int sink = ::open("/dev/null", O_WRONLY);
  auto wrong = decrypt_stream(bad, plain.size() + 64, sink, "STROOM");
  ::close(bad);
  ::close(sink);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().where, StreamError::Where::Crypto);
  EXPECT_EQ(wrong.error().crypto.kind, Kind::WrongPassword);
}

}  // namespace
}  // namespace korvanta::backup::crypto
