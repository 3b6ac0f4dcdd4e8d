#include "audit/audit_log.h"

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "audit/given_up.h"
#include "audit/kept_file.h"
#include "audit/repository.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::audit {

namespace {

auto log() { return core::logger("korvanta::audit"); }

// The chain of one database file gets a connection of its own and a lock of its own, so that
// appending never waits for the shared pool (whose connections the caller may be holding) and
// writers of this process queue here instead of contending for the write lock.
struct Chain {
  std::mutex lock;
  std::optional<db::Pool> own;  // nullopt: an in-memory database, only the caller's pool sees it
};

// A database URL that names exactly this file: every byte outside the unreserved set is escaped,
// so that '%', '?', ':' or a leading "//" in the path cannot make the URL name another file.
std::string url_of(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "sqlite:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::shared_ptr<Chain> chain_for(const db::Pool& pool) {
  // Never destroyed: queued audit work is still written by the exit handler, after the
  // destructors of ordinary statics have run.
  static auto* registry_lock = new std::mutex;
  static auto* chains = new std::map<std::string, std::shared_ptr<Chain>>;
  std::lock_guard guard(*registry_lock);
  auto& slot = (*chains)[pool.path()];
  if (!slot) {
    slot = std::make_shared<Chain>();
    if (pool.path() != ":memory:") {
      db::PoolOptions options;
      options.max_connections = 1;
      auto own = db::Pool::connect(url_of(pool.path()), options);
      if (own) {
        slot->own = std::move(*own);
      } else {
        log()->warn("Audit chain uses the shared pool; own connection failed: {}",
                    own.error().text());
      }
    }
  }
  return slot;
}

// The row hash of the last row, inside a write transaction the caller holds; empty when the
// log has no hashed row yet. `e` names the entry in the log line of a failure.
core::Result<std::string> last_row_hash(db::Executor& tx, const AuditEntry& e) {
  auto prev = storage::last_row_hash(tx);
  // A link we cannot read would start a second chain; better no entry than a broken chain.
  if (!prev) {
    log()->error("Audit entry {} {} not written: the previous row hash cannot be read: {}",
                 e.action, e.entity_type, prev.error().text());
    return std::unexpected(db::to_storage_error(prev.error()));
  }
  return std::move(*prev).value_or(std::string());
}

// Inserts the row linked to `prev` and leaves its own hash in `prev` for the next one.
core::Status insert_after(db::Executor& tx, const AuditEntry& e, const std::string& timestamp,
                          std::string& prev) {
  std::string hash =
      compute_row_hash(prev, e.company_id, e.user_id.value_or(""), e.action, e.entity_type,
                       e.entity_id, e.details.value_or(""), timestamp);
  auto inserted = storage::insert_row(tx, {e.company_id, e.user_id, e.action, e.entity_type,
                                           e.entity_id, e.details, timestamp, prev, hash});
  if (!inserted) return std::unexpected(db::to_storage_error(inserted.error()));
  prev = std::move(hash);
  return {};
}

// The row linked to the last one, inside a write transaction the caller holds.
core::Status insert_linked(db::Executor& tx, const AuditEntry& e, const std::string& timestamp) {
  KORVANTA_TRY(prev, last_row_hash(tx, e));
  return insert_after(tx, e, timestamp, prev);
}

// A row the database refuses (a constraint or a trigger: its company never existed), as against
// a failure of the database itself (busy, I/O).
const core::DomainError::Storage* refusal(const core::DomainError& error) {
  const auto* storage = error.get_if<core::DomainError::Storage>();
  return storage && (storage->code & 0xFF) == SQLITE_CONSTRAINT ? storage : nullptr;
}

// A row given up on a failure other than a busy database: logged, and counted as given up when
// the database refused it.
void not_written(const db::Pool& pool, const AuditEntry& e, const core::DomainError& error) {
  log()->error("Audit row of company {} not written: {} {} {}: {}", e.company_id, e.action,
               e.entity_type, e.entity_id, error.text());
  if (refusal(error)) count_rows_given_up(pool, 1);
}

core::Status append(const db::Pool& writer, const AuditEntry& e, const std::string& timestamp) {
  auto tx = writer.begin_immediate();
  if (!tx) return std::unexpected(db::to_storage_error(tx.error()));
  KORVANTA_CHECK(insert_linked(*tx, e, timestamp));
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_storage_error(c.error()));
  return {};
}

