#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "core/encoding.h"
#include "core/error.h"
#include "json/record.h"

namespace korvanta::json {

namespace {

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string integer_text(bool negative, std::uint64_t magnitude) {
  return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
}

}  // namespace

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string expected_names(std::span<const std::string_view> names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string Fault::path_text() const {
  bool named = false;
  for (const auto& s : path) named = named || s.kind != PathSegment::Unknown;
  if (!named) return {};
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto& s = path[i];
    switch (s.kind) {
      case PathSegment::Name:
        if (i) out += '.';
        out += s.name;
        break;
      case PathSegment::Index:
        out += fmt::format("[{}]", s.index);
        break;
      case PathSegment::Unknown:
        if (i) out += '.';
        out += '?';
        break;
    }
  }
  return out;
}

std::string Fault::text() const {
  std::string p = path_text();
  std::string out;
  if (!p.empty()) out = p + ": ";
  out += fmt::format("{} at line {} column {}", message, line, column);
  return out;
}

std::string Fault::positioned() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

Reader::Reader(std::string_view bytes, int budget)
    : data_(bytes.data()), size_(bytes.size()), budget_(budget) {
  path_.reserve(16);
}

int Reader::peek() {
  while (pos_ < size_ && is_ws(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1;
}

// --- path

void Reader::push_name(std::string_view name) {
  if (!frozen_) path_.push_back({PathSegment::Name, name, 0});
}
void Reader::push_index(std::size_t index) {
  if (!frozen_) path_.push_back({PathSegment::Index, {}, index});
}
void Reader::push_unknown() {
  if (!frozen_) path_.push_back({PathSegment::Unknown, {}, 0});
}
void Reader::set_top_name(std::string_view name) {
  if (!frozen_) path_.back() = {PathSegment::Name, name, 0};
}
void Reader::set_top_index(std::size_t index) {
  if (!frozen_) path_.back() = {PathSegment::Index, {}, index};
}
void Reader::set_top_unknown() {
  if (!frozen_) path_.back() = {PathSegment::Unknown, {}, 0};
}
void Reader::pop() {
  if (!frozen_) path_.pop_back();
}

std::vector<PathSegment> Reader::current_path() const {
  std::vector<PathSegment> out;
  out.reserve(path_.size());
  for (const auto& s : path_) out.push_back({s.kind, std::string(s.name), s.index});
  return out;
}

// --- faults

void Reader::set_fault(FaultClass cls, std::string message, std::size_t end) {
  if (failed_) return;  // the first fault stands
  failed_ = true;
  fault_.cls = cls;
  fault_.message = std::move(message);
  fault_.path = current_path();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < end && i < size_; ++i) {
    if (data_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  fault_.line = line;
  fault_.column = end - line_start;
}

bool Reader::fail_syntax(std::string_view message) {
  set_fault(FaultClass::Syntax, std::string(message), pos_ < size_ ? pos_ + 1 : pos_);
  return false;
}
bool Reader::fail_syntax_consumed(std::string_view message) {
  set_fault(FaultClass::Syntax, std::string(message), pos_);
  return false;
}
bool Reader::fail_data(std::string message) {
  set_fault(FaultClass::Data, std::move(message), pos_);
  return false;
}

bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  if (!describe_next(found)) return false;
  // A sequence or map is described without being read; the position takes in its bracket.
  const bool container = pos_ < size_ && (data_[pos_] == '[' || data_[pos_] == '{');
  set_fault(FaultClass::Data, fmt::format("invalid type: {}, expected {}", found, expected),
            container ? pos_ + 1 : pos_);
  return false;
}

bool Reader::enter() {
  if (budget_ <= 1) return fail_syntax("recursion limit exceeded");
  --budget_;
  return true;
}

// --- tokens

bool Reader::scan_string(bool decode) {
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  bool escaped = false;
  for (;;) {
    // Plain ASCII runs are the common case.
    const std::size_t run = pos_;
    while (pos_ < size_) {
      unsigned char c = static_cast<unsigned char>(data_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (escaped && decode) scratch_.append(data_ + run, pos_ - run);
    if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    if (c == '"') {
      if (!escaped) {
        last_string_ = std::string_view(data_ + start, pos_ - start);
      } else if (decode) {
        last_string_ = scratch_;
      }
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_syntax_consumed("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      // One UTF-8 sequence, checked strictly (no overlongs, no surrogates, at most U+10FFFF).
      std::size_t len;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) len = 2;
      else if (c == 0xE0) { len = 3; lo = 0xA0; }
      else if (c >= 0xE1 && c <= 0xEC) len = 3;
      else if (c == 0xED) { len = 3; hi = 0x9F; }
      else if (c >= 0xEE && c <= 0xEF) len = 3;
      else if (c == 0xF0) { len = 4; lo = 0x90; }
      else if (c >= 0xF1 && c <= 0xF3) len = 4;
      else if (c == 0xF4) { len = 4; hi = 0x8F; }
      else {
        ++pos_;
        return fail_syntax_consumed("invalid unicode code point");
      }
      for (std::size_t k = 1; k < len; ++k) {
        if (pos_ + k >= size_) {
          pos_ = size_;
          return fail_syntax_consumed("EOF while parsing a string");
        }
        unsigned char cc = static_cast<unsigned char>(data_[pos_ + k]);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (cc < l || cc > h) {
          pos_ += k + 1;
          return fail_syntax_consumed("invalid unicode code point");
        }
      }
      if (escaped && decode) scratch_.append(data_ + pos_, len);
      pos_ += len;
      continue;
    }
    // A backslash: switch to the decoded copy.
    if (!escaped) {
      escaped = true;
      if (decode) scratch_.assign(data_ + start, pos_ - start);
    }
    ++pos_;
    if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a string");
    char e = data_[pos_++];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail_syntax_consumed("invalid escape");
    }
    if (simple) {
      if (decode) scratch_ += simple;
      continue;
    }
    auto hex4 = [&](std::uint32_t& v) {
      v = 0;
      for (int k = 0; k < 4; ++k) {
        if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a string");
        int h = core::hex_digit_value(data_[pos_++]);
        if (h < 0) return fail_syntax_consumed("invalid escape");
        v = v * 16 + static_cast<std::uint32_t>(h);
      }
      return true;
    };
    std::uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_syntax_consumed("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a string");
      if (data_[pos_] != '\\') {
        ++pos_;
        return fail_syntax_consumed("unexpected end of hex escape");
      }
      ++pos_;
      if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a string");
      if (data_[pos_] != 'u') {
        ++pos_;
        return fail_syntax_consumed("unexpected end of hex escape");
      }
      ++pos_;
      std::uint32_t lo;
      if (!hex4(lo)) return false;
      if (lo < 0xDC00 || lo > 0xDFFF) return fail_syntax_consumed("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    if (decode) append_utf8(scratch_, cp);
  }
}

bool Reader::read_string(std::string_view& out) {
  if (!scan_string(true)) return false;
  out = last_string_;
  return true;
}

bool Reader::scan_number(Number& n) {
  const std::size_t start = pos_;
  n = Number{};
  if (data_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a value");
  bool overflow = false;
  char c = data_[pos_];
  if (c == '0') {
    ++pos_;
    if (pos_ < size_ && is_digit(data_[pos_])) return fail_syntax("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < size_ && is_digit(data_[pos_])) {
      auto d = static_cast<std::uint64_t>(data_[pos_] - '0');
      if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else n.magnitude = n.magnitude * 10 + d;
      ++pos_;
    }
  } else {
    return fail_syntax("invalid number");
  }
  auto digits = [&]() {
    if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a value");
    if (!is_digit(data_[pos_])) return fail_syntax("invalid number");
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    return true;
  };
  if (pos_ < size_ && data_[pos_] == '.') {
    n.integer = false;
    ++pos_;
    if (!digits()) return false;
  }
  if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
    n.integer = false;
    ++pos_;
    if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
    if (!digits()) return false;
  }
  // Integers beyond 64 bits, and negative zero, are read as floating point.
  if (n.integer && !overflow &&
      !(n.negative && (n.magnitude == 0 || n.magnitude > (std::uint64_t{1} << 63)))) {
    return true;
  }
  n.integer = false;
  std::string text(data_ + start, pos_ - start);
  double v = std::strtod(text.c_str(), nullptr);
  if (std::isinf(v)) return fail_syntax_consumed("number out of range");
  n.value = v;
  return true;
}

bool Reader::read_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= size_) return fail_syntax_consumed("EOF while parsing a value");
    if (data_[pos_++] != expected) return fail_syntax_consumed("expected ident");
  }
  return true;
}

bool Reader::read_null() { return read_literal("null"); }

bool Reader::skip_value() {
  auto& stack = skip_stack_;
  stack.clear();
  for (;;) {
    int c = peek();
    switch (c) {
      case -1: return fail_syntax("EOF while parsing a value");
      case '"':
        if (!scan_string(false)) return false;
        break;
      case 't':
        if (!read_literal("true")) return false;
        break;
      case 'f':
        if (!read_literal("false")) return false;
        break;
      case 'n':
        if (!read_literal("null")) return false;
        break;
      case '[':
        ++pos_;
        c = peek();
        if (c == ']') {
          ++pos_;
          break;
        }
        if (c < 0) return fail_syntax("EOF while parsing a list");
        stack.push_back(']');
        continue;
      case '{':
        ++pos_;
        c = peek();
        if (c == '}') {
          ++pos_;
          break;
        }
        if (c < 0) return fail_syntax("EOF while parsing an object");
        if (c != '"') return fail_syntax("key must be a string");
        if (!scan_string(false) || !read_colon()) return false;
        stack.push_back('}');
        continue;
      default:
        if (c == '-' || is_digit(c)) {
          Number n;
          if (!scan_number(n)) return false;
          break;
        }
        return fail_syntax("expected value");
    }
    // A value is complete: close what ends here, or find the next element or member.
    for (;;) {
      if (stack.empty()) return true;
      c = peek();
      if (stack.back() == ']') {
        if (c == ']') {
          ++pos_;
          stack.pop_back();
          continue;
        }
        if (c == ',') {
          ++pos_;
          c = peek();
          if (c == ']') return fail_syntax("trailing comma");
          if (c < 0) return fail_syntax("EOF while parsing a value");
          break;
        }
        if (c < 0) return fail_syntax("EOF while parsing a list");
        return fail_syntax("expected `,` or `]`");
      }
      if (c == '}') {
        ++pos_;
        stack.pop_back();
        continue;
      }
      if (c == ',') {
        ++pos_;
        c = peek();
        if (c == '"') {
          if (!scan_string(false) || !read_colon()) return false;
          break;
        }
        if (c == '}') return fail_syntax("trailing comma");
        if (c < 0) return fail_syntax("EOF while parsing a value");
        return fail_syntax("key must be a string");
      }
      if (c < 0) return fail_syntax("EOF while parsing an object");
      return fail_syntax("expected `,` or `}`");
    }
  }
}

bool Reader::describe_next(std::string& out) {
  int c = peek();
  switch (c) {
    case -1: return fail_syntax("EOF while parsing a value");
    case 'n':
      if (!read_literal("null")) return false;
      out = "null";
      return true;
    case 't':
      if (!read_literal("true")) return false;
      out = "boolean `true`";
      return true;
    case 'f':
      if (!read_literal("false")) return false;
      out = "boolean `false`";
      return true;
    case '"':
      if (!scan_string(true)) return false;
      out = "string " + core::debug_quote(last_string_);
      return true;
    case '[': out = "sequence"; return true;
    case '{': out = "map"; return true;
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!scan_number(n)) return false;
        out = n.integer ? fmt::format("integer `{}`", integer_text(n.negative, n.magnitude))
                        : fmt::format("floating point `{}`", float_text(n.value));
        return true;
      }
      return fail_syntax("expected value");
  }
}

