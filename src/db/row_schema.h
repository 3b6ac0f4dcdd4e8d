#pragma once
// Stored records read from a declaration. Each record that a repository reads is declared once,
// as a specialisation of db::row_schema naming its columns in the order they are read; one
// reader (db::read_row, and the fetches of db/fetch.h built on it) serves every record. The
// specialisation stands in namespace korvanta, after the area's own namespace is closed, as the
// JSON record declarations do:
//
//   namespace korvanta {
//   template <> inline constexpr auto db::enum_texts<vat::Kind> = db::texts("Low", "High");
//   template <> inline constexpr auto db::row_schema<vat::VatCode> = db::row(
//       db::req(&vat::VatCode::rate, "rate").invalid("Invalid rate: {}"),
//       db::req(&vat::VatCode::id, "id"),
//       db::opt(&vat::VatCode::to_pay_account_id, "to_pay_account_id"));
//   }  // namespace korvanta
//
// Reads: req (present, not NULL, of the member's kind), opt (NULL gives none) and tolerant
// (NULL, a missing column or a value that does not read as the kind give none, silently; for
// columns that later schema scripts added). The kind follows from the member type: texts,
// 64-bit integers, narrower integers (narrowed as stored), Decimal and Date (parsed from text),
// enumerations (their stored texts, exactly) and db::Blob (required; a text reads as its
// bytes). A broken required column is a Storage error;
// a text that does not parse is a Storage error with the column's `.invalid(...)` text, "{}"
// taking the parser's description (or, for an enumeration, the stored text).
// `.parsed_last()` reads a column's text in its turn but parses it after every other column;
// `.then(f)` adjusts the member once read; db::custom(f) reads a group of columns by hand.
// Streamed rows (db::each_record in db/fetch.h) are read by the same declarations, their
// columns taken by position in the declaration's order, straight from the statement. A
// streamed record may hold its texts as std::string_view (read as texts are, valid until the
// record's handler returns); a fetched record owns its texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::db {

// ---------------------------------------------------------------- enumerations

struct NotDeclared {};

// The stored texts of an enumeration, in declaration order.
template <class E>
inline constexpr auto enum_texts = NotDeclared{};

template <class... S>
constexpr auto texts(S... s) {
  return std::array<std::string_view, sizeof...(S)>{std::string_view(s)...};
}

template <class E>
  requires std::is_enum_v<E>
std::string_view to_text(E v) {
  return enum_texts<E>.at(static_cast<std::size_t>(v));
}

// Exact, case-sensitive; none for any other text.
template <class E>
  requires std::is_enum_v<E>
