/*
 * Lends SQLite connections to callers and runs statements on them, alone or inside transactions. A
 * statement on the pool borrows a connection through PoolState::take and returns it when the Conn
 * handle is destroyed; handles, transactions and the pool share the Executor methods and differ in
 * how they supply the connection. The pool and its handles share ownership of the PoolState, so a
 * handle may outlive the Pool object. One mutex guards the idle list, the counts and the ticket
 * queue, and it is not held while a connection is opened or closed. Failures travel as DbError
 * values.
 */
#include "db/pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <sqlite3.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/assert.h"
#include "db/pool_connection.h"
#include "db/pool_log.h"

namespace korvanta::db {

// Database errors leave the switch for the last return, which shows the code too, as in "error
// returned from database: (5) database is locked".
std::string DbError::text() const {
  switch (kind) {
    case Kind::Configuration:
      return fmt::format("error with configuration: {}", message);
    case Kind::Io:
      return fmt::format("error communicating with database: {}", message);
    case Kind::PoolTimedOut:
      return "pool timed out while waiting for an open connection";
    case Kind::PoolClosed:
      return "pool closed: the server is stopping";
    case Kind::RowDecode:
      return fmt::format("error occurred while decoding {}", message);
    case Kind::Database:
      break;
  }
  return fmt::format("error returned from database: ({}) {}", code, message);
}

// The two pool kinds are created with code 0. They take on SQLITE_BUSY here, because the kind is
// lost in the conversion and is_busy() on a DomainError has only the code to go by.
core::DomainError to_storage_error(DbError e) {
  const int code =
      e.kind == DbError::Kind::PoolTimedOut || e.kind == DbError::Kind::PoolClosed ? SQLITE_BUSY
                                                                                   : e.code;
  return core::DomainError::storage(e.text(), code);
}

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY.
bool is_busy_code(int code) {
  const int primary = code & 0xff;
  return code != 0 && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

bool is_busy(const DbError& e) {
  return e.kind == DbError::Kind::PoolTimedOut || e.kind == DbError::Kind::PoolClosed ||
         is_busy_code(e.code);
}

bool is_busy(const core::DomainError& e) {
  const auto* s = e.get_if<core::DomainError::Storage>();
  return s != nullptr && is_busy_code(s->code);
}

// Matches whole extended codes, so a plain SQLITE_CONSTRAINT, which does not tell the kind, gives
// nullopt.
std::optional<Constraint> constraint_of(const core::DomainError::Storage& e) {
  switch (e.code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return Constraint::Unique;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return Constraint::ForeignKey;
    case SQLITE_CONSTRAINT_CHECK:
      return Constraint::Check;
    // A trigger can abort for many reasons under this one code, so only the text tells the company
    // check from the rest.
    case SQLITE_CONSTRAINT_TRIGGER:
      // "company_id_missing" is the bank match rules' wording of the same trigger.
      if (e.text.find(kMissingCompanyText) != std::string::npos ||
          e.text.find("company_id_missing") != std::string::npos)
        return Constraint::Company;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The way back from constraint_of(). A Company error is recognized again only if its text contains
// one of the two phrases looked for there; the other kinds depend on the code alone.
core::DomainError constraint_error(Constraint c, std::string text) {
  int code = SQLITE_CONSTRAINT_CHECK;
  switch (c) {
    case Constraint::Unique: code = SQLITE_CONSTRAINT_UNIQUE; break;
    case Constraint::Company: code = SQLITE_CONSTRAINT_TRIGGER; break;
    case Constraint::ForeignKey: code = SQLITE_CONSTRAINT_FOREIGNKEY; break;
    case Constraint::Check: code = SQLITE_CONSTRAINT_CHECK; break;
  }
  return core::DomainError::storage(std::move(text), code);
}

namespace {
// A count rather than a flag, so that nested HandOutAtStop objects work: the exemption ends with
// the outermost. It belongs to one thread, so an object must be destroyed on the thread that
// created it.
thread_local int hand_out_at_stop = 0;
}  // namespace

HandOutAtStop::HandOutAtStop() { ++hand_out_at_stop; }
HandOutAtStop::~HandOutAtStop() { --hand_out_at_stop; }

// The shared state of a pool: its idle connections, how many are open, and the queue of
// callers waiting for one. Waiters are served strictly in arrival order: only the caller at the
// head of the queue may take a connection.
class PoolState {
 public:
  using Clock = std::chrono::steady_clock;

  PoolState(OpenSpec spec, PoolOptions options) : spec(std::move(spec)), options(options) {}

  OpenSpec spec;
  // Read without the lock by take() and give_back(), so it must not change once the pool is in
  // use.
  PoolOptions options;
  // Opened outside take(), so it is neither counted in open_ nor ever lent.
  std::unique_ptr<Connection> memory_anchor;  // keeps a shared in-memory database alive

  DbResult<std::unique_ptr<Connection>> take();
  void give_back(std::unique_ptr<Connection> c);
  std::size_t open_count() const {
    std::lock_guard lock(mu_);
    return open_;
  }
  std::size_t waiting_count() const {
    std::lock_guard lock(mu_);
    return waiting_.size();
  }
  // Also counts a slot whose connection take() is still opening.
  std::size_t lent_count() const {
    std::lock_guard lock(mu_);
    return open_ - idle_.size();
  }
  // Wakes the waiting callers so that they leave with PoolClosed at once instead of at their
  // deadline. Connections already lent stay usable until returned.
  void stop_handing_out() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    cv_.notify_all();
  }
  // Returns false if the limit passes first. It does not itself keep connections from being lent,
  // so the answer only lasts if stop_handing_out() came before.
  bool wait_until_all_returned(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return open_ == idle_.size(); });
  }

 private:
  bool expired(const Connection& c, Clock::time_point now) const {
    return now - c.opened_at() >= options.max_lifetime ||
           now - c.last_used >= options.idle_timeout;
  }
  // Takes out idle connections that sat too long or lived too long; the caller closes them
  // after letting go of the lock. Called with the lock held.
  void retire_expired(Clock::time_point now, std::vector<std::unique_ptr<Connection>>& out) {
    // erase() yields the next element, so the iterator advances by hand only past a connection
    // that is kept.
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(**it, now)) {
        out.push_back(std::move(*it));
        it = idle_.erase(it);
        --open_;
      } else {
        ++it;
      }
    }
  }

  mutable std::mutex mu_;
  // Shared by callers waiting for a connection and by wait_until_all_returned(). It has to be
  // notify_all: waking a single thread could pick one that is not at the head, which would sleep
  // again while the head never learns of the change.
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Connection>> idle_;  // most recently used at the back
  std::size_t open_ = 0;                          // idle and lent out
  // Tickets in order of arrival; the front one is next to be served.
  std::deque<std::uint64_t> waiting_;
  std::uint64_t next_ticket_ = 0;
  bool stopped_ = false;  // stop_handing_out()
};

