#include "json/writer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "json/reader.h"

namespace korvanta::json {

void Writer::decimal(const core::Decimal& v) { string(v.to_string()); }
void Writer::date(const core::Date& v) { string(v.to_string()); }

namespace {
void append_quoted(std::string& out, std::string_view v) {
  out += '"';
  for (unsigned char c : v) {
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
  out_ += v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ValueWriter::ValueWriter(nlohmann::ordered_json& root) : root_(root) {}
ValueWriter::~ValueWriter() = default;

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
  stack_.push_back(&s);
}

void ValueWriter::begin_object() { open(nlohmann::ordered_json::object()); }
void ValueWriter::end_object() { stack_.pop_back(); }
void ValueWriter::begin_array() { open(nlohmann::ordered_json::array()); }
void ValueWriter::end_array() { stack_.pop_back(); }
void ValueWriter::key(std::string_view name) { key_.assign(name); }
void ValueWriter::null() { slot() = nullptr; }
void ValueWriter::boolean(bool v) { slot() = v; }
void ValueWriter::i64(std::int64_t v) { slot() = v; }
void ValueWriter::u64(std::uint64_t v) { slot() = v; }
void ValueWriter::f64(double v) { slot() = v; }
void ValueWriter::string(std::string_view v) { slot() = std::string(v); }
void ValueWriter::value(const nlohmann::ordered_json& v) { slot() = v; }

}  // namespace korvanta::json
