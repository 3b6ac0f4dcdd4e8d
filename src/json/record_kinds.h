/*
 * Maps a C++ member type, at compile time, to the reader call that parses it, the writer call that
 * emits it and the phrase that names it. Wrappers such as optionals, lists and pairs delegate to
 * the entry of their inner type, so nested types compose without further code. A false return
 * means the value was not read and is passed straight up, while the fault itself is taken from the
 * reader at the end. Records, enumerations and unions are selected by concepts over their schema,
 * and the record and union bodies are defined in json/record.h. A second, smaller table converts
 * plain query texts.
 */
#pragma once
// The Kind table: how each member type is read, written and named in expected-kind texts,
// and how a query string carries it. Included through json/record.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/record_schema.h"

namespace korvanta::json {

// ---------------------------------------------------------------- the Kind table

template <class M, class = void>
struct Kind;  // read(Reader&, M&), write(Writer&, const M&), text()

template <>
struct Kind<std::string> {
  static bool read(Reader& r, std::string& v) { return r.read_text(v); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::string text() { return "a string"; }
};
template <>
struct Kind<bool> {
  static bool read(Reader& r, bool& v) { return r.read_bool(v); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static std::string text() { return "a boolean"; }
};
template <>
struct Kind<double> {
  static bool read(Reader& r, double& v) { return r.read_f64(v); }
  static void write(Writer& w, double v) { w.f64(v); }
  static std::string text() { return "f64"; }
};

// A 32-bit float is written as the double it widens to (0.95f as 0.949999988079071).
template <>
struct Kind<float> {
  static bool read(Reader& r, float& v) {
    double d;
    if (!r.read_f64(d)) return false;
    v = static_cast<float>(d);
    return true;
  }
  static void write(Writer& w, float v) { w.f64(static_cast<double>(v)); }
  static std::string text() { return "f32"; }
};

// The name goes into the reader's integer calls and into text(). std::uint64_t is called usize,
// not u64. The assertion depends on I, so it fires only when another type, such as std::int16_t,
// is actually instantiated.
template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "usize";
  else static_assert(sizeof(I) == 0, "integer members are i64, i32, u32, u8 or u64");
}

template <class I>
struct Kind<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static bool read(Reader& r, I& v) {
    if constexpr (std::is_signed_v<I>) {
      std::int64_t x;
      if (!r.read_i64(x, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                      int_name<I>()))
        return false;
      v = static_cast<I>(x);
    } else {
      std::uint64_t x;
      if (!r.read_u64(x, std::numeric_limits<I>::max(), int_name<I>())) return false;
      v = static_cast<I>(x);
    }
    return true;
  }
  static void write(Writer& w, I v) {
    // Both branches widen, so a std::uint8_t reaches the writer as a number and not as a
    // character.
    if constexpr (std::is_signed_v<I>) w.i64(v);
    else w.u64(v);
  }
  static std::string text() { return std::string(int_name<I>()); }
};

// Decimal and Date are only forward-declared in json/record_schema.h. That is enough here because
// these functions just pass references on; code that holds such a member still needs the full
// type.
template <>
struct Kind<core::Decimal> {
  static bool read(Reader& r, core::Decimal& v) { return r.read_decimal(v); }
  static void write(Writer& w, const core::Decimal& v) { w.decimal(v); }
  static std::string text() { return "a Decimal type representing a fixed-point number"; }
};
template <>
struct Kind<core::Date> {
  static bool read(Reader& r, core::Date& v) { return r.read_date(v); }
  static void write(Writer& w, const core::Date& v) { w.date(v); }
  static std::string text() { return "a formatted date string"; }
};
template <>
struct Kind<nlohmann::ordered_json> {
  static bool read(Reader& r, nlohmann::ordered_json& v) { return r.read_free(v); }
  static void write(Writer& w, const nlohmann::ordered_json& v) { w.value(v); }
  static std::string text() { return "any valid JSON value"; }
};

template <class X>
struct Kind<std::optional<X>> {
  static bool read(Reader& r, std::optional<X>& v) {
    // No JSON value but null starts with n, so one character of lookahead decides. On this path v
    // is emptied before read_null runs, whereas a failed inner read leaves v as it was, because x
    // is a temporary.
    if (r.peek() == 'n') {
      v.reset();
      return r.read_null();
    }
    X x{};
    if (!Kind<X>::read(r, x)) return false;
    v = std::move(x);
    return true;
  }
  static void write(Writer& w, const std::optional<X>& v) {
    if (v) Kind<X>::write(w, *v);
    else w.null();
  }
  // The phrases nest: a std::optional<std::vector<std::string>> gives "optional list of a string".
  static std::string text() { return "optional " + Kind<X>::text(); }
};

template <class X>
struct Kind<Clearable<X>> {
  static bool read(Reader& r, Clearable<X>& v) {
    if (r.peek() == 'n') {
      // Null becomes Cleared, which must stay distinct from NotGiven. This function never produces
      // NotGiven; that state comes from settle_field value-initialising an absent member.
      v = Clearable<X>::cleared();
      return r.read_null();
    }
    X x{};
    if (!Kind<X>::read(r, x)) return false;
    v = Clearable<X>::set(std::move(x));
    return true;
  }
  static void write(Writer& w, const Clearable<X>& v) {
    // Cleared and NotGiven both come out as null here. Leaving a member out has to be decided
    // before this call, from absent_field and the omit flag.
    if (v.is_set()) Kind<X>::write(w, v.value());
    else w.null();
  }
  static std::string text() { return "clearable " + Kind<X>::text(); }
};

template <class X>
struct Kind<std::vector<X>> {
  static bool read(Reader& r, std::vector<X>& v) {
    if (!r.begin_sequence("a sequence")) return false;
    // The old content is dropped only once the sequence has opened, so a value of the wrong kind
    // leaves v untouched. A later failure leaves the elements read so far, including the one that
    // failed.
    v.clear();
    bool first = true, has = false;
    // The punctuation between elements belongs to the list itself; only an element's own
    // value carries its position.
    for (std::size_t i = 0;; ++i) {
      if (!r.next_element(first, has)) return false;
      if (!has) break;
      // The element is read in place, and x is valid only until the next emplace_back. This also
      // rules out std::vector<bool>, whose elements cannot bind to a bool&.
      X& x = v.emplace_back();
      r.push_index(i);
      // Returning here skips pop, so index i is still pushed while the failure travels up. On
      // success push and pop must balance, or the next element's position would nest under this
      // one.
      if (!Kind<X>::read(r, x)) return false;
      r.pop();
    }
    return r.end_sequence();
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& x : v) Kind<X>::write(w, x);
    w.end_array();
  }
  static std::string text() { return "list of " + Kind<X>::text(); }
};

