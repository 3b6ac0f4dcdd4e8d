#pragma once
// The small tables the anomaly scan keeps its state in, so that a ledger of a million lines costs
// a few bytes per booking and per line rather than a string and a node each: texts (account and
// relation ids, invoice references) kept once and known by a number, an open-addressing index of
// numbers whose keys live in the caller's own table, and amounts in eight bytes.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"

namespace korvanta::anomalies::outlier_scan {

// Slots hold an index + 1, 0 being empty; the caller hashes and compares its own keys, so a slot
// costs four bytes whatever the key. Kept at most half full.
class IndexTable {
 public:
  // The index whose key `equal` accepts, or the one `make` returns, which is then added.
  // `hash_of` gives the hash of an index already held, for growing.
  template <class Equal, class Make, class HashOf>
  std::uint32_t find_or_add(std::size_t hash, const Equal& equal, const Make& make,
                            const HashOf& hash_of) {
    if ((count_ + 1) * 2 > slots_.size()) grow(hash_of);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        const std::uint32_t index = make();
        slots_[at] = index + 1;
        ++count_;
        return index;
      }
      if (equal(slots_[at] - 1)) return slots_[at] - 1;
    }
  }

 private:
  template <class HashOf>
  void grow(const HashOf& hash_of) {
    std::vector<std::uint32_t> old(std::max<std::size_t>(16, slots_.size() * 2), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t slot : old) {
      if (slot == 0) continue;
      std::size_t at = hash_of(slot - 1) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

// A spread of the bits of an id over the low ones the table masks with.
inline std::size_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

// Each distinct text once, one after another in one buffer, numbered from 0 as first seen.
class Interner {
 public:
  std::uint32_t id(std::string_view text) {
    return index_.find_or_add(
        std::hash<std::string_view>{}(text), [&](std::uint32_t i) { return this->text(i) == text; },
        [&] {
          chars_.append(text);
          ends_.push_back(chars_.size());
          return static_cast<std::uint32_t>(ends_.size() - 1);
        },
        [&](std::uint32_t i) { return std::hash<std::string_view>{}(this->text(i)); });
  }
  std::string_view text(std::uint32_t id) const {
    const std::size_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(chars_).substr(begin, ends_[id] - begin);
  }
  std::size_t size() const { return ends_.size(); }
  // Per number its place among the texts in their order (as std::string orders them).
  std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> order(size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
    std::vector<std::uint32_t> rank(size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  }

 private:
  std::string chars_;
  std::vector<std::size_t> ends_;
  IndexTable index_;
};

// An amount whose mantissa fits 32 bits (nearly every booking amount) in eight bytes, exactly
// as it was: its digits, scale and sign bit. Any other is kept whole aside and known by number.
struct PackedAmount {
  std::uint32_t digits;  // the mantissa, or the number of the amount kept aside
  std::uint32_t form;    // scale in the low 5 bits, then the sign bit, then whether kept aside
};

class AmountStore {
 public:
  PackedAmount pack(const core::Decimal& d) {
    const std::uint32_t form = d.scale() | (d.sign_bit() ? kSign : 0u);
    if (d.mid() == 0 && d.hi() == 0) return {d.lo(), form};
    aside_.push_back(d);
    return {static_cast<std::uint32_t>(aside_.size() - 1), kAside};
  }
  core::Decimal unpack(PackedAmount p) const {
    if (p.form & kAside) return aside_[p.digits];
    return *core::Decimal::from_parts(p.digits, 0, 0, (p.form & kSign) != 0, p.form & kScale);
  }

 private:
  static constexpr std::uint32_t kScale = 31, kSign = 32, kAside = 64;
  std::deque<core::Decimal> aside_;
};

}  // namespace korvanta::anomalies::outlier_scan
