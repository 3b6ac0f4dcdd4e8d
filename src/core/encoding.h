#pragma once
// Byte encodings and digests. Decoders are strict: any stray character, bad padding or
// non-canonical trailing bits is an error (nullopt).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::core {

using Bytes = std::vector<std::uint8_t>;

std::string hex_encode(std::span<const std::uint8_t> data);  // lower case
inline std::string hex_encode(std::string_view s) {
  return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
std::optional<Bytes> hex_decode(std::string_view text);  // either case, even length

std::string base64_encode(std::span<const std::uint8_t> data);  // standard alphabet, padded
inline std::string base64_encode(std::string_view s) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
std::optional<Bytes> base64_decode(std::string_view text);  // padding required
// The same decoding; a refusal says what is wrong and where ("invalid character ' ' at offset 4").
std::expected<Bytes, std::string> base64_decode_explained(std::string_view text);
std::string base64url_encode(std::span<const std::uint8_t> data);  // URL alphabet, no padding
std::optional<Bytes> base64url_decode(std::string_view text);      // padding optional

std::string base32_encode(std::span<const std::uint8_t> data);  // RFC 4648, upper case, no padding
std::optional<Bytes> base32_decode(std::string_view text);      // upper or lower case, no padding

// SHA-256 of the bytes, as 32 raw bytes or 64 lower-case hex digits.
Bytes sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
Bytes hmac_sha256(std::string_view key, std::string_view data);

// Bytes from the operating system's secure random source.
Bytes random_bytes(std::size_t n);
void random_fill(std::span<std::uint8_t> out);

std::string bytes_to_string(const Bytes& b);

// The value of one hex digit, or -1.
int hex_digit_value(char c);
// %XX becomes its byte; a '%' not followed by two hex digits stays as it is. With plus_as_space,
// '+' stands for a blank (form encoding). The result is bytes: callers check UTF-8 themselves.
std::string percent_decode(std::string_view s, bool plus_as_space = false);

}  // namespace korvanta::core
