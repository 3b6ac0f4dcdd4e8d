#pragma once
// Record declarations. Each record, enumeration and tagged union is declared once, as a
// specialisation of json::schema; its reader (object and array form), writer, query reader and
// description text all come from that one declaration. The specialisation stands in namespace
// korvanta (or korvanta::json), after the module's own namespace is closed:
//
//   namespace korvanta::journal {
//   struct BatchRow { std::string date; std::optional<std::uint8_t> vat_rate; ... };
//   enum class DebitCredit { Debit, Credit };
//   struct TriggerJournal { std::string journal_id; };
//   struct TriggerAmountOver { core::Decimal amount; std::string side; };
//   using RuleTrigger = std::variant<TriggerJournal, TriggerAmountOver>;
//   }  // namespace korvanta::journal
//
//   namespace korvanta {
//   template <> inline constexpr auto json::schema<journal::BatchRow> = json::record("BatchRow",
//       json::req(&journal::BatchRow::date, "date"),
//       json::opt_tail(&journal::BatchRow::vat_rate, "vat_rate"));
//   template <> inline constexpr auto json::schema<journal::DebitCredit> =
//       json::enumeration<journal::DebitCredit>("DebitCredit", "Debit", "Credit");
//   template <> inline constexpr auto json::schema<journal::TriggerJournal> =
//       json::variant_record("RuleTrigger", "Journal",
//                            json::req(&journal::TriggerJournal::journal_id, "journal_id"));
//   ... (TriggerAmountOver likewise)
//   template <> inline constexpr auto json::schema<journal::RuleTrigger> =
//       json::tagged<journal::RuleTrigger>("RuleTrigger", "journal", "amount_over");
//   }  // namespace korvanta
//
// Presence: req, opt, opt_tail, def (value-initialised or a given value), clear, clear_tail;
// `.omit()` leaves an absent optional member out when written instead of writing null.
// The kind of a member (and so its JSON form and expected-kind text) follows from its C++
// type: see the Kind table below. The type-independent work (object form, array form, settling
// of absent members, unions) lives in record.cpp. A record with a free JSON member
// (nlohmann::ordered_json) is read and written where nlohmann/json.hpp is included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/reader.h"
#include "json/writer.h"

namespace korvanta::core {
class Decimal;
class Date;
}  // namespace korvanta::core

namespace korvanta::json {

// How a member behaves when it is not given (object form), and whether the array form may
// leave it off at the end.
enum class Presence : std::uint8_t {
  Required,      // must be given, not null
  Optional,      // absent or null: none; the array form needs its element
  OptionalTail,  // as Optional, but the array form may leave it off at the end
  Defaulted,     // absent: the declared default; given: read like a required member
  Clear,         // three states (not given / null / value); the array form needs its element
  ClearTail,     // as Clear, but the array form may leave it off at the end (not given)
};

// A member of an update record whose stored value can be removed: not given leaves the stored
// value, null clears it, a value replaces it.
template <class T>
class Clearable {
 public:
  enum class State : std::uint8_t { NotGiven, Cleared, Set };
  Clearable() = default;
  static Clearable cleared() { return Clearable(State::Cleared, T{}); }
  static Clearable set(T v) { return Clearable(State::Set, std::move(v)); }

