/*
 * Keeps the sign-ins under way in one map keyed by state, with a mutex held for the whole of each
 * add, take and size. add files the entry together with the SHA-256 of the browser's binding, and
 * take hashes the binding it is given and compares the digests before it hands the entry out.
 */
#include "oauth/pending.h"

#include <algorithm>

#include "core/encoding.h"

namespace korvanta::oauth {

void PendingSignIns::add(PendingSignIn entry, std::string_view binding) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= cap_) {
    auto now = entry.issued;
    // Reached only when the store is full. The new entry's issue time stands in for the clock;
    // with a lifetime of 600 s, an entry issued exactly 600 s earlier is already expired.
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.sign_in.issued + lifetime_ <= now; });
    while (entries_.size() >= cap_) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.sign_in.issued < b.second.sign_in.issued;
      });
      entries_.erase(oldest);
    }
  }
  // Copied first, because the next statement moves the entry away. A state that is added twice
  // keeps the later entry.
  auto state = entry.state;
  entries_[state] = Entry{std::move(entry), core::sha256_hex(binding)};
}

std::optional<PendingSignIn> PendingSignIns::take(std::string_view state,
                                                  std::string_view binding, core::Instant now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(state));
  if (it == entries_.end()) return std::nullopt;
  if (it->second.binding_digest != core::sha256_hex(binding)) return std::nullopt;
  auto entry = std::move(it->second.sign_in);
  entries_.erase(it);
  // Checked after the erase, so an expired entry is removed as well as refused.
  if (entry.issued + lifetime_ <= now) return std::nullopt;
  return entry;
}

std::size_t PendingSignIns::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string new_binding() { return core::base64url_encode(core::random_bytes(32)); }

bool is_binding(std::string_view value) {
  // 32 bytes are 256 bits, which at 6 bits a character need 43 characters without padding.
  if (value.size() != 43) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

}  // namespace korvanta::oauth