// Queues a ticket, waits until it is at the head and either an idle connection or a free slot
// exists, then leaves the queue. An idle connection is preferred to opening a new one.
DbResult<std::unique_ptr<Connection>> PoolState::take() {
  const auto start = Clock::now();
  // Fixed once, so repeated wake-ups do not extend the wait. It limits the wait for a slot, not
  // the time spent opening a connection.
  const auto deadline = start + options.acquire_timeout;
  std::unique_ptr<Connection> conn;
  std::vector<std::unique_ptr<Connection>> retired;  // closed outside the lock
  bool open_new = false;
  const bool served_at_stop = hand_out_at_stop > 0;
  {
    std::unique_lock lock(mu_);
    const auto ticket = next_ticket_++;
    waiting_.push_back(ticket);
    for (;;) {
      // Tested again after each wake-up, so a stop also turns away callers that were already
      // queued.
      if (stopped_ && !served_at_stop) {
        // A ticket left behind would block the queue for good once it reached the head. Whoever is
        // now at the head has to be woken to notice.
        std::erase(waiting_, ticket);
        cv_.notify_all();
        return std::unexpected(DbError{DbError::Kind::PoolClosed, 0, {}});
      }
      if (waiting_.front() == ticket) {
        // Comes before the look at the idle list, so that an expired connection is not handed out,
        // and the slot it frees can be used right away.
        retire_expired(Clock::now(), retired);
        if (!idle_.empty()) {
          // Taking the most recently used one lets the others age at the front until idle_timeout
          // retires them.
          conn = std::move(idle_.back());
          idle_.pop_back();
          break;
        }
        if (open_ < options.max_connections) {
          ++open_;  // the slot is ours while we open it outside the lock
          open_new = true;
          break;
        }
      }
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
        // One last look: a connection may have come back just as time ran out.
        if (waiting_.front() == ticket && (!idle_.empty() || open_ < options.max_connections))
          continue;
        std::erase(waiting_, ticket);
        cv_.notify_all();
        return std::unexpected(DbError{DbError::Kind::PoolTimedOut, 0, {}});
      }
    }
    // Both breaks happen only at the head, so the front ticket is this caller's.
    waiting_.pop_front();
    // The next caller may be able to go on at once, with another idle connection or a free slot.
    cv_.notify_all();
  }

  // No liveness check on hand-out: a local file does not drop its connection, and a
  // connection left in a state it cannot be reused in is closed on return (reusable()).
  if (open_new) {
    auto opened = Connection::open(spec, options);
    if (!opened) {
      // Returns the reserved slot; otherwise each failed open would shrink the pool by one for
      // good.
      std::lock_guard lock(mu_);
      --open_;
      cv_.notify_all();
      return std::unexpected(opened.error());
    }
    conn = std::move(*opened);
  }

  // Measured from the call, so it includes opening a new connection as well as queueing.
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (waited > options.slow_acquire) {
    db_logger()->warn("slow acquire: waited {} ms for a database connection", waited.count());
  }
  return conn;
}