template <class A, class B>
struct Kind<std::pair<A, B>> {
  // For [7] the first element is read, the second next_element sets has to false, and short_pair
  // reports "invalid length 1". Index 0 has been popped by then, so a length fault is not
  // attributed to an element.
  static bool read(Reader& r, std::pair<A, B>& v) {
    if (!r.begin_sequence("a tuple of size 2")) return false;
    bool first = true, has = false;
    if (!r.next_element(first, has)) return false;
    if (!has) return short_pair(r, 0);
    r.push_index(0);
    if (!Kind<A>::read(r, v.first)) return false;
    r.pop();
    if (!r.next_element(first, has)) return false;
    if (!has) return short_pair(r, 1);
    r.push_index(1);
    if (!Kind<B>::read(r, v.second)) return false;
    r.pop();
    return r.end_fixed_sequence();
  }
  static bool short_pair(Reader& r, int given) {
    r.end_sequence();
    return r.fail_data(given ? "invalid length 1, expected a tuple of size 2"
                             : "invalid length 0, expected a tuple of size 2");
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Kind<A>::write(w, v.first);
    Kind<B>::write(w, v.second);
    w.end_array();
  }
  static std::string text() { return "pair of " + Kind<A>::text() + " and " + Kind<B>::text(); }
};

// Declared ahead because Kind<T>::text names it; its definition in turn needs the Kind table to
// fill the member table.
template <class T>
const RecordInfo& record_info();

// The constraint looks at schema<T>, so the schema must be declared before Kind<T> is first used;
// a type without one does not match.
template <RecordType T>
struct Kind<T> {
  static bool read(Reader& r, T& v);
  static void write(Writer& w, const T& v);
  static std::string text() { return record_info<T>().expected(); }
};

template <EnumType E>
struct Kind<E> {
  static bool read(Reader& r, E& v) {
    std::size_t i = 0;
    if (!r.read_enum(schema<E>.names, i)) return false;
    // The position in names is the enumerator's value: with "Debit", "Credit" the text Credit
    // gives i = 1, hence DebitCredit::Credit. Names and enumerators must therefore be reordered
    // together.
    v = static_cast<E>(i);
    return true;
  }
  static void write(Writer& w, E v) { w.string(name_of(v)); }
  // Indexes names directly, so v must be one of the enumerators 0 to N-1.
  static std::string_view name_of(E v) { return schema<E>.names[static_cast<std::size_t>(v)]; }
  static std::string text() { return "enum " + std::string(schema<E>.name); }
};

template <UnionType U>
struct Kind<U> {
  static bool read(Reader& r, U& v);
  static void write(Writer& w, const U& v);
  static std::string text() { return "internally tagged enum " + std::string(schema<U>.name); }
};

// ---------------------------------------------------------------- query-string kinds

bool query_int(std::string_view text, std::int64_t min, std::uint64_t max, std::int64_t& out,
               std::string& fault);
bool query_bool(std::string_view text, bool& out, std::string& fault);

// A type without a specialisation has no read. member_info tests supported before it instantiates
// query_field, so a list or record still compiles as a member and gets a null query pointer.
template <class M>
struct QueryKind {
  static constexpr bool supported = false;
};
template <>
struct QueryKind<std::string> {
  static constexpr bool supported = true;
  static bool read(std::string_view t, std::string& v, std::string&) {
    v.assign(t);
    return true;
  }
};
template <>
struct QueryKind<bool> {
  static constexpr bool supported = true;
  static bool read(std::string_view t, bool& v, std::string& f) { return query_bool(t, v, f); }
};
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && sizeof(I) <= 8)
struct QueryKind<I> {
  static constexpr bool supported = true;
  static bool read(std::string_view t, I& v, std::string& f) {
    std::int64_t x;
    if (!query_int(t, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), x, f))
      return false;
    v = static_cast<I>(x);
    return true;
  }
};
template <class X>
struct QueryKind<std::optional<X>> {
  static constexpr bool supported = QueryKind<X>::supported;
  // A given text never yields none: for an optional string, the text null is stored as those four
  // letters.
  static bool read(std::string_view t, std::optional<X>& v, std::string& f) {
    X x{};
    if (!QueryKind<X>::read(t, x, f)) return false;
    v = std::move(x);
    return true;
  }
};

}  // namespace korvanta::json
