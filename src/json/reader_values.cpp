// The JSON reader's typed values: texts, integers, floats, booleans, decimals, dates,
// enumerations and free JSON, each read from the token at the reader's position and described
// by its expected-kind text when the token is of another kind. The tokens, objects and
// sequences they stand in are read in reader.cpp.
#include "json/reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "json/reader_detail.h"
#include "json/record.h"

namespace korvanta::json {

namespace {
using reading::integer_text;
using reading::is_digit;
}  // namespace

bool Reader::read_text(std::string& out) {
  if (peek() != '"') return fail_invalid_type("a string");
  if (!scan_string(true)) return false;
  out.assign(last_string_);
  return true;
}

bool Reader::read_i64(std::int64_t& out, std::int64_t min, std::int64_t max,
                      std::string_view name) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(name);
  Number n;
  if (!scan_number(n)) return false;
  if (!n.integer)
    return fail_data(fmt::format("invalid type: floating point `{}`, expected {}",
                                 float_text(n.value), name));
  bool fits;
  std::int64_t v = 0;
  if (n.negative) {
    // magnitude is 1 ..= 2^63 here
    v = n.magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(n.magnitude);
    fits = v >= min;
  } else {
    fits = n.magnitude <= static_cast<std::uint64_t>(max);
    v = static_cast<std::int64_t>(n.magnitude);
  }
  if (!fits)
    return fail_data(fmt::format("invalid value: integer `{}`, expected {}",
                                 integer_text(n.negative, n.magnitude), name));
  out = v;
  return true;
}

bool Reader::read_u64(std::uint64_t& out, std::uint64_t max, std::string_view name) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(name);
  Number n;
  if (!scan_number(n)) return false;
  if (!n.integer)
    return fail_data(fmt::format("invalid type: floating point `{}`, expected {}",
                                 float_text(n.value), name));
  if (n.negative || n.magnitude > max)
    return fail_data(fmt::format("invalid value: integer `{}`, expected {}",
                                 integer_text(n.negative, n.magnitude), name));
  out = n.magnitude;
  return true;
}

bool Reader::read_f64(double& out) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type("f64");
  Number n;
  if (!scan_number(n)) return false;
  if (n.integer) {
    out = static_cast<double>(n.magnitude);
    if (n.negative) out = -out;
  } else {
    out = n.value;
  }
  return true;
}

bool Reader::read_bool(bool& out) {
  int c = peek();
  if (c == 't') {
    if (!read_literal("true")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    if (!read_literal("false")) return false;
    out = false;
    return true;
  }
  return fail_invalid_type("a boolean");
}

namespace {
constexpr std::string_view kDecimalExpected = "a Decimal type representing a fixed-point number";
}

bool Reader::read_decimal(core::Decimal& out) {
  if (peek() != '"') return fail_invalid_type(kDecimalExpected);
  if (!scan_string(true)) return false;
  auto d = core::Decimal::parse_json_text(last_string_);
  if (!d)
    return fail_data(fmt::format("invalid value: string {}, expected {}",
                                 core::debug_quote(last_string_), kDecimalExpected));
  out = *d;
  return true;
}

bool Reader::read_date(core::Date& out) {
  if (peek() != '"') return fail_invalid_type("a formatted date string");
  if (!scan_string(true)) return false;
  auto d = core::Date::parse(last_string_);
  if (!d) return fail_data(d.error());
  out = *d;
  return true;
}

bool Reader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  auto match = [&](std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return true;
      }
    }
    return fail_data(fmt::format("unknown variant `{}`, expected {}", name, expected_names(names)));
  };
  int c = peek();
  if (c == '"') {
    std::string_view name;
    return read_string(name) && match(name);
  }
  if (buffered_) {
    // A value taken in whole is judged as a parsed value: a map must hold exactly one member.
    nlohmann::ordered_json v;
    if (!read_free(v)) return false;
    auto i = enum_index_from_value(v, names);
    if (!i) return fail_data(std::move(i.error()));
    index = *i;
    return true;
  }
  if (c == '{') {
    // The one-member form: {"Name": null}.
    if (!begin_object()) return false;
    c = peek();
    if (c < 0) return fail_syntax("EOF while parsing a value");
    if (c != '"') return fail_syntax("expected value");
    std::string_view name;
    if (!read_string(name) || !match(name) || !read_colon()) return false;
    c = peek();
    if (c == 'n') {
      if (!read_null()) return false;
    } else if (!fail_invalid_type("unit")) {
      return false;
    }
    c = peek();
    if (c == '}') {
      ++pos_;
      leave();
      return true;
    }
    if (c < 0) return fail_syntax("EOF while parsing an object");
    return fail_syntax("expected value");
  }
  if (c < 0) return fail_syntax("EOF while parsing a value");
  return fail_syntax("expected value");
}

