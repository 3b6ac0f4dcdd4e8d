#pragma once
// API keys that verified lately. Argon2 makes a key cost tens of milliseconds of CPU on every
// request; once a token has verified against a key's stored hash, that pair is remembered (the
// token only as its SHA-256), and a later request with the same token is spared the Argon2 step
// while the key's row, read afresh for every request, still holds the same hash. A revoked,
// deleted or regenerated key, or one of a deactivated user, is no longer read as a candidate or
// holds another hash, and is refused as before.

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/encoding.h"

namespace korvanta::users {

class VerifiedKeys {
 public:
  // Keys remembered at most; the least recently used gives way to a new one.
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit VerifiedKeys(std::size_t capacity = kDefaultCapacity);
  VerifiedKeys(const VerifiedKeys&) = delete;
  VerifiedKeys& operator=(const VerifiedKeys&) = delete;

  // Whether a token of this digest verified against this key when it held this stored hash.
  // Both are compared in constant time. A key whose stored hash changed is forgotten.
  bool verified(std::string_view key_id, const core::Bytes& token_digest,
                std::string_view stored_hash);
  // Remembers that a token of this digest verified against the key's stored hash.
  void remember(std::string_view key_id, core::Bytes token_digest, std::string stored_hash);
  std::size_t size();

 private:
  struct Entry {
    std::string key_id;
    core::Bytes token_digest;
    std::string stored_hash;
  };
  const std::size_t capacity_;
  std::mutex mutex_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

}  // namespace korvanta::users
