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
// type: see the Kind table (json/record_kinds.h; the declarations are in json/record_schema.h).
// The type-independent work (object form, array form, settling of absent members, unions)
// lives in record.cpp. A record with a free JSON member (nlohmann::ordered_json) is read and
// written where nlohmann/json.hpp is included.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "json/reader.h"
#include "json/record_kinds.h"
#include "json/record_schema.h"
#include "json/writer.h"

namespace korvanta::json {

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
