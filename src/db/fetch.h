#pragma once
// What every repository does with an Executor, written once: statements whose failure is a
// Storage error, records fetched through their row declarations (db/row_schema.h), records
// streamed one at a time through the same declarations (each_record), counts, a
// page of records with the children of the whole page in one statement, and a delete refused
// while the row is in use.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::db {

// A result of the access layer as a domain result: a failed statement becomes Storage with the
// error's display text.
template <class T>
core::Result<T> storage_result(DbResult<T> r) {
  if (!r) return std::unexpected(to_storage_error(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// The same, dropping a successful statement's value (the changed-row count).
template <class T>
core::Status storage_status(DbResult<T> r) {
  if (!r) return std::unexpected(to_storage_error(std::move(r.error())));
  return {};
}

// One statement; the number of rows changed is not looked at.
inline core::Status run(Executor& ex, std::string_view sql, Params params = {}) {
  return storage_status(ex.execute(sql, params));
}
inline core::Status run(Executor& ex, std::string_view sql, std::span<const Param> params) {
  return storage_status(ex.execute(sql, params));
}

// The single integer of a one-row query (a COUNT(*)).
core::Result<std::int64_t> fetch_count(Executor& ex, std::string_view sql, Params params = {});
core::Result<std::int64_t> fetch_count(Executor& ex, std::string_view sql,
                                       std::span<const Param> params);

// The text of one column, named, of at most one row; none when the query gives no row. A NULL
// or a value of another kind is the Storage error a declared record's required text gives.
core::Result<std::optional<std::string>> fetch_text(Executor& ex, std::string_view sql,
                                                    std::string_view column, Params params = {});

// At most one record; none when the query gives no row.
template <class T>
core::Result<std::optional<T>> fetch_record(Executor& ex, std::string_view sql,
                                            Params params = {}) {
  KORVANTA_TRY(row, storage_result(ex.fetch_optional(sql, params)));
  if (!row) return std::optional<T>{};
  KORVANTA_TRY(rec, read_row<T>(*row));
  return std::optional<T>(std::move(rec));
}

// Every row as a record, in the order of the result; the first that fails ends the list.
template <class T>
core::Result<std::vector<T>> fetch_records(Executor& ex, std::string_view sql,
                                           std::span<const Param> params) {
  KORVANTA_TRY(rows, storage_result(ex.fetch_all(sql, params)));
  return read_rows<T>(rows);
}
template <class T>
core::Result<std::vector<T>> fetch_records(Executor& ex, std::string_view sql,
                                           Params params = {}) {
  return fetch_records<T>(ex, sql, std::span<const Param>(params.begin(), params.size()));
}

namespace fetch_detail {
// The current row of a stepped statement as a row source of the declared reads (row_schema.h):
// its columns taken by their place in the declaration, read straight from the statement. Each
// read judges the value's storage class as the same read of a fetched row does and fails with
// the same error, naming the column by its declared name; a column beyond the statement's
// reads as NULL. Texts are views into the statement, valid while its row is current.
class StreamedColumns {
 public:
  static constexpr bool gives_views = true;
  using Names = std::shared_ptr<const std::vector<std::string>>;
  StreamedColumns(const RowView& view, const Names& names) : view_(view), names_(names) {}
  DbResult<std::string_view> text(std::string_view, std::size_t at) const {
    const int i = static_cast<int>(at);
    const auto type = view_.type(i);
    if (type == RowView::Type::Text) [[likely]]
      return view_.text(i);
    return std::unexpected(mismatch(at, "TEXT", type));
  }
  DbResult<std::optional<std::string_view>> opt_text(std::string_view name, std::size_t at) const;
  std::optional<std::string_view> tolerant_text(std::string_view name, std::size_t at) const;
  DbResult<std::int64_t> i64(std::string_view, std::size_t at) const {
    const int i = static_cast<int>(at);
    const auto type = view_.type(i);
    if (type == RowView::Type::Integer) [[likely]]
      return view_.i64(i);
    return std::unexpected(mismatch(at, "INTEGER", type));
  }
  DbResult<std::optional<std::int64_t>> opt_i64(std::string_view name, std::size_t at) const;
  std::optional<std::int64_t> tolerant_i64(std::string_view name, std::size_t at) const;
  DbResult<Blob> blob(std::string_view name, std::size_t at) const;

 private:
  // The error of a column whose value is of the storage class `found`.
  DbError mismatch(std::size_t at, const char* expected, RowView::Type found) const;
  const RowView& view_;
  const Names& names_;
};
}  // namespace fetch_detail

// Every row of a statement as the record T, handed to `on_record` while the statement steps:
// the rows are read one at a time and none is held, so a fold over many rows (a report, an
// export) keeps only its sums. The statement selects T's declared columns in the order of its
// db::row_schema declaration; they are taken by position (their names in the statement are not
// looked at), and a statement with fewer columns reads the missing ones as NULL. Each row is read
// as fetch_record reads one: a column that does not read as its kind ends the statement with
// the same Storage error. `on_record` takes the record (by value or const reference) and
// answers whether to go on: false stops the statement cleanly and is not an error. A failed
// statement is a Storage error with its display text.
//
//   KORVANTA_CHECK(db::each_record<TrendLine>(ex, sql, {company, year}, [&](TrendLine line) {
//     return perf::accumulate(sums[line.period - 1], line.amount);
//   }));
template <class T, class F>
core::Status each_record(Executor& ex, std::string_view sql, std::span<const Param> params,
                         F&& on_record) {
  static const auto names = std::make_shared<const std::vector<std::string>>(column_names<T>());
  core::Status failed;
  KORVANTA_CHECK(storage_status(ex.each_row(sql, params, [&](const RowView& view) {
    auto rec = row_detail::read_record<T>(fetch_detail::StreamedColumns(view, names));
    if (!rec) {
      failed = std::unexpected(std::move(rec.error()));
      return false;
    }
    return static_cast<bool>(on_record(std::move(*rec)));
  })));
  return failed;
}
template <class T, class F>
core::Status each_record(Executor& ex, std::string_view sql, Params params, F&& on_record) {
  return each_record<T>(ex, sql, std::span<const Param>(params.begin(), params.size()),
                        std::forward<F>(on_record));
}

// The children of a record (its booking lines, its bank accounts). `one_sql` reads those of one
// parent: ?1 the company, ?2 the parent's key. `page_sql` reads those of a whole page at once:
// ?1 the company, ?2 the parents' keys as one JSON array (unpacked with json_each), each child
// row with its parent's key in `owner_column`. Rows come in the statement's order.
template <class Parent, class Child, class Key>
struct Children {
  std::vector<Child> Parent::*list;
  Key Parent::*key;
  std::string_view owner_column;
  std::string_view one_sql;
  std::string_view page_sql;
};

template <class Parent, class Child, class Key>
constexpr Children<Parent, Child, Key> children(std::vector<Child> Parent::*list, Key Parent::*key,
                                                std::string_view owner_column,
                                                std::string_view one_sql,
                                                std::string_view page_sql) {
  return {list, key, owner_column, one_sql, page_sql};
}

// The children of one parent, by the declaration's one_sql.
template <class Parent, class Child, class Key>
core::Result<std::vector<Child>> fetch_children(Executor& ex, std::string_view company_id,
                                                const Key& key,
                                                const Children<Parent, Child, Key>& decl) {
  return fetch_records<Child>(ex, decl.one_sql, {company_id, key});
}

// Keys as one JSON array, bound as one parameter and unpacked with json_each().
std::string json_array(const std::vector<std::int64_t>& keys);
std::string json_array(const std::vector<std::string>& keys);

namespace fetch_detail {
inline core::Result<std::int64_t> owner_key(const Row& row, std::string_view column,
                                            const std::int64_t*) {
  return storage_result(row.i64(column));
}
inline core::Result<std::string> owner_key(const Row& row, std::string_view column,
                                           const std::string*) {
  return storage_result(row.text(column));
}
}  // namespace fetch_detail

template <class Parent, class Child, class Key>
core::Status attach_children(Executor& ex, std::string_view company_id,
                             std::vector<Parent>& parents,
                             const Children<Parent, Child, Key>& decl) {
  if (parents.empty()) return {};
  std::vector<Key> keys;
  keys.reserve(parents.size());
  std::unordered_map<Key, std::size_t> index;
  for (std::size_t i = 0; i < parents.size(); ++i) {
    keys.push_back(parents[i].*decl.key);
    index.emplace(parents[i].*decl.key, i);
  }
  KORVANTA_TRY(rows, storage_result(ex.fetch_all(
                         decl.page_sql, {company_id, json_array(keys)})));
  for (const auto& row : rows) {
    KORVANTA_TRY(child, read_row<Child>(row));
    KORVANTA_TRY(owner,
                 fetch_detail::owner_key(row, decl.owner_column, static_cast<Key*>(nullptr)));
    auto it = index.find(owner);
    if (it != index.end()) (parents[it->second].*decl.list).push_back(std::move(child));
  }
  return {};
}

// At most one record with its children, all read on one connection; no child statement runs
// when there is no record.
template <class T, class... Kids>
core::Result<std::optional<T>> fetch_record_with(Executor& ex, std::string_view company_id,
                                                 std::string_view sql, Params params,
                                                 const Kids&... kids) {
  KORVANTA_TRY(conn, storage_result(pin(ex)));
  KORVANTA_TRY(rec, fetch_record<T>(*conn, sql, params));
  if (!rec) return rec;
  core::Status st;
  auto load = [&](const auto& decl) -> core::Status {
    KORVANTA_TRY(list, fetch_children(*conn, company_id, (*rec).*decl.key, decl));
    (*rec).*decl.list = std::move(list);
    return {};
  };
  ((st = st ? load(kids) : st), ...);
  if (!st) return std::unexpected(std::move(st.error()));
  return rec;
}

// A page of a list: the count of the whole list, then the page's rows as records, then each
// declared kind of children for the whole page. The count and the page statements are the
// caller's (their condition, order and bound values); everything runs on one connection.
struct PageQuery {
  std::string count_sql;
  std::span<const Param> count_params;
  std::string page_sql;
  std::span<const Param> page_params;
};

template <class T, class... Kids>
core::Result<PaginatedResult<T>> fetch_page(Executor& ex,
                                            [[maybe_unused]] std::string_view company_id,
                                            const PageQuery& q, const ListParams& params,
                                            const Kids&... kids) {
  KORVANTA_TRY(conn, storage_result(pin(ex)));
  KORVANTA_TRY(total, fetch_count(*conn, q.count_sql, q.count_params));
  KORVANTA_TRY(items, fetch_records<T>(*conn, q.page_sql, q.page_params));
  core::Status st;
  ((st = st ? attach_children(*conn, company_id, items, kids) : st), ...);
  if (!st) return std::unexpected(std::move(st.error()));
  return PaginatedResult<T>{std::move(items), total, params.page, params.per_page};
}

// Deletes a row unless it is in use: `count_sql` counts its uses (binding `params`), and a
// count above 0 is a Validation error `in_use` with the id in its first "{}" and the count in
// its second. The count and the delete hold one write lock, so a use stored in between is
// caught.
core::Status delete_unused(Executor& ex, std::string_view count_sql, std::string_view in_use,
                           std::string_view id, std::string_view delete_sql, Params params);

}  // namespace korvanta::db
