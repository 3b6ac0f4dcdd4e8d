#pragma once
// Record declarations, as json/record.h describes them: presence rules, the schema
// specialisations of records, enumerations and tagged unions, and the type-erased tables that
// the type-independent readers and writers of record.cpp work from. Included through
// json/record.h.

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

}  // namespace korvanta::json