// --- objects and sequences

bool Reader::begin_object() {
  if (!enter()) return false;
  ++pos_;
  return true;
}

bool Reader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c < 0) {
    return fail_syntax("EOF while parsing an object");
  } else if (!first) {
    return fail_syntax("expected `,` or `}`");
  }
  first = false;
  if (c == '"') {
    has = true;
    return read_string(key);
  }
  if (c == '}') return fail_syntax("trailing comma");
  if (c < 0) return fail_syntax("EOF while parsing a value");
  return fail_syntax("key must be a string");
}

bool Reader::read_colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_syntax("EOF while parsing an object");
  return fail_syntax("expected `:`");
}

bool Reader::begin_sequence(std::string_view expected) {
  if (peek() != '[') return fail_invalid_type(expected);
  if (!enter()) return false;
  ++pos_;
  return true;
}

bool Reader::next_element(bool& first, bool& has) {
  int c = peek();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c < 0) {
    return fail_syntax("EOF while parsing a list");
  } else if (!first) {
    return fail_syntax("expected `,` or `]`");
  }
  first = false;
  if (c == ']') return fail_syntax("trailing comma");
  if (c < 0) return fail_syntax("EOF while parsing a value");
  has = true;
  return true;
}

bool Reader::end_sequence() {
  ++pos_;  // the "]" next_element found
  leave();
  return true;
}

bool Reader::end_fixed_sequence() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return true;
  }
  if (c == ',') {
    ++pos_;
    return fail_syntax(peek() == ']' ? "trailing comma" : "trailing characters");
  }
  if (c < 0) return fail_syntax("EOF while parsing a list");
  return fail_syntax("trailing characters");
}

// --- typed values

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
