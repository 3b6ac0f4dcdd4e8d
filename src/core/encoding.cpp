/*
 * Turns bytes into hex, base64, base64url and base32 text and back, wraps OpenSSL for SHA-256,
 * HMAC and random bytes, and decodes percent escapes. Both base64 forms share one encoder and one
 * decoder, which take the alphabet or its reverse table; the public functions check and strip
 * padding before the shared decoder sees the text. The strict decoders report bad input through
 * their return value, while a failing OpenSSL call throws. Percent decoding is the lenient one and
 * copies a broken escape unchanged.
 */
#include "core/encoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace korvanta::core {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Reverse table of a 64-character alphabet: -1 for characters outside it.
std::array<int, 256> reverse_table(const char* alphabet, std::size_t n) {
  std::array<int, 256> t{};
  t.fill(-1);
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise be a negative
  // index.
  for (std::size_t i = 0; i < n; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return t;
}

const std::array<int, 256> kBase64Rev = reverse_table(kBase64, 64);
const std::array<int, 256> kBase64UrlRev = reverse_table(kBase64Url, 64);

// Packs three bytes into 24 bits and writes them as four 6-bit indexes: "foo" is 0x666f6f, which
// splits into 25, 38, 61 and 47, "Zm9v".
std::string b64_encode(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One leftover byte needs two characters and two bytes need three, with zeros filling the
    // unused low bits. "f" is 01100110, read as 011001 and 100000, so "Zg", plus "==" when padded.
    std::uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? 2 : 1, '=');
  }
  return out;
}

// Decodes unpadded base64 text; a length of 1 mod 4 and non-zero bits after the last whole
// byte are refused.
std::optional<Bytes> b64_decode_bare(std::string_view text, const std::array<int, 256>& rev) {
  // A single character left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = rev[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // A byte is written as soon as 8 bits are there, and the mask keeps just the bits still
    // waiting. At most 6 wait at a time, so acc cannot overflow however long the text is.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "Zg" and "Zh" would both give the byte of "f"; refusing the set bits left by "Zh" means each
  // byte string has one accepted spelling apart from padding.
  if (acc != 0) return std::nullopt;
  return out;
}

// Counts at most two '=' at the end. Further ones stay in the body, where they fail as characters
// outside the alphabet.
std::size_t padding_of(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && n < 2 && text[text.size() - 1 - n] == '=') ++n;
  return n;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<Bytes> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit_value(text[i]);
    const int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  return b64_encode(data, kBase64, true);
}

// Drops the reason and keeps the same rules, so the two forms cannot drift apart.
std::optional<Bytes> base64_decode(std::string_view text) {
  auto bytes = base64_decode_explained(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<Bytes, std::string> base64_decode_explained(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::unexpected("length " + std::to_string(text.size()) + " is not a multiple of 4");
  const std::size_t pad = padding_of(text);
  const std::string_view body = text.substr(0, text.size() - pad);
  // Finds the first bad character before decoding, so its offset can be reported; the shared
  // decoder answers without a reason.
  for (std::size_t i = 0; i < body.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (kBase64Rev[c] >= 0) continue;
    if (c == '=') return std::unexpected("padding before the end at offset " + std::to_string(i));
    // Blanks, control characters and bytes from 0x7f up are shown as hex, since they would be
    // invisible or garbled between quotes.
    std::string shown = c > 0x20 && c < 0x7f ? std::string("'") + static_cast<char>(c) + "'"
                                             : "byte 0x" + hex_encode(std::span(&c, 1));
    return std::unexpected("invalid character " + shown + " at offset " + std::to_string(i));
  }
  // Padding must make a whole group: "xx==" or "xxx=", nothing else.
  if (pad > 0 && body.size() % 4 != 4 - pad) return std::unexpected(std::string("invalid padding"));
  auto bytes = b64_decode_bare(body, kBase64Rev);
  // The length and the characters have been checked by now, so leftover bits are the one cause
  // that remains.
  if (!bytes) return std::unexpected(std::string("non-zero bits after the last byte"));
  return std::move(*bytes);
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  return b64_encode(data, kBase64Url, false);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  const std::size_t pad = padding_of(text);
  const std::string_view body = text.substr(0, text.size() - pad);
  // Padding may be left out, but if present it must complete the group: "Zg" and "Zg==" pass,
  // "Zg=" does not.
  if (pad > 0 && (text.size() % 4 != 0 || body.size() % 4 != 4 - pad)) return std::nullopt;
  return b64_decode_bare(body, kBase64UrlRev);
}

std::string base32_encode(std::span<const std::uint8_t> data) {
  std::string out;
  // The number of 5-bit groups, rounded up: 20 bytes give (160 + 4) / 5 = 32 characters.
  out.reserve((data.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : data) {
    acc = (acc << 8) | b;
    bits += 8;
    // A byte can complete one or two characters, as up to 4 bits may wait from the byte before.
    while (bits >= 5) {
      bits -= 5;
      out += kBase32[(acc >> bits) & 31];
    }
    acc &= (1u << bits) - 1;
  }
  // The last bits are moved to the top of a 5-bit group: "f" leaves 110, which becomes 11000, 24,
  // so the text is "MY".
  if (bits > 0) out += kBase32[(acc << (5 - bits)) & 31];
  return out;
}

std::optional<Bytes> base32_decode(std::string_view text) {
  // Lengths that leave 1, 3 or 6 characters over cannot come from whole bytes.
  const std::size_t r = text.size() % 8;
  if (r == 1 || r == 3 || r == 6) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a';
    } else if (c >= '2' && c <= '7') {
      // The digits follow the 26 letters, so '2' is 26 and '7' is 31. '=' has no branch, so padded
      // text is refused.
      v = c - '2' + 26;
    } else {
      return std::nullopt;
    }
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "MZ" gives one byte and leaves the bits 01, so it is refused where "MY" is accepted.
  if (acc != 0) return std::nullopt;
  return out;
}

Bytes sha256(std::string_view data) {
  Bytes out(32);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != 32) {
    throw std::runtime_error("SHA-256 failed");
  }
  return out;
}

std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }

Bytes hmac_sha256(std::string_view key, std::string_view data) {
  Bytes out(32);
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
           &len) == nullptr ||
      len != 32) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return out;
}

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  random_fill(out);
  return out;
}

void random_fill(std::span<std::uint8_t> out) {
  // A random source that fails leaves no safe way on: keys and ids would be predictable.
  std::size_t done = 0;
  while (done < out.size()) {
    // RAND_bytes takes its length as an int, so large buffers are filled in pieces of at most 2^30
    // bytes.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1 << 30);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      throw std::runtime_error("secure random source failed");
    }
    done += chunk;
  }
}

std::string bytes_to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; in "%4" the second would be past the end, so the '%'
    // is copied.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, and the loop steps past the '%'. Decoded bytes are not read again:
        // "%2541" becomes "%41", and "%2B" stays a plus even when plus_as_space is set.
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

}  // namespace korvanta::core