// One worker thread for deferred audit work. Never destroyed: the exit handler drains it.
class Deferred {
 public:
  Deferred() {
    std::thread([this] { run(); }).detach();
  }
  void push(std::function<void()> job) {
    {
      std::lock_guard g(m_);
      queue_.push_back(std::move(job));
    }
    cv_.notify_all();
  }
  void flush() {
    std::unique_lock g(m_);
    idle_.wait(g, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void run() {
    // Audit work is the stop's own: it still reaches the database once the requests can't.
    db::HandOutAtStop at_stop;
    std::unique_lock g(m_);
    for (;;) {
      cv_.wait(g, [this] { return !queue_.empty(); });
      auto job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      g.unlock();
      try {
        job();
      } catch (const std::exception& ex) {
        log()->error("Deferred audit work failed: {}", ex.what());
      }
      g.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
};

Deferred& deferred() {
  static Deferred* d = [] {
    auto* made = new Deferred();
    std::atexit([] { stop_deferred(); });
    return made;
  }();
  return *d;
}

}  // namespace

std::string compute_row_hash(std::string_view prev_hash, std::string_view company_id,
                             std::string_view user_id, std::string_view action,
                             std::string_view entity_type, std::string_view entity_id,
                             std::string_view details, std::string_view timestamp) {
  std::string text;
  const std::string_view parts[] = {prev_hash, company_id, user_id,   action,
                                    entity_type, entity_id, details, timestamp};
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (i) text += '\x1e';
    text += parts[i];
  }
  return core::sha256_hex(text);
}

namespace {

core::Status append_at(const db::Pool& pool, const AuditEntry& entry, const std::string& timestamp) {
  auto chain = chain_for(pool);
  std::lock_guard guard(chain->lock);
  return append(chain->own ? *chain->own : pool, entry, timestamp);
}

}  // namespace

core::Status append_entry(const db::Pool& pool, const AuditEntry& entry) {
  // The time of the call, taken before any waiting.
  return append_at(pool, entry, core::sql_datetime_utc(core::now()));
}

core::Result<std::vector<RefusedEntry>> append_entries(const db::Pool& pool,
                                                       std::span<const TimedEntry> entries) {
  if (entries.empty()) return std::vector<RefusedEntry>();
  return append_entries(pool, entries, nullptr);
}

core::Result<std::vector<RefusedEntry>> append_entries(
    const db::Pool& pool, std::span<const TimedEntry> entries,
    const std::function<core::Status(db::Executor&, const std::vector<RefusedEntry>&)>& also) {
  std::vector<RefusedEntry> refused;
  auto chain = chain_for(pool);
  std::lock_guard guard(chain->lock);
  const db::Pool& writer = chain->own ? *chain->own : pool;
  auto tx = writer.begin_immediate();
  if (!tx) return std::unexpected(db::to_storage_error(tx.error()));
  // The chain's lock keeps every other writer out: the last hash is read once for the group.
  std::string prev;
  if (!entries.empty()) {
    KORVANTA_TRY(last, last_row_hash(*tx, entries.front().entry));
    prev = std::move(last);
  }
  const auto step = [&tx](std::string_view sql) -> core::Status {
    if (auto done = tx->execute(sql); !done)
      return std::unexpected(db::to_storage_error(done.error()));
    return {};
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // One row's refusal must not take the group with it: the row is undone to its savepoint,
    // and the previous hash stays the last written row's.
    KORVANTA_CHECK(step("SAVEPOINT audit_row"));
    auto inserted = insert_after(*tx, entries[i].entry, entries[i].timestamp, prev);
    if (!inserted) {
      const auto* storage = refusal(inserted.error());
      // Anything but a refusal (busy, I/O) is the database's: the whole group fails.
      if (!storage) return std::unexpected(std::move(inserted.error()));
      KORVANTA_CHECK(step("ROLLBACK TO audit_row"));
      refused.push_back({i, storage->text});
    }
    KORVANTA_CHECK(step("RELEASE audit_row"));
  }
  if (also) KORVANTA_CHECK(also(*tx, refused));
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_storage_error(c.error()));
  return refused;
}

core::Status write_with_entry(const db::Pool& pool,
                              const std::function<core::Result<AuditEntry>(db::Executor&)>& work) {
  // The chain's lock is taken before the write lock and held until the commit: no other row
  // links in between, and no audit writer waits on the database while holding it.
  auto chain = chain_for(pool);
  std::lock_guard guard(chain->lock);
  auto tx = pool.begin_immediate();
  if (!tx) return std::unexpected(db::to_storage_error(tx.error()));
  KORVANTA_TRY(entry, work(*tx));
  KORVANTA_CHECK(insert_linked(*tx, entry, core::sql_datetime_utc(core::now())));
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_storage_error(c.error()));
  return {};
}

