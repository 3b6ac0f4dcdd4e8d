#pragma once
// What the json folder offers: the pull reader, record declarations, their readers and
// writers, the request-body reader and the query-string reader.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/body.h"
#include "json/query.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace korvanta::json {

// Each line after the first indented by two more spaces.
inline std::string indent_lines(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
    text.insert(at + 1, "  ");
  return text;
}

// Reads T from the start of the bytes; whatever follows the first complete value is not
// looked at (how request bodies are read).
template <class T>
std::expected<T, Fault> read_prefix(std::string_view bytes) {
  Reader r(bytes);
  T v{};
  if (!Kind<T>::read(r, v)) return std::unexpected(r.take_fault());
  return v;
}

// Reads T from a text that must hold nothing but whitespace after it (stored JSON texts).
template <class T>
std::expected<T, Fault> read_whole(std::string_view text) {
  Reader r(text);
  T v{};
  if (!Kind<T>::read(r, v)) return std::unexpected(r.take_fault());
  if (r.peek() >= 0) {
    r.fail_syntax("trailing characters");
    return std::unexpected(r.take_fault());
  }
  return v;
}

// Compact JSON text (no whitespace), members in declaration order.
template <class T>
std::string to_text(const T& v) {
  TextWriter w;
  Kind<T>::write(w, v);
  return w.take();
}

// Writes v into an order-keeping JSON value.
template <class T>
void to_value(const T& v, nlohmann::ordered_json& out) {
  ValueWriter w(out);
  Kind<T>::write(w, v);
}
template <class T, class J = nlohmann::ordered_json>
J to_json(const T& v) {
  J out;
  to_value(v, out);
  return out;
}

// "struct Name with N elements" followed by one line per member: name, kind, presence and
// default.
template <RecordType T>
std::string describe() {
  return describe_record(record_info<T>());
}

// "enum Name: a, b, c": the wire names in declaration order.
template <EnumType E>
std::string describe() {
  std::string out = "enum " + std::string(schema<E>.name) + ":";
  for (std::size_t i = 0; i < schema<E>.names.size(); ++i)
    out += (i ? ", " : " ") + std::string(schema<E>.names[i]);
  return out;
}

// "internally tagged enum Name with N variants", then per variant its tag and its record's
// description, indented.
template <UnionType U>
std::string describe() {
  constexpr std::size_t n = std::variant_size_v<U>;
  std::string out = "internally tagged enum " + std::string(schema<U>.name) + " with " +
                    std::to_string(n) + " variants";
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out += "\n  " + std::string(schema<U>.tags[I]) + ": " +
             indent_lines(describe_record(record_info<std::variant_alternative_t<I, U>>()))),
     ...);
  }(std::make_index_sequence<n>());
  return out;
}

}  // namespace korvanta::json