std::optional<E> from_text(std::string_view s) {
  const auto& names = enum_texts<E>;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

// ---------------------------------------------------------------- declarations

enum class Read : std::uint8_t { Required, Optional, Tolerant };

template <class T, class M>
struct Column {
  using record_type = T;
  M T::*ptr;
  std::string_view name;
  Read read;
  std::string_view invalid_text = {};
  void (*adjust)(M&) = nullptr;
  bool late = false;

  constexpr Column invalid(std::string_view text) const {
    Column c = *this;
    c.invalid_text = text;
    return c;
  }
  constexpr Column then(void (*f)(M&)) const {
    Column c = *this;
    c.adjust = f;
    return c;
  }
  constexpr Column parsed_last() const {
    Column c = *this;
    c.late = true;
    return c;
  }
};

template <class T>
struct CustomColumns {
  using record_type = T;
  core::Status (*read)(const Row&, T&);
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M>
constexpr Column<T, M> req(M T::*p, std::string_view name) {
  static_assert(!is_optional<M>::value, "a required column fills a plain member");
  return {p, name, Read::Required};
}
template <class T, class M>
constexpr Column<T, M> opt(M T::*p, std::string_view name) {
  static_assert(is_optional<M>::value, "an optional column fills a std::optional");
  return {p, name, Read::Optional};
}
template <class T, class M>
constexpr Column<T, M> tolerant(M T::*p, std::string_view name) {
  static_assert(is_optional<M>::value, "a tolerant column fills a std::optional");
  return {p, name, Read::Tolerant};
}
template <class T>
constexpr CustomColumns<T> custom(core::Status (*read)(const Row&, T&)) {
  return {read};
}

template <class T, class... Cs>
struct RowSchema {
  using type = T;
  std::tuple<Cs...> columns;
};

template <class C0, class... Cs>
constexpr auto row(C0 c0, Cs... cs) {
  using T = typename C0::record_type;
  static_assert((std::is_same_v<T, typename Cs::record_type> && ...),
                "all columns belong to one record");
  return RowSchema<T, C0, Cs...>{{c0, cs...}};
}

template <class T>
inline constexpr auto row_schema = NotDeclared{};

// ---------------------------------------------------------------- reading

namespace row_detail {

// The Storage error of a text that does not read as its column's kind.
core::DomainError invalid_value(std::string_view text, std::string_view detail);
std::optional<std::string> tolerant_text(const Row& row, std::string_view name);
std::optional<std::int64_t> tolerant_i64(const Row& row, std::string_view name);
DbResult<Blob> blob_column(const Row& row, std::string_view name);

template <class C>
struct is_custom : std::false_type {};
template <class T>
struct is_custom<CustomColumns<T>> : std::true_type {};

template <class M>
struct value_of {
  using type = M;
};
template <class M>
struct value_of<std::optional<M>> {
  using type = M;
};

template <class V>
inline constexpr bool parsed_from_text = std::is_same_v<V, core::Decimal> ||
                                         std::is_same_v<V, core::Date> || std::is_enum_v<V>;

template <class R>
auto storage(R r) -> core::Result<typename R::value_type> {
  if (!r) return std::unexpected(to_storage_error(std::move(r.error())));
  return std::move(*r);
}

template <class V>
core::Result<std::optional<V>> parse(std::string_view text, std::string_view invalid,
                                     bool tolerant) {
  if constexpr (std::is_enum_v<V>) {
    if (auto v = from_text<V>(text)) return v;
    if (tolerant) return std::nullopt;
    return std::unexpected(invalid_value(invalid, text));
  } else {
    auto v = V::parse(text);
    if (v) return std::optional<V>(*v);
    if (tolerant) return std::nullopt;
    return std::unexpected(invalid_value(invalid, v.error()));
  }
}

template <class T, class M>
core::Status finish(const Column<T, M>& c, T& out, std::optional<std::string>& text) {
  using V = typename value_of<M>::type;
  M& m = out.*c.ptr;
  if (text) {
    KORVANTA_TRY(v, parse<V>(*text, c.invalid_text, c.read == Read::Tolerant));
    if constexpr (is_optional<M>::value) {
      m = std::move(v);
    } else {
      m = std::move(*v);  // present: only a tolerant read answers none
    }
  }
  if (c.adjust) c.adjust(m);
  return {};
}

// The columns of a fetched row, found by their names. Each read of a row source takes the
// column's declared name and its place in the declaration: a fetched row looks columns up by
// name, a streamed one (db/fetch.h) by place.
struct NamedColumns {
  static constexpr bool gives_views = false;
  const Row& row;
  DbResult<std::string> text(std::string_view name, std::size_t) const { return row.text(name); }
  DbResult<std::optional<std::string>> opt_text(std::string_view name, std::size_t) const {
    return row.opt_text(name);
  }
  std::optional<std::string> tolerant_text(std::string_view name, std::size_t) const {
    return row_detail::tolerant_text(row, name);
  }
  DbResult<std::int64_t> i64(std::string_view name, std::size_t) const { return row.i64(name); }
  DbResult<std::optional<std::int64_t>> opt_i64(std::string_view name, std::size_t) const {
    return row.opt_i64(name);
  }
  std::optional<std::int64_t> tolerant_i64(std::string_view name, std::size_t) const {
    return row_detail::tolerant_i64(row, name);
  }
  DbResult<Blob> blob(std::string_view name, std::size_t) const { return blob_column(row, name); }
};

template <class S>
std::optional<std::string> owned(std::optional<S> text) {
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::in_place, std::move(*text));
}

// Reads the column into `out`; a column parsed last leaves its text in `pending`.
template <class Src, class T, class M>
core::Status read_column(const Src& src, std::size_t at, const Column<T, M>& c, T& out,
                         std::optional<std::string>& pending, bool& deferred) {
  using V = typename value_of<M>::type;
  M& m = out.*c.ptr;
  if constexpr (std::is_same_v<V, std::string_view>) {
    static_assert(Src::gives_views, "a fetched record owns its texts (std::string)");
    if constexpr (is_optional<M>::value) {  // opt or tolerant
      if (c.read == Read::Optional) {
        auto t = src.opt_text(c.name, at);
        if (!t) return std::unexpected(to_storage_error(std::move(t.error())));
        m = *t;
      } else {
        m = src.tolerant_text(c.name, at);
      }
    } else {
      auto t = src.text(c.name, at);
      if (!t) return std::unexpected(to_storage_error(std::move(t.error())));
      m = *t;
    }
    if (c.adjust) c.adjust(m);
    return {};
  } else if constexpr (parsed_from_text<V> || std::is_same_v<V, std::string>) {
    std::optional<std::string> text;
    if (c.read == Read::Required) {
      KORVANTA_TRY(t, storage(src.text(c.name, at)));
      text.emplace(std::move(t));
    } else if (c.read == Read::Optional) {
      KORVANTA_TRY(t, storage(src.opt_text(c.name, at)));
      text = owned(std::move(t));
    } else {
      text = owned(src.tolerant_text(c.name, at));
    }
    if constexpr (std::is_same_v<V, std::string>) {
      if constexpr (is_optional<M>::value) {
        m = std::move(text);
      } else {
        m = std::move(*text);
      }
      if (c.adjust) c.adjust(m);
      return {};
    } else {
      if (c.late) {
        pending = std::move(text);
        deferred = true;
        return {};
      }
      return finish(c, out, text);
    }
  } else if constexpr (std::is_same_v<V, Blob>) {
    static_assert(!is_optional<M>::value, "a blob column is required");
    KORVANTA_TRY(b, storage(src.blob(c.name, at)));
    m = std::move(b);
    if (c.adjust) c.adjust(m);
    return {};
  } else {
    static_assert(std::is_integral_v<V>, "a column kind without a reader");
    std::optional<std::int64_t> n;
    if (c.read == Read::Required) {
      auto v = src.i64(c.name, at);
      if (!v) return std::unexpected(to_storage_error(std::move(v.error())));
      n = *v;
    } else if (c.read == Read::Optional) {
      KORVANTA_TRY(v, storage(src.opt_i64(c.name, at)));
      n = v;
    } else {
      n = src.tolerant_i64(c.name, at);
    }
    // Narrower integers are held in their width by every writer; narrowed as stored (through
    // 32 bits, as a period number is read).
    auto narrow = [](std::int64_t v) {
      if constexpr (sizeof(V) < sizeof(std::int32_t))
        return static_cast<V>(static_cast<std::int32_t>(v));
      else
        return static_cast<V>(v);
    };
    if constexpr (is_optional<M>::value) {
      m = n ? std::optional<V>(narrow(*n)) : std::nullopt;
    } else {
      m = narrow(*n);
    }
    if (c.adjust) c.adjust(m);
    return {};
  }
}

// Only a fetched row has custom columns (a streamed record declares every column by name).
template <class T>
core::Status read_column(const NamedColumns& src, std::size_t, const CustomColumns<T>& c, T& out,
                         std::optional<std::string>&, bool&) {
  return c.read(src.row, out);
}

template <class T, class M>
core::Status finish_column(const Column<T, M>& c, T& out, std::optional<std::string>& pending,
                           bool deferred) {
  if constexpr (parsed_from_text<typename value_of<M>::type>) {
    if (deferred) return finish(c, out, pending);
  }
  return {};
}
template <class T>
core::Status finish_column(const CustomColumns<T>&, T&, std::optional<std::string>&, bool) {
  return {};
}

template <class T, class Src, class S, std::size_t... I>
core::Result<T> read_all(const Src& src, const S& schema, std::index_sequence<I...>) {
  T out{};
  std::array<std::optional<std::string>, sizeof...(I)> pending;
  std::array<bool, sizeof...(I)> deferred{};
  core::Status st;
  // Each column in turn, the first that fails ending the read.
  (void)((st = read_column(src, I, std::get<I>(schema.columns), out, pending[I], deferred[I]))
             .has_value() &&
         ...);
  if (st)
    (void)((st = finish_column(std::get<I>(schema.columns), out, pending[I], deferred[I]))
               .has_value() &&
           ...);
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

// The record T from a row source (NamedColumns, or a streamed row's columns).
template <class T, class Src>
core::Result<T> read_record(const Src& src) {
  constexpr const auto& schema = row_schema<T>;
  static_assert(!std::is_same_v<std::remove_cvref_t<decltype(schema)>, NotDeclared>,
                "the record has no db::row_schema declaration");
  return read_all<T>(
      src, schema,
      std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(schema.columns)>>>());
}

}  // namespace row_detail

// One row as the record T declared by db::row_schema<T>; the first column that fails, in the
// declaration's read order, gives the error.
template <class T>
core::Result<T> read_row(const Row& row) {
  return row_detail::read_record<T>(row_detail::NamedColumns{row});
}

// The names of T's declared columns, in declaration order (for reading a streamed row, whose
// columns are known by position only). A schema with db::custom columns has no such list.
template <class T>
std::vector<std::string> column_names() {
  constexpr const auto& schema = row_schema<T>;
  return std::apply(
      [](const auto&... c) {
        static_assert((!row_detail::is_custom<std::remove_cvref_t<decltype(c)>>::value && ...),
                      "a streamed record declares every column by name (no db::custom)");
        return std::vector<std::string>{std::string(c.name)...};
      },
      schema.columns);
}

// Every row in order; the first row that fails ends the list with its error.
template <class T, class RowRange>
core::Result<std::vector<T>> read_rows(const RowRange& rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    KORVANTA_TRY(rec, read_row<T>(r));
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace korvanta::db