void write_entry_with_user(const db::Pool& pool, std::string_view company_id,
                           std::optional<std::string_view> user_id, std::string_view action,
                           std::string_view entity_type, std::string_view entity_id,
                           std::optional<std::string_view> details) {
  AuditEntry e{std::string(company_id),
               user_id ? std::optional<std::string>(std::string(*user_id)) : std::nullopt,
               std::string(action),
               std::string(entity_type),
               std::string(entity_id),
               details ? std::optional<std::string>(std::string(*details)) : std::nullopt};
  // The time of the call, kept however late the row is written.
  const std::string timestamp = core::sql_datetime_utc(core::now());
  auto written = append_at(pool, e, timestamp);
  if (written) return;
  if (!db::is_busy(written.error())) return not_written(pool, e, written.error());
  // Another writer holds the database past our wait (a long import): the row waits on the audit
  // worker, in the order written, until the lock frees; when an orderly stop's wait ends with the
  // lock still held it is kept for the next start, and given up (counted) only when it cannot be.
  defer([pool, row = TimedEntry{std::move(e), timestamp}] {
    const AuditEntry& e = row.entry;
    for (;;) {
      auto again = append_at(pool, e, row.timestamp);
      if (again) return;
      auto log = core::logger("korvanta::audit");
      if (!db::is_busy(again.error())) return not_written(pool, e, again.error());
      if (deferred_stopping()) {
        // A row past the file's bound is counted in it (logged there).
        if (auto kept = keep_for_next_start(pool, std::span(&row, 1))) {
          if (kept->kept > 0)
            log->warn("1 audit row kept for the next start: the database stayed busy through "
                      "the stop ({} {} {})",
                      e.action, e.entity_type, e.entity_id);
          return;
        }
        log->error("1 audit row given up: the database stayed busy through the stop ({} {} {})",
                   e.action, e.entity_type, e.entity_id);
        count_rows_given_up(pool, 1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
}

void write_entry(const db::Pool& pool, std::string_view company_id, std::string_view action,
                 std::string_view entity_type, std::string_view entity_id,
                 std::optional<std::string_view> details) {
  write_entry_with_user(pool, company_id, std::nullopt, action, entity_type, entity_id, details);
}

void defer(std::function<void()> job) { deferred().push(std::move(job)); }

void flush_deferred() { deferred().flush(); }

namespace {
std::atomic<bool> g_stopping{false};
}  // namespace

void stop_deferred() {
  g_stopping.store(true, std::memory_order_release);
  deferred().flush();
  g_stopping.store(false, std::memory_order_release);
}

bool deferred_stopping() { return g_stopping.load(std::memory_order_acquire); }

}  // namespace korvanta::audit