// Puts the connection back in the idle list or closes it. Either way a waiter may proceed, with
// the connection itself or with the slot it frees, hence the notification in both cases.
void PoolState::give_back(std::unique_ptr<Connection> c) {
  if (!c) return;
  const auto now = Clock::now();
  // A connection left inside a transaction or with a database attached is not handed to the
  // next caller as it is; closing it ends both.
  const bool keep = c->reusable() && now - c->opened_at() < options.max_lifetime;
  // Declared outside the locked block, so the connection is closed after the mutex is released.
  std::unique_ptr<Connection> closing;
  {
    std::lock_guard lock(mu_);
    if (keep) {
      c->last_used = now;
      idle_.push_back(std::move(c));
    } else {
      closing = std::move(c);
      --open_;
    }
    cv_.notify_all();
  }
}

// ---------------------------------------------------------------------------------------------
// Executor

DbResult<std::int64_t> Executor::execute(std::string_view sql, Params params) {
  return execute(sql, std::span<const Param>(params.begin(), params.size()));
}

// An executor that has a connection of its own leaves the holder empty; Pool overrides this to
// park a borrowed connection there.
DbResult<Connection*> Executor::statement_connection(std::optional<Conn>&) {
  return &connection();
}

DbResult<std::int64_t> Executor::execute(std::string_view sql, std::span<const Param> params) {
  // Must live until the statement is done: on a pool it owns the connection that c points to, and
  // its destructor gives it back.
  std::optional<Conn> hold;
  auto c = statement_connection(hold);
  if (!c) return std::unexpected(c.error());
  return (*c)->run(sql, params, nullptr);
}

DbResult<void> Executor::execute_batch(std::string_view sql) {
  std::optional<Conn> hold;
  auto c = statement_connection(hold);
  if (!c) return std::unexpected(c.error());
  return (*c)->exec_batch(sql);
}

DbResult<Rows> Executor::fetch_all(std::string_view sql, Params params) {
  return fetch_all(sql, std::span<const Param>(params.begin(), params.size()));
}

DbResult<Rows> Executor::fetch_all(std::string_view sql, std::span<const Param> params) {
  std::optional<Conn> hold;
  auto c = statement_connection(hold);
  if (!c) return std::unexpected(c.error());
  Rows rows;
  if (auto r = (*c)->run(sql, params, &rows); !r) return std::unexpected(r.error());
  return rows;
}

