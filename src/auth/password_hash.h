#pragma once
// Password and key hashes: Argon2id (version 0x13, 19456 KiB, 2 passes, 1 lane, 32-byte output,
// a fresh 16-byte salt) in PHC string form. Verification takes its parameters from the stored
// string. Each hash holds 19 MiB while it runs, so at most as many run at once as the machine
// has cores; the others wait their turn.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace korvanta::auth {

// Internal "Password hashing failed: {libargon2's message}" when hashing fails.
core::Result<std::string> hash_password(std::string_view password);

// True when the password matches, false when it does not; an Internal error "Invalid password
// hash: ..." when the stored text is no usable Argon2 PHC string.
core::Result<bool> verify_password(std::string_view phc, std::string_view password);

// Verifies the password against a hash of a random password made once per process, taking the
// time a real verification takes; always false. Used where no account exists, so that the
// answer and its time do not tell whether a user name is known.
bool verify_against_dummy(std::string_view password);
// Makes that hash on a thread of its own, so that start-up does not wait for it and the first
// sign-in with an unknown name (which waits for it, if need be) takes no longer than later ones.
void prepare_dummy_hash();

// A counting gate: at most max holders at once, the others wait in acquire().
class WorkSlots {
 public:
  explicit WorkSlots(std::size_t max);
  void acquire();
  void release();
  std::size_t max() const { return max_; }
  std::size_t running();

 private:
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

// The gate of every Argon2 hash of this process: as many slots as cores (at least 1).
WorkSlots& argon2_slots();

}  // namespace korvanta::auth