  State state() const { return state_; }
  bool given() const { return state_ != State::NotGiven; }
  bool is_cleared() const { return state_ == State::Cleared; }
  bool is_set() const { return state_ == State::Set; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  friend bool operator==(const Clearable&, const Clearable&) = default;

 private:
  Clearable(State s, T v) : state_(s), value_(std::move(v)) {}
  State state_ = State::NotGiven;
  T value_{};
};

// ---------------------------------------------------------------- declarations

enum class SchemaKind { None, Record, Enum, Union };

struct NotDeclared {
  static constexpr SchemaKind kind = SchemaKind::None;
};
template <class T>
inline constexpr auto schema = NotDeclared{};

struct NoDefault {};

template <class T, class M, class D = NoDefault>
struct Member {
  using record_type = T;
  using member_type = M;
  using default_type = D;
  M T::*ptr;
  std::string_view name;
  Presence presence;
  bool omit_absent = false;
  D value{};
  // The only texts the member takes in a query string (empty: any); others are refused.
  std::span<const std::string_view> allowed{};
  // An absent optional member is left out when written, instead of written as null.
  constexpr Member omit() const {
    Member m = *this;
    m.omit_absent = true;
    return m;
  }
  // A query member with a fixed set of values: any other text is refused with the member's
  // name and the values (names: an array that lives as long as the program).
  constexpr Member values(std::span<const std::string_view> names) const {
    Member m = *this;
    m.allowed = names;
    return m;
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_clearable : std::false_type {};
template <class T>
struct is_clearable<Clearable<T>> : std::true_type {};

template <class T, class M>
constexpr Member<T, M> req(M T::*p, std::string_view name) {
  static_assert(!is_clearable<M>::value, "a clearable member is declared with clear()");
  return {p, name, Presence::Required};
}
template <class T, class M>
constexpr Member<T, M> opt(M T::*p, std::string_view name) {
  static_assert(is_optional<M>::value, "an optional member is a std::optional");
  return {p, name, Presence::Optional};
}
template <class T, class M>
constexpr Member<T, M> opt_tail(M T::*p, std::string_view name) {
  static_assert(is_optional<M>::value, "an optional member is a std::optional");
  return {p, name, Presence::OptionalTail};
}
// Defaulted to the value-initialised member (false, 0, empty text or list, none).
template <class T, class M>
constexpr Member<T, M> def(M T::*p, std::string_view name) {
  return {p, name, Presence::Defaulted};
}
template <class T, class M, class D>
constexpr Member<T, M, D> def(M T::*p, std::string_view name, D value) {
  static_assert(std::is_constructible_v<M, D>, "the default must convert to the member");
  return {p, name, Presence::Defaulted, false, value};
}
template <class T, class M>
constexpr Member<T, M> clear(M T::*p, std::string_view name) {
  static_assert(is_clearable<M>::value, "a clearable member is a json::Clearable");
  return {p, name, Presence::Clear};
}
template <class T, class M>
constexpr Member<T, M> clear_tail(M T::*p, std::string_view name) {
  static_assert(is_clearable<M>::value, "a clearable member is a json::Clearable");
  return {p, name, Presence::ClearTail};
}

template <class T, class... Ms>
struct RecordSchema {
  static constexpr SchemaKind kind = SchemaKind::Record;
  using type = T;
  std::string_view name;
  std::string_view owner;  // the union's name for a variant, empty for a plain record
  std::tuple<Ms...> members;
};

template <class M0, class... Ms>
constexpr auto record(std::string_view name, M0 m0, Ms... ms) {
  using T = typename M0::record_type;
  static_assert((std::is_same_v<T, typename Ms::record_type> && ...),
                "all members belong to one record");
  return RecordSchema<T, M0, Ms...>{name, {}, {m0, ms...}};
}
// A record without members (it reads "{}" and "[]" alike).
template <class T>
constexpr auto empty_record(std::string_view name) {
  return RecordSchema<T>{name, {}, {}};
}
// A variant of a tagged union: named "struct variant Owner::Name" in messages.
template <class M0, class... Ms>
constexpr auto variant_record(std::string_view owner, std::string_view name, M0 m0, Ms... ms) {
  using T = typename M0::record_type;
  return RecordSchema<T, M0, Ms...>{name, owner, {m0, ms...}};
}
template <class T>
constexpr auto empty_variant_record(std::string_view owner, std::string_view name) {
  return RecordSchema<T>{name, owner, {}};
}

template <class E, std::size_t N>
struct EnumSchema {
  static constexpr SchemaKind kind = SchemaKind::Enum;
  std::string_view name;
  std::array<std::string_view, N> names;  // wire names; the enumerators are 0 .. N-1 in order
};
template <class E, class... S>
constexpr auto enumeration(std::string_view name, S... names) {
  static_assert(std::is_enum_v<E>);
  return EnumSchema<E, sizeof...(S)>{name, {std::string_view(names)...}};
}

template <class U, std::size_t N>
struct UnionSchema {
  static constexpr SchemaKind kind = SchemaKind::Union;
  std::string_view name;
  std::array<std::string_view, N> tags;  // the "type" value of each alternative, in order
};
template <class U, class... S>
constexpr auto tagged(std::string_view name, S... tags) {
  static_assert(std::variant_size_v<U> == sizeof...(S), "one tag per alternative");
  return UnionSchema<U, sizeof...(S)>{name, {std::string_view(tags)...}};
}

template <class T>
inline constexpr SchemaKind schema_kind = std::remove_cvref_t<decltype(schema<T>)>::kind;
template <class T>
concept RecordType = schema_kind<T> == SchemaKind::Record;
template <class T>
concept EnumType = schema_kind<T> == SchemaKind::Enum;
template <class T>
concept UnionType = schema_kind<T> == SchemaKind::Union;

// ---------------------------------------------------------------- type-erased tables

struct MemberInfo {
  std::string_view name;
  Presence presence;
  bool omit_absent;
  bool (*read)(Reader&, void* field);
  void (*settle)(void* field, const void* dflt);  // the member when not given
  const void* dflt;
  void (*write)(Writer&, const void* field);
  bool (*absent)(const void* field);  // none / not given: written as null or left out
  // Query-string conversion; nullptr for kinds a query string cannot carry.
  bool (*query)(std::string_view text, void* field, std::string& fault);
  std::string (*kind_text)();
  std::string (*default_text)(const void* dflt);  // compact JSON of the default
  std::span<const std::string_view> allowed;       // a query member's only texts; empty: any
};

struct RecordInfo {
  std::string_view name;
  std::string_view owner;
  std::span<const MemberInfo> members;
  std::string expected() const;     // "struct Name" / "struct variant Owner::Name"
  std::string length_text() const;  // "struct Name with N elements"
};

struct UnionInfo {
  std::string_view name;
  std::span<const std::string_view> tags;
};

// What the union reader gathered before the variant's members are read.
struct UnionCollect {
  std::size_t alternative = 0;
  bool array_form = false;
  struct Item {
    std::string name;
    std::size_t offset;  // where the member's value begins
  };
  std::vector<Item> items;
  std::size_t end = 0;  // just after the union's closing bracket (object form)
};

bool read_record(Reader& r, const RecordInfo& info, void* const* fields);
void write_record(Writer& w, const RecordInfo& info, const void* const* fields);
// The members alone, without the enclosing braces.
void write_members(Writer& w, const RecordInfo& info, const void* const* fields);
bool collect_union(Reader& r, const UnionInfo& info, UnionCollect& c);
bool read_union_members(Reader& r, const RecordInfo& alt, void* const* fields,
                        const UnionCollect& c);
std::string describe_record(const RecordInfo& info);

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
    if constexpr (std::is_signed_v<I>) w.i64(v);
    else w.u64(v);
  }
  static std::string text() { return std::string(int_name<I>()); }
};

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
  static std::string text() { return "optional " + Kind<X>::text(); }
};

template <class X>
struct Kind<Clearable<X>> {
  static bool read(Reader& r, Clearable<X>& v) {
    if (r.peek() == 'n') {
      v = Clearable<X>::cleared();
      return r.read_null();
    }
    X x{};
    if (!Kind<X>::read(r, x)) return false;
    v = Clearable<X>::set(std::move(x));
    return true;
  }
  static void write(Writer& w, const Clearable<X>& v) {
    if (v.is_set()) Kind<X>::write(w, v.value());
    else w.null();
  }
  static std::string text() { return "clearable " + Kind<X>::text(); }
};

template <class X>
struct Kind<std::vector<X>> {
  static bool read(Reader& r, std::vector<X>& v) {
    if (!r.begin_sequence("a sequence")) return false;
    v.clear();
    bool first = true, has = false;
    // The punctuation between elements belongs to the list itself; only an element's own
    // value carries its position.
    for (std::size_t i = 0;; ++i) {
      if (!r.next_element(first, has)) return false;
      if (!has) break;
      X& x = v.emplace_back();
      r.push_index(i);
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

template <class T>
const RecordInfo& record_info();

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
    v = static_cast<E>(i);
    return true;
  }
  static void write(Writer& w, E v) { w.string(name_of(v)); }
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
  static bool read(std::string_view t, std::optional<X>& v, std::string& f) {
    X x{};
    if (!QueryKind<X>::read(t, x, f)) return false;
    v = std::move(x);
    return true;
  }
};

// ---------------------------------------------------------------- building the tables

namespace detail {

template <class M>
bool read_field(Reader& r, void* f) {
  return Kind<M>::read(r, *static_cast<M*>(f));
}
template <class M>
void write_field(Writer& w, const void* f) {
  Kind<M>::write(w, *static_cast<const M*>(f));
}
template <class M, class D>
void settle_field(void* f, const void* d) {
  if constexpr (std::is_same_v<D, NoDefault>) *static_cast<M*>(f) = M{};
  else *static_cast<M*>(f) = M(*static_cast<const D*>(d));
}
template <class M>
bool absent_field(const void* f) {
  if constexpr (is_optional<M>::value) return !static_cast<const M*>(f)->has_value();
  else if constexpr (is_clearable<M>::value) return !static_cast<const M*>(f)->given();
  else return false;
}
template <class M>
bool query_field(std::string_view t, void* f, std::string& fault) {
  return QueryKind<M>::read(t, *static_cast<M*>(f), fault);
}
template <class M>
std::string kind_text() {
  return Kind<M>::text();
}

template <class M, class D>
std::string default_text(const void* d) {
  M m{};
  settle_field<M, D>(&m, d);
  TextWriter w;
  Kind<M>::write(w, m);
  return w.take();
}

template <class Mem>
constexpr MemberInfo member_info(const Mem& m) {
  using M = typename Mem::member_type;
  using D = typename Mem::default_type;
  bool (*query)(std::string_view, void*, std::string&) = nullptr;
  if constexpr (QueryKind<M>::supported) query = &query_field<M>;
  return MemberInfo{m.name,          m.presence,        m.omit_absent,   &read_field<M>,
                    &settle_field<M, D>, &m.value,      &write_field<M>, &absent_field<M>,
                    query,           &kind_text<M>,      &default_text<M, D>, m.allowed};
}

template <class T, std::size_t... I>
const RecordInfo& make_record_info(std::index_sequence<I...>) {
  static constexpr auto& s = schema<T>;
  static const MemberInfo members[sizeof...(I) + 1] = {
      member_info(std::get<I>(s.members))..., MemberInfo{}};
  static const RecordInfo info{s.name, s.owner, std::span(members, sizeof...(I))};
  return info;
}

template <class T>
constexpr std::size_t member_count = std::tuple_size_v<decltype(schema<T>.members)>;

template <class T, std::size_t... I>
void field_ptrs(T& obj, void** out, std::index_sequence<I...>) {
  ((out[I] = static_cast<void*>(&(obj.*(std::get<I>(schema<T>.members).ptr)))), ...);
}

}  // namespace detail

template <class T>
const RecordInfo& record_info() {
  static_assert(RecordType<T>, "no json::schema declared for this record");
  return detail::make_record_info<T>(std::make_index_sequence<detail::member_count<T>>());
}

template <RecordType T>
bool Kind<T>::read(Reader& r, T& v) {
  constexpr std::size_t n = detail::member_count<T>;
  void* fields[n + 1];
  detail::field_ptrs(v, fields, std::make_index_sequence<n>());
  return read_record(r, record_info<T>(), fields);
}

template <RecordType T>
void Kind<T>::write(Writer& w, const T& v) {
  constexpr std::size_t n = detail::member_count<T>;
  void* fields[n + 1];
  detail::field_ptrs(const_cast<T&>(v), fields, std::make_index_sequence<n>());
  write_record(w, record_info<T>(), fields);
}

template <UnionType U>
bool Kind<U>::read(Reader& r, U& v) {
  static constexpr auto& s = schema<U>;
  static const UnionInfo info{s.name, std::span(s.tags)};
  UnionCollect c;
  if (!collect_union(r, info, c)) return false;
  bool ok = false;
  auto try_alt = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    if (c.alternative != I) return;
    using A = std::variant_alternative_t<I, U>;
    constexpr std::size_t n = detail::member_count<A>;
    A a{};
    void* fields[n + 1];
    detail::field_ptrs(a, fields, std::make_index_sequence<n>());
    ok = read_union_members(r, record_info<A>(), fields, c);
    if (ok) v.template emplace<I>(std::move(a));
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (try_alt(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<U>>());
  return ok;
}

template <UnionType U>
void Kind<U>::write(Writer& w, const U& v) {
  std::visit(
      [&]<class A>(const A& a) {
        constexpr std::size_t n = detail::member_count<A>;
        void* fields[n + 1];
        detail::field_ptrs(const_cast<A&>(a), fields, std::make_index_sequence<n>());
        w.begin_object();
        w.key("type");
        w.string(schema<U>.tags[v.index()]);
        // The variant's own members follow the tag inside the same object.
        write_members(w, record_info<A>(), fields);
        w.end_object();
      },
      v);
}

// An enumeration from an already parsed JSON value: a name, or {"Name": null}.
std::expected<std::size_t, std::string> enum_index_from_value(
    const nlohmann::ordered_json& v, std::span<const std::string_view> names);
template <EnumType E>
std::expected<E, std::string> enum_from_value(const nlohmann::ordered_json& v) {
  auto i = enum_index_from_value(v, schema<E>.names);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<E>(*i);
}

// The compact JSON text of a parsed value (invalid UTF-8 in its strings replaced).
std::string compact_text(const nlohmann::ordered_json& v);

// Reads T from an already parsed JSON value (a stored configuration parsed once by its
// loader). The rules are those of the text readers, with enumerations judged as parsed values
// (see Reader::begin_buffered); the fault position refers to the value's compact text.
template <class T>
std::expected<T, Fault> read_value(const nlohmann::ordered_json& v) {
  const std::string text = compact_text(v);
  Reader r(text);
  r.begin_buffered();
  T out{};
  if (!Kind<T>::read(r, out)) return std::unexpected(r.take_fault());
  return out;
}

// The wire name of an enumeration value.
template <EnumType E>
std::string_view name_of(E v) {
  return Kind<E>::name_of(v);
}

}  // namespace korvanta::json