DbResult<std::optional<Row>> Executor::fetch_optional(std::string_view sql, Params params) {
  return fetch_optional(sql, std::span<const Param>(params.begin(), params.size()));
}

DbResult<std::optional<Row>> Executor::fetch_optional(std::string_view sql,
                                                      std::span<const Param> params) {
  // Reads the whole result and keeps the first row, so further rows are not an error.
  auto rows = fetch_all(sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->rows.empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->rows.front()));
}

DbResult<Row> Executor::fetch_one(std::string_view sql, Params params) {
  return fetch_one(sql, std::span<const Param>(params.begin(), params.size()));
}

DbResult<Row> Executor::fetch_one(std::string_view sql, std::span<const Param> params) {
  auto row = fetch_optional(sql, params);
  if (!row) return std::unexpected(row.error());
  // No row becomes a Database error with code 0, which is_busy() does not take for a busy
  // database.
  if (!*row)
    return std::unexpected(DbError{
        DbError::Kind::Database, 0,
        "no rows returned by a query that expected to return at least one row"});
  return std::move(**row);
}

DbResult<void> Executor::each_row(std::string_view sql, Params params, const RowHandler& on_row) {
  return each_row(sql, std::span<const Param>(params.begin(), params.size()), on_row);
}

DbResult<void> Executor::each_row(std::string_view sql, std::span<const Param> params,
                                  const RowHandler& on_row) {
  // Keeps the connection lent for the whole stream, so a handler that calls the same pool needs a
  // second one.
  std::optional<Conn> hold;
  auto c = statement_connection(hold);
  if (!c) return std::unexpected(c.error());
  return (*c)->each_row(sql, params, on_row);
}

// SQLite keeps this value per connection, so it must be asked on the connection that did the
// insert; on a Pool it ends in the assertion of Pool::connection().
std::int64_t Executor::last_insert_rowid() {
  return sqlite3_last_insert_rowid(connection().db());
}

sqlite3* Executor::raw() { return connection().db(); }

// ---------------------------------------------------------------------------------------------
// Conn and Transaction

Conn::Conn(std::shared_ptr<PoolState> pool, std::unique_ptr<Connection> c)
    : pool_(std::move(pool)), conn_(std::move(c)) {}

// Moving leaves the source without a connection, so its destructor returns nothing and the
// connection goes back once.
Conn::Conn(Conn&&) noexcept = default;

Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    // The connection held so far goes back to its own pool before pool_ is overwritten.
    if (pool_ && conn_) pool_->give_back(std::move(conn_));
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}

Conn::~Conn() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

Connection& Conn::connection() {
  KORVANTA_ASSERT(conn_, "use of a database connection handle after it was moved");
  return *conn_;
}

Transaction::Transaction(Conn c) : conn_(std::move(c)) {}

Transaction::Transaction(Transaction&& o) noexcept : conn_(std::move(o.conn_)), done_(o.done_) {
  // Marks the source as finished, so that only the new object can commit or roll back.
  o.done_ = true;
}

Transaction::~Transaction() {
  if (!done_ && conn_.conn_) {
    // SQLite ends a transaction by itself after some errors; a ROLLBACK would then fail. The check
    // runs before conn_ is destroyed, so the connection returns to the pool with the transaction
    // closed.
    if (sqlite3_get_autocommit(conn_.conn_->db()) == 0) {
      if (auto r = conn_.conn_->exec_batch("ROLLBACK"); !r) {
        // The connection is closed rather than reused (it is still inside the transaction).
        db_logger()->warn("rollback of a dropped transaction failed: {}", r.error().text());
      }
    }
  }
}

Connection& Transaction::connection() { return conn_.connection(); }

DbResult<void> Transaction::commit() {
  KORVANTA_ASSERT(!done_, "transaction committed after it was finished");
  auto r = connection().exec_batch("COMMIT");
  // A failed COMMIT (a busy database) leaves the transaction open: it rolls back when dropped.
  if (r) done_ = true;
  return r;
}

