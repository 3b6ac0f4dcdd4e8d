#pragma once
// Sign-ins under way: what the start of a sign-in records so that its callback can finish it.
// Held in memory, bound to the browser through a random cookie value (only its digest is
// kept), taken at most once, valid for a limited time, and capped in number so that anonymous
// starts cannot grow it without bound (when full, expired entries go first, then the oldest).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/date.h"

namespace korvanta::oauth {

struct PendingSignIn {
  std::string state, provider_id, verifier, redirect_uri;
  core::Instant issued{};
};

class PendingSignIns {
 public:
  PendingSignIns(std::size_t cap, std::chrono::seconds lifetime) : cap_(cap), lifetime_(lifetime) {}

  void add(PendingSignIn entry, std::string_view binding);
  // The entry of the state when it was issued to this binding and has not expired; removed, so
  // that a state is accepted once. A state presented with another binding stays.
  std::optional<PendingSignIn> take(std::string_view state, std::string_view binding,
                                    core::Instant now);
  std::size_t size() const;
  std::chrono::seconds lifetime() const { return lifetime_; }

 private:
  struct Entry {
    PendingSignIn sign_in;
    std::string binding_digest;
  };
  const std::size_t cap_;
  const std::chrono::seconds lifetime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// A new browser binding value: 32 random bytes in unpadded base64url.
std::string new_binding();
// Whether a cookie value has the form new_binding makes.
bool is_binding(std::string_view value);

}  // namespace korvanta::oauth
