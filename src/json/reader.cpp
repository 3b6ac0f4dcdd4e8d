#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/error.h"
#include "json/reader_detail.h"

namespace korvanta::json {

namespace {

using reading::integer_text;
using reading::is_digit;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

}  // namespace korvanta::json