DbResult<void> Transaction::rollback() {
  KORVANTA_ASSERT(!done_, "transaction rolled back after it was finished");
  // Set before the attempt, so the destructor does not try again if ROLLBACK fails.
  done_ = true;
  if (sqlite3_get_autocommit(connection().db()) != 0) return {};  // SQLite already ended it
  return connection().exec_batch("ROLLBACK");
}

// ---------------------------------------------------------------------------------------------
// Pool

DbResult<Pool> Pool::connect(std::string_view url, PoolOptions options) {
  auto spec = parse_database_url(url);
  if (!spec) return std::unexpected(spec.error());
  // With zero, no slot could ever be opened, and each caller would wait for its full timeout.
  if (options.max_connections == 0) options.max_connections = 1;
  Pool pool;
  pool.state_ = std::make_shared<PoolState>(std::move(*spec), options);
  if (pool.state_->spec.memory) {
    // A shared in-memory database vanishes with its last connection, so this one is opened before
    // any can be lent and returned.
    auto anchor = Connection::open(pool.state_->spec, options);
    if (!anchor) return std::unexpected(anchor.error());
    pool.state_->memory_anchor = std::move(*anchor);
  }
  // Open one connection now, so that a database that cannot be used fails here.
  auto first = pool.acquire();
  // On success the handle goes out of scope here and leaves the pool with one idle connection.
  if (!first) return std::unexpected(first.error());
  return pool;
}

// Tests whether another connection holds the write lock, on a connection of its own. Only busy and
// locked are reported: a bad address or a file that will not open counts as no finding, since
// connect() reports those itself.
DbResult<void> Pool::probe_write_lock(std::string_view url, PoolOptions options) {
  auto spec = parse_database_url(url);
  if (!spec || spec->memory || spec->read_only || spec->immutable) return {};
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE, so probing a missing file does not create it.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (spec->uri ? SQLITE_OPEN_URI : 0);
  if (sqlite3_open_v2(spec->filename.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, and it must still be closed; closing
    // null does nothing.
    sqlite3_close_v2(raw);
    return {};
  }
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  // Takes the write lock without writing, waiting up to the busy timeout for another holder.
  const int rc = sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(raw);
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return std::unexpected(DbError{DbError::Kind::Database, rc, sqlite3_errstr(primary)});
  return {};
}

DbResult<Conn> Pool::acquire() const {
  auto c = state_->take();
  if (!c) return std::unexpected(c.error());
  return Conn(state_, std::move(*c));
}

DbResult<Transaction> Pool::begin() const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  // A plain BEGIN takes no lock yet, so a busy database shows up at a later statement. If it
  // fails, the handle gives the connection back.
  if (auto r = c->execute("BEGIN"); !r) return std::unexpected(r.error());
  return Transaction(std::move(*c));
}

DbResult<Transaction> Pool::begin_immediate() const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  // Takes the write lock up front, so a competing writer is met here and not halfway through the
  // work.
  if (auto r = c->execute("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  return Transaction(std::move(*c));
}

// Borrows for this one call, so two calls in a row may run on different connections; work that
// belongs together needs acquire() or a transaction.
DbResult<std::int64_t> Pool::execute(std::string_view sql, Params params) const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  return c->execute(sql, params);
}

DbResult<Rows> Pool::fetch_all(std::string_view sql, Params params) const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  return c->fetch_all(sql, params);
}

DbResult<std::optional<Row>> Pool::fetch_optional(std::string_view sql, Params params) const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  return c->fetch_optional(sql, params);
}

DbResult<Row> Pool::fetch_one(std::string_view sql, Params params) const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  return c->fetch_one(sql, params);
}

DbResult<std::int64_t> Pool::try_write_now(std::string_view sql, Params params) const {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  sqlite3* raw = c->raw();
  // With no timeout a locked database answers busy at once. The wait for a free connection in
  // acquire() is not shortened.
  sqlite3_busy_timeout(raw, 0);
  auto changed = c->execute(sql, params);
  // The timeout belongs to the connection, so it is restored before the next borrower gets it,
  // also when the statement failed.
  sqlite3_busy_timeout(raw, static_cast<int>(state_->options.busy_timeout.count()));
  return changed;
}

