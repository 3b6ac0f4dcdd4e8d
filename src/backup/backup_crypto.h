#pragma once
// The encrypted backup container: a 48-byte header (magic "BKHBAK01", the Argon2id memory
// cost in KiB, passes and lanes as big-endian 32-bit numbers, a 16-byte salt, a 12-byte
// nonce), then the database bytes under AES-256-GCM with the header as associated data, then
// the 16-byte tag. The key is Argon2id (version 0x13) of the password's UTF-8 bytes.
//
// The whole-buffer forms suit small inputs; backups of a real database go through the stream
// forms, which give the same bytes while holding only a chunk at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvanta::backup::crypto {

inline constexpr std::string_view kMagic = "BKHBAK01";
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = kHeaderSize + kTagSize;  // a container of n bytes: n + 64

// The parameters that encrypt writes: 64 MiB, three passes, one lane.
inline constexpr std::uint32_t kMemoryCost = 65536, kTimeCost = 3, kParallelism = 1;
// What a container may ask for at most: a header must never make the process allocate
// gigabytes or stall for minutes.
inline constexpr std::uint32_t kMaxMemoryCost = 1'048'576, kMaxTimeCost = 16, kMaxParallelism = 16;

struct BackupCryptoError {
  enum class Kind { NotABackup, WrongPassword, KeyDerivation, Crypto, TooShort };
  Kind kind;
  std::string detail;  // what KeyDerivation and Crypto carry

  // "Niet een geldige Korvanta-backup", "Onjuist backup-wachtwoord", "Key derivation mislukt:
  // {}", "Decrypt/encrypt mislukt: {}", "Backup-bestand is te kort om geldig te zijn".
  std::string display() const;
};

using Key = std::array<std::uint8_t, 32>;

// Argon2id with the given costs, no secret, no associated data, 32 bytes out. The limits are
// tested before any hashing. At most as many derivations run at once as there are cores, and
// of those asking more memory than kMemoryCost only one; a further caller waits its turn.
std::expected<Key, BackupCryptoError> derive_key(std::string_view password,
                                                 std::span<const std::uint8_t, 16> salt,
                                                 std::uint32_t m_cost, std::uint32_t t_cost,
                                                 std::uint32_t parallelism);

// The most derivations above kMemoryCost that have run at the same time in this process.
std::size_t peak_large_derivations();

// Whether the bytes start like a container (at least 8 bytes, the magic first).
bool is_container(std::string_view bytes);

std::expected<std::string, BackupCryptoError> encrypt(std::string_view plaintext,
                                                      std::string_view password);
std::expected<std::string, BackupCryptoError> decrypt(std::string_view container,
                                                      std::string_view password);

// How a stream form failed: the container's own error, or reading or writing a file (with the
// system's error text).
struct StreamError {
  enum class Where { Crypto, Read, Write };
  Where where;
  BackupCryptoError crypto{BackupCryptoError::Kind::Crypto, {}};
  std::string text;
};

// Encrypts everything from in_fd (read to its end) into out_fd; answers the bytes written.
std::expected<std::uint64_t, StreamError> encrypt_stream(int in_fd, int out_fd,
                                                         std::string_view password);
// Decrypts the container of `size` bytes read from in_fd into out_fd; answers the plaintext
// bytes written. The plaintext is written before the tag is known to hold: on any failure the
// caller must discard what out_fd received.
std::expected<std::uint64_t, StreamError> decrypt_stream(int in_fd, std::uint64_t size, int out_fd,
                                                         std::string_view password);

}  // namespace korvanta::backup::crypto
