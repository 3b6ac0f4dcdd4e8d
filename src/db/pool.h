#pragma once
// The database pool: at most five SQLite connections to the one database file, handed out in
// arrival order. Everything here is synchronous: a caller (a request handler on the worker pool,
// a background loop) blocks while it waits for a connection or while SQLite works.
//
// Three ways to use it:
//   pool.execute / fetch_* ...      one statement on a connection borrowed for its duration
//   auto c = pool.acquire();        one connection for several statements (ATTACH, BEGIN IMMEDIATE)
//   auto tx = pool.begin();         a transaction; dropped without commit() it rolls back
// The pool, a borrowed connection and a transaction are all an Executor, so code that runs
// statements (the repositories) takes an Executor& and works alone or inside a caller's
// transaction alike.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <expected>

#include "core/decimal.h"
#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvanta::db {

// An error of the access layer. text() is its display text; for a statement SQLite refused it
// carries SQLite's extended result code and its own message ("... UNIQUE constraint failed:
// ledger_accounts.company_id, ledger_accounts.id"), which the HTTP layer classifies.
struct DbError {
  // PoolClosed: an orderly stop hands out no more connections (Pool::stop_handing_out).
  enum class Kind { Configuration, Io, PoolTimedOut, PoolClosed, Database, RowDecode };
  Kind kind = Kind::Database;
  int code = 0;  // SQLite extended result code, 0 when not from SQLite
  std::string message;
  std::string text() const;
};

template <class T>
using DbResult = std::expected<T, DbError>;

// DomainError::Storage with the error's display text and SQLite's extended result code; a wait
// for a connection that timed out, or that a stop refused, carries SQLITE_BUSY, as the database
// kept busy it.
core::DomainError to_storage_error(DbError e);

// The database stayed locked (or every connection held) past its wait: SQLITE_BUSY or
// SQLITE_LOCKED in any extended form, or a pool that timed out or is stopping. Such a request may
// succeed when tried again, and is answered 503 rather than as a fault.
bool is_busy_code(int code);
bool is_busy(const DbError& e);
bool is_busy(const core::DomainError& e);

// The constraints a caller answers for (a duplicate, a missing company, a dangling reference, a
// value the schema does not allow), told apart by the storage error's result code. The company
// triggers all raise the same code; their own text names them.
enum class Constraint { Unique, Company, ForeignKey, Check };
std::optional<Constraint> constraint_of(const core::DomainError::Storage& e);

// A refusal made before the statement runs, in the words and with the code of the database's
// own, so that the answer is the same whichever of the two catches it.
core::DomainError constraint_error(Constraint c, std::string text);
inline constexpr std::string_view kMissingCompanyText =
    "company_id does not reference an existing company";

struct Blob {
  std::vector<std::uint8_t> bytes;
};

// A bound statement parameter. Decimals bind as their plain text, bools as 0/1, nullopt as NULL.
class Param {
 public:
  Param() = default;  // NULL
  Param(std::nullopt_t) {}
  Param(std::int64_t v) : v_(v) {}
  Param(int v) : v_(static_cast<std::int64_t>(v)) {}
  Param(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Param(std::uint8_t v) : v_(static_cast<std::int64_t>(v)) {}
  Param(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Param(double v) : v_(v) {}
  Param(std::string v) : v_(std::move(v)) {}
  Param(std::string_view v) : v_(std::string(v)) {}
  Param(const char* v) : v_(std::string(v)) {}
  Param(const core::Decimal& v) : v_(v.to_string()) {}
  Param(Blob v) : v_(std::move(v)) {}
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }
  using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

using Params = std::initializer_list<Param>;

// One result row, its values copied out of SQLite. Columns by position (0-based) or by name.
class Row {
 public:
  using Value = Param::Value;
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }
  const Value& at(std::size_t i) const { return values_.at(i); }
  std::optional<std::size_t> index_of(std::string_view name) const;

  bool is_null(std::size_t i) const;
  // Typed reads. A NULL or a value of another storage class is a RowDecode error naming the
  // column, never a crash. Integers read from REAL, and texts from INTEGER, are refused too.
  DbResult<std::int64_t> i64(std::size_t i) const;
  DbResult<std::optional<std::int64_t>> opt_i64(std::size_t i) const;
  DbResult<double> f64(std::size_t i) const;  // INTEGER widens to double
  DbResult<std::string> text(std::size_t i) const;
  DbResult<std::optional<std::string>> opt_text(std::size_t i) const;
  DbResult<Blob> blob(std::size_t i) const;
  DbResult<core::Decimal> decimal(std::size_t i) const;  // from TEXT (or INTEGER)
  DbResult<std::optional<core::Decimal>> opt_decimal(std::size_t i) const;
  DbResult<std::int64_t> i64(std::string_view name) const;
  DbResult<std::optional<std::int64_t>> opt_i64(std::string_view name) const;
  DbResult<std::string> text(std::string_view name) const;
  DbResult<std::optional<std::string>> opt_text(std::string_view name) const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;  // shared by the rows of one query
  std::vector<Value> values_;
};

// The rows of one query.
struct Rows {
  std::shared_ptr<const std::vector<std::string>> columns;
  std::vector<Row> rows;
  auto begin() const { return rows.begin(); }
  auto end() const { return rows.end(); }
  std::size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }
};