Connection& Pool::connection() {
  core::assertion_failed("Pool::connection",
                         "the pool has no connection of its own: acquire one or begin a transaction");
}

DbResult<Connection*> Pool::statement_connection(std::optional<Conn>& hold) {
  auto c = acquire();
  if (!c) return std::unexpected(c.error());
  hold.emplace(std::move(*c));
  // Points into the caller's holder and is valid only as long as that holder lives.
  return &hold->connection();
}

const std::string& Pool::path() const { return state_->spec.path; }

std::size_t Pool::open_connections() const { return state_->open_count(); }

std::size_t Pool::waiting_callers() const { return state_->waiting_count(); }

std::size_t Pool::lent_connections() const { return state_->lent_count(); }

void Pool::stop_handing_out() const { state_->stop_handing_out(); }

bool Pool::wait_until_all_returned(std::chrono::milliseconds limit) const {
  return state_->wait_until_all_returned(limit);
}

// ---------------------------------------------------------------------------------------------
// Pinned and WriteScope

DbResult<Pinned> pin(Executor& ex) {
  // A pool lends one connection for the life of the Pinned, so that successive statements meet the
  // same one. Any other executor is merely pointed to and must outlive it.
  Pinned p;
  if (auto* pool = dynamic_cast<Pool*>(&ex)) {
    auto c = pool->acquire();
    if (!c) return std::unexpected(c.error());
    p.own_.emplace(std::move(*c));
  } else {
    p.ex_ = &ex;
  }
  return p;
}

DbResult<WriteScope> write_scope(Executor& ex) {
  WriteScope w;
  // The pool has to be sorted out first: raw() in the next condition would hit the assertion in
  // Pool::connection().
  if (auto* pool = dynamic_cast<Pool*>(&ex)) {
    auto tx = pool->begin_immediate();
    if (!tx) return std::unexpected(tx.error());
    w.own_.emplace(std::move(*tx));
  } else if (dynamic_cast<Transaction*>(&ex) != nullptr ||
             sqlite3_get_autocommit(ex.raw()) == 0) {
    w.ex_ = &ex;  // already inside a transaction: join it
  } else {
    if (auto r = ex.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    w.ex_ = &ex;
    // Marks the transaction as begun by this scope, which makes commit() and the destructor
    // responsible for ending it.
    w.manual_ = &ex;
  }
  return w;
}

WriteScope::WriteScope(WriteScope&& o) noexcept
    : own_(std::move(o.own_)), ex_(o.ex_), manual_(o.manual_) {
  // A moved-from optional still holds a value, so it is reset; otherwise the assertions would not
  // notice use after a move.
  o.own_.reset();
  o.ex_ = nullptr;
  o.manual_ = nullptr;
}

WriteScope::~WriteScope() {
  // Covers only a transaction begun by hand: one in own_ rolls itself back, and a joined one is
  // left to its owner.
  if (manual_ && sqlite3_get_autocommit(manual_->raw()) == 0) {
    if (auto r = manual_->execute_batch("ROLLBACK"); !r)
      db_logger()->warn("rollback of a dropped write scope failed: {}", r.error().text());
  }
}

Executor& WriteScope::operator*() {
  KORVANTA_ASSERT(own_ || ex_, "write scope used after it was moved from");
  return own_ ? static_cast<Executor&>(*own_) : *ex_;
}

DbResult<void> WriteScope::commit() {
  KORVANTA_ASSERT(own_ || ex_, "write scope committed after it was moved from");
  if (own_) return own_->commit();
  if (manual_) {
    auto r = manual_->execute_batch("COMMIT");
    // Cleared only on success: after a failed COMMIT the transaction may still be open, and the
    // destructor rolls it back.
    if (r) manual_ = nullptr;
    return r;
  }
  // A joined transaction is not ended here; whether the writes stay is up to whoever began it.
  return {};
}

}  // namespace korvanta::db
