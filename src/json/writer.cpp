/*
 * Implements two ways to write JSON through one set of calls: TextWriter appends compact text and
 * tracks when a comma is due, while ValueWriter fills an nlohmann tree through a stack of open
 * containers. Both need balanced begin and end calls, and a key before each value inside an
 * object. Strings and keys pass a UTF-8 check in both, so broken bytes end in an exception.
 */
#include "json/writer.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "json/reader.h"

namespace korvanta::json {

void Writer::decimal(const core::Decimal& v) { string(v.to_string()); }
void Writer::date(const core::Date& v) { string(v.to_string()); }

namespace {

[[noreturn]] void refuse_broken_text() {
  throw std::invalid_argument("a text that is not valid UTF-8 was to be written as JSON");
}

// The length of the UTF-8 sequence that starts at v[i] (a byte of 0x80 or more), or 0 when it
// is none: a stray continuation byte, an overlong form (C0, C1, E0 80-9F, F0 80-8F), a
// surrogate (ED A0-BF), a code point past U+10FFFF (F4 90-BF, F5-FF) or a cut-off sequence.
std::size_t utf8_sequence(std::string_view v, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(v[k]); };
  const unsigned char lead = byte(i);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first because it keeps the byte reads inside the text: for E2 82 at the
  // end, i + 3 is past the size and nothing more is read.
  if (i + n > v.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

void check_utf8(std::string_view v) {
  for (std::size_t i = 0; i < v.size();) {
    if (static_cast<unsigned char>(v[i]) < 0x80) {
      ++i;
    } else if (const std::size_t n = utf8_sequence(v, i); n != 0) {
      i += n;
    } else {
      refuse_broken_text();
    }
  }
}

// A text that is not valid UTF-8 is never written: it throws std::invalid_argument, which the
// route answers as its internal error, rather than send broken text.
void append_quoted(std::string& out, std::string_view v) {
  out += '"';
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(v, i);
      if (n == 0) refuse_broken_text();
      out.append(v.substr(i, n));
      // The loop adds the last step, so a three-byte character moves i by 2 here and by 1 there.
      i += n - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
}
}  // namespace

std::string quote(std::string_view v) {
  std::string out;
  append_quoted(out, v);
  return out;
}

// Runs before a value: right after a key it writes nothing, since key() already placed the comma;
// otherwise a comma goes before all but the first element. For [1,2], first_ is true at 1 and
// false at 2.
void TextWriter::separate() {
  if (after_key_) after_key_ = false;
  else if (!first_) out_ += ',';
  first_ = false;
}

void TextWriter::begin_object() {
  separate();
  out_ += '{';
  first_ = true;
}
void TextWriter::end_object() {
  out_ += '}';
  // The closed container is itself an element of the one around it, so what follows needs a comma,
  // even if the container was empty.
  first_ = false;
}
void TextWriter::begin_array() {
  separate();
  out_ += '[';
  first_ = true;
}
void TextWriter::end_array() {
  out_ += ']';
  first_ = false;
}
void TextWriter::key(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  append_quoted(out_, name);
  out_ += ':';
  after_key_ = true;
}
void TextWriter::null() {
  separate();
  out_ += "null";
}
void TextWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
}
void TextWriter::i64(std::int64_t v) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void TextWriter::u64(std::uint64_t v) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}
void TextWriter::f64(double v) {
  separate();
  // JSON has no form for infinities and NaN.
  if (!std::isfinite(v)) out_ += "null";
  else out_ += float_text(v);
}
void TextWriter::string(std::string_view v) {
  separate();
  append_quoted(out_, v);
}
void TextWriter::value(const nlohmann::ordered_json& v) {
  separate();
  // No indentation and no ASCII escaping. Invalid UTF-8 inside the tree is replaced here, where
  // string() would throw.
  out_ += v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ValueWriter::ValueWriter(nlohmann::ordered_json& root) : root_(root) {}
ValueWriter::~ValueWriter() = default;

// Gives the place for the next value: the root when nothing is open, a new last element in an
// array, or the member named by key_ in an object, which is added if missing and overwritten if
// the key repeats.
nlohmann::ordered_json& ValueWriter::slot() {
  if (stack_.empty()) return root_;
  auto& top = *stack_.back();
  if (top.is_array()) {
    top.push_back(nullptr);
    return top.back();
  }
  return top[key_];
}

void ValueWriter::open(nlohmann::ordered_json&& empty) {
  auto& s = slot();
  s = std::move(empty);
  // The pointer stays valid because the parent gets no new element until this container is closed;
  // appending to the parent could move its elements.
  stack_.push_back(&s);
}

void ValueWriter::begin_object() { open(nlohmann::ordered_json::object()); }
void ValueWriter::end_object() { stack_.pop_back(); }
void ValueWriter::begin_array() { open(nlohmann::ordered_json::array()); }
void ValueWriter::end_array() { stack_.pop_back(); }
void ValueWriter::key(std::string_view name) {
  // Checked before anything is stored, so a throw leaves the former key and the tree as they were.
  check_utf8(name);
  key_.assign(name);
}
void ValueWriter::null() { slot() = nullptr; }
void ValueWriter::boolean(bool v) { slot() = v; }
void ValueWriter::i64(std::int64_t v) { slot() = v; }
void ValueWriter::u64(std::uint64_t v) { slot() = v; }
void ValueWriter::f64(double v) { slot() = v; }
void ValueWriter::string(std::string_view v) {
  check_utf8(v);
  slot() = std::string(v);
}
void ValueWriter::value(const nlohmann::ordered_json& v) { slot() = v; }

}  // namespace korvanta::json