// The current row of a statement being stepped, read straight from SQLite without copying:
// its texts stay valid only until the row handler returns. Columns by position (0-based).
class RowView {
 public:
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // The value's storage class.
  enum class Type { Integer, Real, Text, Blob, Null };
  Type type(int i) const;
  bool is_null(int i) const;
  // The value as text, as SQLite converts it; NULL reads as the empty text.
  std::string_view text(int i) const;
  std::optional<std::string_view> opt_text(int i) const;
  std::int64_t i64(int i) const;  // NULL reads as 0

 private:
  sqlite3_stmt* stmt_;
};

// Called once per row; answering false stops the stepping (the statement still ends cleanly).
using RowHandler = std::function<bool(const RowView&)>;

// One open SQLite connection with its prepared-statement cache (100 statements by SQL text).
// Used only through a Conn handle or a Transaction.
class Connection;

class Conn;

// Operations shared by the pool, a borrowed connection and a transaction.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs one statement; answers the number of rows changed.
  [[nodiscard]] DbResult<std::int64_t> execute(std::string_view sql, Params params = {});
  [[nodiscard]] DbResult<std::int64_t> execute(std::string_view sql,
                                               std::span<const Param> params);
  // Runs a script of several statements without parameters (PRAGMA, DDL).
  [[nodiscard]] DbResult<void> execute_batch(std::string_view sql);
  DbResult<Rows> fetch_all(std::string_view sql, Params params = {});
  DbResult<Rows> fetch_all(std::string_view sql, std::span<const Param> params);
  DbResult<std::optional<Row>> fetch_optional(std::string_view sql, Params params = {});
  DbResult<std::optional<Row>> fetch_optional(std::string_view sql, std::span<const Param> params);
  // Exactly one row wanted: no row is a Database error "no rows returned by a query that
  // expected to return at least one row".
  DbResult<Row> fetch_one(std::string_view sql, Params params = {});
  DbResult<Row> fetch_one(std::string_view sql, std::span<const Param> params);
  // Hands every row of one statement to `on_row` while the statement steps, holding none of
  // them: for reads over many rows (reports, exports) that fold each row as it comes.
  DbResult<void> each_row(std::string_view sql, Params params, const RowHandler& on_row);
  DbResult<void> each_row(std::string_view sql, std::span<const Param> params,
                          const RowHandler& on_row);
  // Need a connection of their own (a Conn or a Transaction); the pool throws logic_error.
  std::int64_t last_insert_rowid();
  sqlite3* raw();  // for the few callers that need the C API (backup, ATTACH checks)

 protected:
  virtual Connection& connection() = 0;
  // The connection one statement runs on. The pool borrows one into `hold`, which gives it back
  // when the statement is done; the others answer their own.
  virtual DbResult<Connection*> statement_connection(std::optional<Conn>& hold);
};

class PoolState;

// A connection borrowed from the pool; given back when the handle is destroyed.
class Conn final : public Executor {
 public:
  Conn(Conn&&) noexcept;
  Conn& operator=(Conn&&) noexcept;
  ~Conn() override;

 protected:
  Connection& connection() override;

 private:
  friend class Pool;
  friend class Transaction;
  Conn(std::shared_ptr<PoolState> pool, std::unique_ptr<Connection> c);
  std::shared_ptr<PoolState> pool_;
  std::unique_ptr<Connection> conn_;
};

// A transaction on one borrowed connection: "BEGIN" (or "BEGIN IMMEDIATE") at the start,
// "ROLLBACK" when dropped without commit().
class Transaction final : public Executor {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() override;
  [[nodiscard]] DbResult<void> commit();
  DbResult<void> rollback();

 protected:
  Connection& connection() override;

 private:
  friend class Pool;
  explicit Transaction(Conn c);
  Conn conn_;
  bool done_ = false;
};