namespace {

// Positions of an object's members by key: open addressing over the member positions, built
// only once the object outgrows a linear look.
class MemberIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  using Members = nlohmann::ordered_json::object_t;
  // The member at a position (the object's own [] looks up a key).
  static const Members::value_type& entry(const Members& m, std::size_t i) {
    return m.begin()[static_cast<std::ptrdiff_t>(i)];
  }

  std::size_t find(const Members& members, std::string_view key) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (entry(members, i).first == key) return i;
      return npos;
    }
    for (std::size_t s = hash(key) & mask();; s = (s + 1) & mask()) {
      const std::uint32_t at = slots_[s];
      if (at == 0) return npos;
      if (entry(members, at - 1).first == key) return at - 1;
    }
  }

  // Takes in the member just appended.
  void add(const Members& members) {
    if (members.size() <= kLinear) return;
    if (members.size() * 2 > slots_.size()) {
      slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
      for (std::size_t i = 0; i < members.size(); ++i) place(members, i);
    } else {
      place(members, members.size() - 1);
    }
  }

 private:
  static constexpr std::size_t kLinear = 16;
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::size_t mask() const { return slots_.size() - 1; }
  void place(const Members& members, std::size_t i) {
    std::size_t s = hash(entry(members, i).first) & mask();
    while (slots_[s] != 0) s = (s + 1) & mask();
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
  std::vector<std::uint32_t> slots_;
};

}  // namespace

bool Reader::read_free(nlohmann::ordered_json& out) {
  if (peek() < 0) return fail_syntax("EOF while parsing a value");
  return read_free_inner(out);
}

// Recursion is bounded by the nesting budget.
bool Reader::read_free_inner(nlohmann::ordered_json& out) {
  int c = peek();
  switch (c) {
    case -1: return fail_syntax("EOF while parsing a value");
    case 'n':
      out = nullptr;
      return read_literal("null");
    case 't':
      out = true;
      return read_literal("true");
    case 'f':
      out = false;
      return read_literal("false");
    case '"':
      if (!scan_string(true)) return false;
      out = std::string(last_string_);
      return true;
    case '[': {
      if (!enter()) return false;
      ++pos_;
      out = nlohmann::ordered_json::array();
      bool first = true, has = false;
      // A fault inside a free value is reported at its own place in it, as anywhere else.
      for (std::size_t i = 0;; ++i) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        nlohmann::ordered_json v;
        push_index(i);
        if (!read_free_inner(v)) return false;
        pop();
        out.push_back(std::move(v));
      }
      return end_sequence();
    }
    case '{': {
      if (!begin_object()) return false;
      bool first = true, has = false;
      std::string_view k;
      // Each member goes straight into the object and its value is read in place; a key given
      // again is found through a small table of member positions (a linear look while the
      // object is small), so that a member costs its key and its value and nothing else. A key
      // given twice keeps its first place and its last value.
      out = nlohmann::ordered_json::object();
      auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
      MemberIndex index;
      push_unknown();
      for (;;) {
        if (!next_key(first, has, k)) return false;
        if (!has) break;
        if (const std::size_t at = index.find(members, k); at != MemberIndex::npos) {
          std::string key(k);  // the path refers to it while the value is read
          set_top_name(key);
          if (!read_colon()) return false;
          nlohmann::ordered_json v;
          if (!read_free_inner(v)) return false;
          members.begin()[static_cast<std::ptrdiff_t>(at)].second = std::move(v);
        } else {
          members.emplace_back(std::string(k), nullptr);
          index.add(members);
          // The path refers to the member's key, which stays in place until the next member.
          set_top_name(members.back().first);
          if (!read_colon()) return false;
          if (!read_free_inner(members.back().second)) return false;
        }
        set_top_unknown();
      }
      pop();
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!scan_number(n)) return false;
        if (!n.integer) out = n.value;
        else if (n.negative)
          out = n.magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(n.magnitude);
        else out = n.magnitude;
        return true;
      }
      return fail_syntax("expected value");
  }
}

}  // namespace korvanta::json
