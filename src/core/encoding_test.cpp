/*
 * Tests the encodings, digests, random bytes, UUIDs and percent decoding against published vectors
 * and hand-picked texts. Encodings are run in both directions, and the strict decoders are also
 * fed text with one thing or another wrong, to show that they refuse it rather than repair it.
 * Random output has no expected value, so those tests check its length, form and lack of repeats.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <set>

#include "core/uuid.h"

namespace korvanta::core {
namespace {

// Gives the base32 encoder its byte input and the decoders a value to compare with; comparing an
// optional with plain Bytes also fails when the decoder refused.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// RFC 4648 section 10 test vectors, shared by every alphabet.
struct Vector {
  // One plain text with its three encodings. The lengths 0 to 6 reach every leftover size of
  // base64, and the empty row shows that empty text decodes to no bytes rather than being refused.
  const char* plain;
  const char* base64;
  const char* base32;
  const char* hex;
} const kVectors[] = {
    {"", "", "", ""},
    {"f", "Zg==", "MY", "66"},
    {"fo", "Zm8=", "MZXQ", "666f"},
    {"foo", "Zm9v", "MZXW6", "666f6f"},
    {"foob", "Zm9vYg==", "MZXW6YQ", "666f6f62"},
    {"fooba", "Zm9vYmE=", "MZXW6YTB", "666f6f6261"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI", "666f6f626172"},
};

TEST(Encoding, KnownVectorsRoundTrip) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64_encode(v.plain), v.base64);
    EXPECT_EQ(base64_decode(v.base64), bytes_of(v.plain)) << v.base64;
    EXPECT_EQ(base32_encode(bytes_of(v.plain)), v.base32);
    EXPECT_EQ(base32_decode(v.base32), bytes_of(v.plain)) << v.base32;
    EXPECT_EQ(hex_encode(v.plain), v.hex);
    EXPECT_EQ(hex_decode(v.hex), bytes_of(v.plain)) << v.hex;
  }
  // The URL alphabet: the two characters that differ, and no padding.
  const Bytes b = {0xfb, 0xff, 0xbf};
  // The bits of fb ff bf split into 62, 63, 62, 63, the two indexes at which the alphabets differ.
  EXPECT_EQ(base64_encode(b), "+/+/");
  EXPECT_EQ(base64url_encode(b), "-_-_");
  EXPECT_EQ(base64url_encode(bytes_of("f")), "Zg");
  EXPECT_EQ(base64url_decode("-_-_"), b);
  EXPECT_EQ(base64url_decode("Zg"), bytes_of("f"));
  EXPECT_EQ(base64url_decode("Zg=="), bytes_of("f"));
  EXPECT_EQ(base32_decode("mzxw6ytboi"), bytes_of("foobar"));
  EXPECT_EQ(hex_decode("DEADbeef"), (Bytes{0xde, 0xad, 0xbe, 0xef}));
}

TEST(Encoding, StrictDecodersRefuseSloppyText) {
  for (const char* text : {"Zg", "Zg=", "Zm8", "Zg===", "Z===", "====", "Zh==", "Zm9=", "Zm 9v",
                           "Zm9v\n", "Zg==Zg==", "Zm-v", "Zm_v", "=Zm9"}) {
    // The texts fail for different reasons: "Zg" and "Zm8" lack padding, "Zh==" and "Zm9=" leave
    // set bits behind, and "Zm-v" and "Zm_v" belong to the URL alphabet.
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
  for (const char* text : {"Zh", "Z", "Zm+v", "Zg=", "Zm9=="}) {
    // "Zm+v" belongs to the standard alphabet, while "Zg=" and "Zm9==" have padding that does not
    // complete a group.
    EXPECT_FALSE(base64url_decode(text).has_value()) << text;
  }
  // "MZ" leaves non-zero bits after the byte; lengths of 1, 3 and 6 mod 8 hold no whole byte.
  for (const char* text : {"MZ", "M", "MZX", "MZXW6Y", "MY======", "MZXW1", "MZXW8", "MZ XW"}) {
    // The digits 1 and 8 are outside the base32 alphabet, and "MY======" is refused for its
    // padding alone.
    EXPECT_FALSE(base32_decode(text).has_value()) << text;
  }
  for (const char* text : {"6", "6g", "0x66", " 66"}) {
    // "6" has an odd length; "0x66" has an even one and fails on the 'x'.
    EXPECT_FALSE(hex_decode(text).has_value()) << text;
  }
}

TEST(Encoding, Base64RefusalsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The length is checked first, so the case with newlines uses four of them to reach the
  // character check. In "Z===" two '=' are taken as padding and the third is reported at offset 1.
  for (const Case& c : {Case{"Zm9", "length 3 is not a multiple of 4"},
                        Case{"Zm 9", "invalid character byte 0x20 at offset 2"},
                        Case{"Zm9v\n\n\n\n", "invalid character byte 0x0a at offset 4"},
                        Case{"Zm-v", "invalid character '-' at offset 2"},
                        Case{"Zg==Zg==", "padding before the end at offset 2"},
                        Case{"Z===", "padding before the end at offset 1"},
                        Case{"Zh==", "non-zero bits after the last byte"}}) {
    auto r = base64_decode_explained(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
  EXPECT_EQ(base64_decode_explained("Zm9vYg=="), bytes_of("foob"));
  EXPECT_EQ(base64_decode_explained(""), Bytes{});
}

TEST(Encoding, TwentyByteSecretsAreThirtyTwoCharacters) {
  const Bytes secret = random_bytes(20);
  const std::string text = base32_encode(secret);
  // 160 bits are exactly 32 groups of 5, so no bits are left over.
  EXPECT_EQ(text.size(), 32u);
  EXPECT_EQ(base32_decode(text), secret);
}

TEST(Digest, Sha256AndHmacKnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes plus the hash's own padding no longer fit one 64-byte block, so this vector covers a
  // second block.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256("abc").size(), 32u);

  // RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
  struct Case {
    // The keys are std::string because some are raw repeated bytes rather than text.
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_encode(hmac_sha256(c.key, c.data)), c.mac);
}

TEST(Random, BytesDifferAndFillWholeBuffers) {
  const Bytes a = random_bytes(32), b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 256 random bits are too unlikely to make this fail by chance.
  EXPECT_NE(a, b);
  EXPECT_TRUE(random_bytes(0).empty());
}

TEST(Uuid, VersionFourInCanonicalLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    // Must stop the test on failure, as the next checks index into the text.
    ASSERT_TRUE(is_uuid(id)) << id;
    // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits are
    // 10, leaving 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (char c : id) EXPECT_FALSE(c >= 'A' && c <= 'Z') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, RecognisesOnlyTheCanonicalForm) {
  EXPECT_TRUE(is_uuid("123e4567-e89b-42d3-a456-426614174000"));
  EXPECT_TRUE(is_uuid("123E4567-E89B-42D3-A456-426614174000"));
  for (const char* text : {"", "123e4567e89b42d3a456426614174000",
                           "{123e4567-e89b-42d3-a456-426614174000}",
                           "123e4567-e89b-42d3-a456-42661417400g",
                           "123e4567-e89b-42d3-a456_426614174000",
                           "123e4567-e89b-42d3-a4564-26614174000"}) {
    // The last text still has 36 characters and four hyphens, but one is a place too far right, so
    // counting alone would accept it.
    EXPECT_FALSE(is_uuid(text)) << text;
  }
}

TEST(PercentDecode, DecodesEscapesAndLeavesBrokenOnesAlone) {
  struct Case {
    std::string_view in;
    bool plus_as_space;
    // A std::string with an explicit length can hold the zero byte that "%00" decodes to; a plain
    // literal would end there.
    std::string out;
  };
  const Case cases[] = {
      {"a%20b%2Fc", false, "a b/c"},
      {"%2e%2E", false, ".."},
      {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},
      {"100%", false, "100%"},      // too short
      {"%4", false, "%4"},          // too short at the end
      {"%zz%41", false, "%zzA"},    // not hex, then hex
      {"%00x", false, std::string("\0x", 2)},
  };
  // In "%zz%41" the first '%' is copied alone and reading goes on with the next character, so the
  // valid escape after it still becomes 'A'.
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus_as_space), c.out) << c.in;
}

}  // namespace
}  // namespace korvanta::core