struct PoolOptions {
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds busy_timeout{10'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds slow_acquire{2'000};
  std::chrono::milliseconds slow_statement{1'000};
};

// The database file a URL names: "sqlite://" then "sqlite:" prefixes removed (as often as they
// repeat), the part before '?', percent-decoded. ":memory:" answers ":memory:". Backup,
// restore and start-up use this one rule to find the file the pool opens.
DbResult<std::string> database_path_from_url(std::string_view url);

// Cheap to copy; every copy shares the same connections. As an Executor each statement borrows
// a connection for its own duration.
class Pool final : public Executor {
 public:
  // Reads the URL, opens (creating when missing) one connection at once so that an unusable
  // database fails here, and returns the pool. Every connection: busy timeout, WAL (read-write
  // opens only), foreign_keys=ON.
  static DbResult<Pool> connect(std::string_view url, PoolOptions options = {});
  // Takes the write lock of the URL's database for a moment, waiting at most the busy time-out,
  // without creating or changing anything (no journal-mode switch, which a connection of the
  // pool makes). A Database error "database is locked" when another connection keeps it; a
  // file that cannot be opened, an in-memory or a read-only database passes (connect reports).
  static DbResult<void> probe_write_lock(std::string_view url, PoolOptions options = {});

  DbResult<Conn> acquire() const;
  DbResult<Transaction> begin() const;            // deferred BEGIN
  DbResult<Transaction> begin_immediate() const;  // takes the write lock at once

  [[nodiscard]] DbResult<std::int64_t> execute(std::string_view sql, Params params = {}) const;
  DbResult<Rows> fetch_all(std::string_view sql, Params params = {}) const;
  DbResult<std::optional<Row>> fetch_optional(std::string_view sql, Params params = {}) const;
  DbResult<Row> fetch_one(std::string_view sql, Params params = {}) const;
  // Runs one writing statement that does not wait for another writer: while another connection
  // holds the write lock it fails at once with the busy error (is_busy), where execute() would
  // wait the busy time-out. The connection goes back with its busy time-out as before.
  DbResult<std::int64_t> try_write_now(std::string_view sql, Params params = {}) const;

  const std::string& path() const;  // the database file (or ":memory:")
  std::size_t open_connections() const;
  std::size_t waiting_callers() const;  // callers queued for a connection right now
  std::size_t lent_connections() const;  // handed out and not yet given back

  // At an orderly stop, once the requests' grace is over: no connection is handed out any more,
  // so that no change commits after the stop has written or kept the audit rows of those that
  // did. A caller waiting for one, and every later one, gets the PoolClosed error at once (busy:
  // answered 503, nothing changed). Only the stop's own work, on a thread inside a
  // HandOutAtStop, is still served. There is no way back: the process ends after it.
  void stop_handing_out() const;
  // Waits, at most `limit`, until every connection handed out has come back; false when some
  // are still lent then.
  bool wait_until_all_returned(std::chrono::milliseconds limit) const;

  // Reached through an Executor& as well (the const forms above hide them by name).
  using Executor::execute;
  using Executor::fetch_all;
  using Executor::fetch_optional;
  using Executor::fetch_one;

 protected:
  Connection& connection() override;  // an invariant: the pool has no connection of its own
  DbResult<Connection*> statement_connection(std::optional<Conn>& hold) override;

 private:
  std::shared_ptr<PoolState> state_;
};

// The stop's own work on this thread (the audit writer, the last checkpoint) still gets
// connections from a pool that stopped handing them out. Scopes nest.
class HandOutAtStop {
 public:
  HandOutAtStop();
  ~HandOutAtStop();
  HandOutAtStop(const HandOutAtStop&) = delete;
  HandOutAtStop& operator=(const HandOutAtStop&) = delete;
};

// Several reads on one connection: on the pool one connection is borrowed for the lot (and
// given back when the Pinned is dropped); any other executor is used as it is.
class Pinned {
 public:
  Executor& operator*() { return own_ ? *own_ : *ex_; }
  Executor* operator->() { return &**this; }

 private:
  friend DbResult<Pinned> pin(Executor& ex);
  Pinned() = default;
  std::optional<Conn> own_;
  Executor* ex_ = nullptr;
};
DbResult<Pinned> pin(Executor& ex);

// Writes that belong together. On the pool, or on a borrowed connection, they run in a
// transaction of their own begun with "BEGIN IMMEDIATE" (the write lock at once), which commit()
// ends and which rolls back when dropped without it. Inside an open transaction they join that
// transaction: commit() then does nothing, and the transaction's owner commits or rolls back.
class WriteScope {
 public:
  WriteScope(WriteScope&&) noexcept;
  WriteScope& operator=(WriteScope&&) = delete;
  ~WriteScope();
  Executor& operator*();
  Executor* operator->() { return &**this; }
  [[nodiscard]] DbResult<void> commit();

 private:
  friend DbResult<WriteScope> write_scope(Executor& ex);
  WriteScope() = default;
  std::optional<Transaction> own_;
  Executor* ex_ = nullptr;
  Executor* manual_ = nullptr;  // a borrowed connection running its own BEGIN ... COMMIT
};
DbResult<WriteScope> write_scope(Executor& ex);

}  // namespace korvanta::db
