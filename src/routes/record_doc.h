#pragma once
// What the route reference tells of the records a route reads and answers: each member's JSON
// name, its form, presence and default, an enumeration's names and a tagged union's
// alternatives, all read off the record's one json::schema declaration, so that the reference
// cannot say otherwise than the readers and writers do. Serving never looks at it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::routes {

struct RecordDoc;
// A record's description, built once on first use; its address names the record.
using RecordDocFn = const RecordDoc& (*)();

// The form of one value.
struct ShapeDoc {
  enum class Form { Scalar, Optional, Clearable, List, Pair, Record, Enumeration };
  Form form = Form::Scalar;
  std::string text;              // Scalar: what the value is; Enumeration: its name
  std::vector<ShapeDoc> inner;   // Optional, Clearable and List: one; Pair: two
  RecordDocFn record = nullptr;  // Record: a record or a tagged union
  std::vector<std::string_view> values;  // Enumeration: the names it takes
};
using ShapeDocFn = ShapeDoc (*)();

inline ShapeDoc scalar_shape(std::string text) {
  ShapeDoc d;
  d.text = std::move(text);
  return d;
}

inline ShapeDoc wrapped_shape(ShapeDoc::Form form, std::vector<ShapeDoc> inner) {
  ShapeDoc d;
  d.form = form;
  d.inner = std::move(inner);
  return d;
}

struct MemberDoc {
  std::string_view name;
  json::Presence presence;
  std::string default_text;  // Defaulted: the default as compact JSON
  ShapeDoc shape;
  std::string_view route_refusal{};  // routes::route_required: the key the route refuses it with
};

struct RecordDoc {
  std::string_view name;
  std::string_view note{};  // routes::record_note
  bool tagged_union = false;
  std::vector<MemberDoc> members;  // a record's
  // A tagged union's alternatives: the "type" value and the record of the members that follow.
  std::vector<std::pair<std::string_view, RecordDocFn>> alternatives;
};

template <class T>
const RecordDoc& record_doc();

namespace detail {

template <class T>
struct is_list : std::false_type {};
template <class X>
struct is_list<std::vector<X>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class I>
std::string integer_text() {
  if constexpr (std::is_same_v<I, std::int64_t>) return "integer";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "integer (32-bit)";
  else if constexpr (std::is_same_v<I, std::uint8_t>) return "integer from 0 to 255";
  else return "integer of at least 0";
}

}  // namespace detail

template <class M>
ShapeDoc shape_doc() {
  using Form = ShapeDoc::Form;
  // Decimal, Date and free JSON first: they may be incomplete here.
  if constexpr (std::is_same_v<M, core::Decimal>) {
    return scalar_shape("decimal (a string such as \"121.00\")");
  } else if constexpr (std::is_same_v<M, core::Date>) {
    return scalar_shape("date (a string YYYY-MM-DD)");
  } else if constexpr (std::is_same_v<M, nlohmann::ordered_json>) {
    return scalar_shape("any JSON value");
  } else if constexpr (json::is_optional<M>::value) {
    return wrapped_shape(Form::Optional, {shape_doc<typename M::value_type>()});
  } else if constexpr (json::is_clearable<M>::value) {
    return wrapped_shape(Form::Clearable, {shape_doc<std::remove_cvref_t<decltype(M().value())>>()});
  } else if constexpr (detail::is_list<M>::value) {
    return wrapped_shape(Form::List, {shape_doc<typename M::value_type>()});
  } else if constexpr (detail::is_pair<M>::value) {
    return wrapped_shape(Form::Pair, {shape_doc<typename M::first_type>(), shape_doc<typename M::second_type>()});
  } else if constexpr (json::RecordType<M> || json::UnionType<M>) {
    ShapeDoc d;
    d.form = Form::Record;
    d.record = &record_doc<M>;
    return d;
  } else if constexpr (json::EnumType<M>) {
    const auto& names = json::schema<M>.names;
    return {Form::Enumeration, std::string(json::schema<M>.name), {}, nullptr,
            std::vector<std::string_view>(names.begin(), names.end())};
  } else if constexpr (std::is_same_v<M, std::string>) {
    return scalar_shape("string");
  } else if constexpr (std::is_same_v<M, bool>) {
    return scalar_shape("boolean");
  } else if constexpr (std::is_integral_v<M>) {
    return scalar_shape(detail::integer_text<M>());
  } else if constexpr (std::is_floating_point_v<M>) {
    return scalar_shape("number");
  } else {
    return scalar_shape(std::string(json::Kind<M>::text()));
  }
}

// A text member that takes a fixed set of values is shown with them, as an enumeration is.
inline ShapeDoc allowed_shape(ShapeDoc shape, std::span<const std::string_view> allowed) {
  if (allowed.empty()) return shape;
  ShapeDoc& text = shape.form == ShapeDoc::Form::Optional ? shape.inner.at(0) : shape;
  text.form = ShapeDoc::Form::Enumeration;
  text.values.assign(allowed.begin(), allowed.end());
  return shape;
}

namespace detail {
template <class T>
constexpr bool declares_route_required() {
  for (const RouteRequired& r : route_required<T>) {
    const bool found = std::apply([&](const auto&... m) { return ((m.name == r.member) || ...); },
                                  json::schema<T>.members);
    if (!found) return false;
  }
  return true;
}
}  // namespace detail

template <class T>
const RecordDoc& record_doc() {
  if constexpr (json::RecordType<T>)
    static_assert(detail::declares_route_required<T>(),
                  "routes::route_required names a member the record does not declare");
  static const RecordDoc doc = [] {
    RecordDoc d;
    d.name = json::schema<T>.name;
    d.note = record_note<T>;
    if constexpr (json::UnionType<T>) {
      d.tagged_union = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (d.alternatives.emplace_back(json::schema<T>.tags[I],
                                     &record_doc<std::variant_alternative_t<I, T>>),
         ...);
      }(std::make_index_sequence<std::variant_size_v<T>>());
    } else {
      const json::RecordInfo& info = json::record_info<T>();
      std::size_t i = 0;
      std::apply(
          [&](const auto&... m) {
            [[maybe_unused]] auto add = [&]<class Mem>(const Mem&) {
              const json::MemberInfo& mi = info.members[i++];
              d.members.push_back(
                  {mi.name, mi.presence,
                   mi.presence == json::Presence::Defaulted ? mi.default_text(mi.dflt) : "",
                   allowed_shape(shape_doc<typename Mem::member_type>(), mi.allowed)});
            };
            (add(m), ...);
          },
          json::schema<T>.members);
      for (const RouteRequired& r : route_required<T>)
        for (MemberDoc& m : d.members)
          if (m.name == r.member) m.route_refusal = r.refusal;
    }
    return d;
  }();
  return doc;
}

}  // namespace korvanta::routes
