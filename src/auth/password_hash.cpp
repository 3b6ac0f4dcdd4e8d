/*
 * Hashes and checks passwords through libargon2, with each run inside a SlotHold on one
 * process-wide gate. hash_password draws a salt and encodes with the constants below, while
 * verify_password takes the variant from the stored prefix and leaves the rest of the string to
 * the library. The dummy hash is made by hash_password too, so its cost follows the same
 * constants. Gate and dummy are function-local statics, built on first use by whichever thread
 * comes first.
 */
#include "auth/password_hash.h"

#include <argon2.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/encoding.h"

namespace korvanta::auth {

namespace {
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kParallelism = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kHashLen = 32;

// Gives the slot back on every way out of the scope. Don't nest two on one thread: with a single
// slot the second would wait forever.
struct SlotHold {
  SlotHold() { argon2_slots().acquire(); }
  ~SlotHold() { argon2_slots().release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
};

// The closing '$' belongs to each prefix: without it "$argon2i" would also match a "$argon2id$..."
// string.
std::optional<argon2_type> type_of(std::string_view phc) {
  if (phc.starts_with("$argon2id$")) return Argon2_id;
  if (phc.starts_with("$argon2i$")) return Argon2_i;
  if (phc.starts_with("$argon2d$")) return Argon2_d;
  return std::nullopt;
}
}  // namespace

core::Result<std::string> hash_password(std::string_view password) {
  std::array<std::uint8_t, kSaltLen> salt{};
  core::random_fill(salt);
  const std::size_t len =
      argon2_encodedlen(kTimeCost, kMemoryKib, kParallelism, kSaltLen, kHashLen, Argon2_id);
  std::string encoded(len, '\0');
  int rc;
  {
    SlotHold hold;
    rc = argon2id_hash_encoded(kTimeCost, kMemoryKib, kParallelism, password.data(),
                               password.size(), salt.data(), salt.size(), kHashLen,
                               encoded.data(), encoded.size());
  }
  if (rc != ARGON2_OK)
    return core::fail(core::DomainError::internal(
        fmt::format("Password hashing failed: {}", argon2_error_message(rc))));
  // argon2_encodedlen counts the terminating NUL, so the text is cut there; otherwise the result
  // would end in a zero byte.
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

core::Result<bool> verify_password(std::string_view phc, std::string_view password) {
  auto type = type_of(phc);
  if (!type)
    return core::fail(core::DomainError::internal(
        fmt::format("Invalid password hash: {}", argon2_error_message(ARGON2_DECODING_FAIL))));
  const std::string stored(phc);  // libargon2 wants a NUL-terminated string
  int rc;
  {
    SlotHold hold;
    rc = argon2_verify(stored.c_str(), password.data(), password.size(), *type);
  }
  if (rc == ARGON2_OK) return true;
  // A wrong password is an ordinary answer, not an error; other codes mean the hash could not be
  // checked.
  if (rc == ARGON2_VERIFY_MISMATCH) return false;
  return core::fail(core::DomainError::internal(
      fmt::format("Invalid password hash: {}", argon2_error_message(rc))));
}

namespace {

const std::string& dummy_hash() {
  // Concurrent first callers wait here until the one running the lambda is done.
  static const std::string dummy = [] {
    auto random = core::random_bytes(24);
    auto h = hash_password(core::base64_encode(random));
    return h ? *h : std::string();
  }();
  return dummy;
}

}  // namespace

bool verify_against_dummy(std::string_view password) {
  const std::string& dummy = dummy_hash();
  if (dummy.empty()) return false;
  (void)verify_password(dummy, password);  // only the time it takes matters
  return false;
}

void prepare_dummy_hash() {
  // Joined when the process ends, so the hash is never cut off half made.
  static std::jthread making([] { (void)dummy_hash(); });
}

// hardware_concurrency may report 0 when the count is unknown; that becomes 1, as a gate of 0
// would block every acquire.
WorkSlots::WorkSlots(std::size_t max) : max_(std::max<std::size_t>(1, max)) {}

void WorkSlots::acquire() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return running_ < max_; });
  ++running_;
}

void WorkSlots::release() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // One release frees one slot, so waking one waiter is enough.
  cv_.notify_one();
}

std::size_t WorkSlots::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

WorkSlots& argon2_slots() {
  static WorkSlots slots(std::thread::hardware_concurrency());
  return slots;
}

}  // namespace korvanta::auth
