/*
 * Hashes secrets with libargon2 and checks them against the stored text. The two functions share
 * no state: the salt and the cost settings travel inside the encoded string.
 */
#include "auth/secret_hash.h"

#include <argon2.h>

#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "core/encoding.h"

namespace korvanta::auth {

namespace {
// Used for new hashes only. A check reads the costs from the stored string, so hashes made before
// a change here still verify.
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kParallelism = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kHashLen = 32;
}  // namespace

core::Result<std::string> hash_secret(std::string_view secret) {
  std::array<std::uint8_t, kSaltLen> salt{};
  core::random_fill(salt);
  const std::size_t len =
      argon2_encodedlen(kTimeCost, kMemoryKib, kParallelism, kSaltLen, kHashLen, Argon2_id);
  std::string encoded(len, '\0');
  int rc = argon2id_hash_encoded(kTimeCost, kMemoryKib, kParallelism, secret.data(),
                                 secret.size(), salt.data(), salt.size(), kHashLen,
                                 encoded.data(), encoded.size());
  if (rc != ARGON2_OK)
    return core::fail(core::DomainError::internal(
        fmt::format("Password hashing failed: {}", argon2_error_message(rc))));
  // argon2_encodedlen counts the closing NUL, which must not reach the stored text.
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

core::Result<bool> verify_secret(std::string_view phc, std::string_view secret) {
  // libargon2 wants a NUL-terminated string, which a string_view doesn't promise.
  const std::string stored(phc);
  int rc = argon2id_verify(stored.c_str(), secret.data(), secret.size());
  if (rc == ARGON2_OK) return true;
  // A wrong secret is an answer, not an error.
  if (rc == ARGON2_VERIFY_MISMATCH) return false;
  return core::fail(core::DomainError::internal(
      fmt::format("Invalid password hash: {}", argon2_error_message(rc))));
}

}  // namespace korvanta::auth
