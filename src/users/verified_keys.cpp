#include "users/verified_keys.h"

#include <openssl/crypto.h>

namespace korvanta::users {
namespace {

// Equal lengths are no secret here (a digest is 32 bytes, a PHC string has a fixed form); the
// bytes are compared without an early exit.
bool same_bytes(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
  return a_size == b_size && CRYPTO_memcmp(a, b, a_size) == 0;
}

}  // namespace

VerifiedKeys::VerifiedKeys(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

bool VerifiedKeys::verified(std::string_view key_id, const core::Bytes& token_digest,
                            std::string_view stored_hash) {
  std::lock_guard lock(mutex_);
  auto it = by_key_.find(std::string(key_id));
  if (it == by_key_.end()) return false;
  Entry& entry = *it->second;
  if (!same_bytes(entry.stored_hash.data(), entry.stored_hash.size(), stored_hash.data(),
                  stored_hash.size())) {
    // The key was given another hash: what verified against the old one says nothing now.
    recent_.erase(it->second);
    by_key_.erase(it);
    return false;
  }
  // Another token of the same key (a wrong one) leaves the entry as it is.
  if (!same_bytes(entry.token_digest.data(), entry.token_digest.size(), token_digest.data(),
                  token_digest.size()))
    return false;
  recent_.splice(recent_.begin(), recent_, it->second);
  return true;
}

void VerifiedKeys::remember(std::string_view key_id, core::Bytes token_digest,
                            std::string stored_hash) {
  std::lock_guard lock(mutex_);
  if (auto it = by_key_.find(std::string(key_id)); it != by_key_.end()) {
    recent_.erase(it->second);
    by_key_.erase(it);
  }
  if (by_key_.size() >= capacity_) {
    by_key_.erase(recent_.back().key_id);
    recent_.pop_back();
  }
  recent_.push_front(Entry{std::string(key_id), std::move(token_digest), std::move(stored_hash)});
  by_key_.emplace(recent_.front().key_id, recent_.begin());
}

std::size_t VerifiedKeys::size() {
  std::lock_guard lock(mutex_);
  return by_key_.size();
}

}  // namespace korvanta::users
