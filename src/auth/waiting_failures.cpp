#include "auth/waiting_failures.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include "auth/session_store.h"
#include "core/log.h"
#include "db/fetch.h"

namespace korvanta::auth {

struct WaitingFailures::Database {
  explicit Database(db::Pool p) : pool(std::move(p)) {}
  db::Pool pool;
  // Per account (its user id), the times of its failures in the order they came.
  std::map<std::string, std::vector<core::Instant>, std::less<>> failures;
  // A write of the failures alone waits on the audit worker, for those that no row brings to
  // the queue's writer (the second factor's own routes write none, a row may be given up).
  bool writer_scheduled = false;
  // Per account, the checks of its password or code under way (CheckUnderWay), and the failures
  // those checks have counted since the first of them began.
  struct Checks {
    std::int64_t under_way = 0;
    std::int64_t failed = 0;
  };
  std::map<std::string, Checks, std::less<>> checks;
};

namespace {

using Database = WaitingFailures::Database;

std::shared_ptr<spdlog::logger> log() { return core::logger("korvanta_api::routes::auth"); }

// Between two writes of the failures alone that a busy database refused (each has waited its
// busy time-out first).
constexpr auto kBusyPause = std::chrono::milliseconds(250);
// Writes of the failures alone before a failure other than a busy database ends them; they go
// on waiting for the next write of the queue's rows.
constexpr int kWriteAttempts = 3;

struct Registry {
  std::mutex lock;
  std::map<std::string, Database, std::less<>> databases;  // by database file
};

Registry& registry() {
  // Never destroyed: the audit worker may still write from the exit handler.
  static auto* made = new Registry;
  return *made;
}

// Under the registry's lock.
Database* find(std::string_view path) {
  auto& databases = registry().databases;
  auto it = databases.find(path);
  return it == databases.end() ? nullptr : &it->second;
}

void write_alone(const db::Pool& pool);

// Under the registry's lock: the failure waits, and a write of the failures alone is put on the
// audit worker unless one is there already.
void wait_with(const db::Pool& pool, std::string_view user_id, core::Instant at) {
  Database& database = registry().databases.try_emplace(pool.path(), pool).first->second;
  auto it = database.failures.find(user_id);
  if (it == database.failures.end())
    it = database.failures.emplace(std::string(user_id), std::vector<core::Instant>()).first;
  it->second.push_back(at);
  if (database.writer_scheduled) return;
  database.writer_scheduled = true;
  audit::defer([pool] { write_alone(pool); });
}

// The queue writer's hold of one database's waiting failures, from inside its transaction, which
// holds the write lock by then, until after its commit.
class StoreWaiting {
 public:
  explicit StoreWaiting(std::string path) : path_(std::move(path)) {}

  core::Status store(db::Executor& tx) {
    lock_ = std::unique_lock(registry().lock);
    Database* database = find(path_);
    if (!database) return {};
    for (const auto& [user, times] : database->failures) {
      KORVANTA_CHECK(db::run(tx, "SAVEPOINT sign_in_count"));
      core::Status stored;
      for (core::Instant at : times)
        if (stored = store::count_failure(tx, user, at); !stored) break;
      if (!stored) {
        const auto* storage = stored.error().get_if<core::DomainError::Storage>();
        // Anything but a refusal (I/O) is the database's: the whole write fails.
        if (!storage || (storage->code & 0xFF) != SQLITE_CONSTRAINT) return stored;
        KORVANTA_CHECK(db::run(tx, "ROLLBACK TO sign_in_count"));
        log()->warn("{} failed sign-ins of user {} not counted: {}", times.size(), user,
                    stored.error().text());
      }
      KORVANTA_CHECK(db::run(tx, "RELEASE sign_in_count"));
      taken_.push_back(user);
    }
    return {};
  }

  // After the commit: what it stored, or what the database refused, is forgotten.
  void committed() {
    if (!lock_.owns_lock()) return;
    if (Database* database = find(path_))
      for (const std::string& user : taken_) database->failures.erase(user);
    lock_.unlock();
  }

 private:
  std::string path_;
  std::unique_lock<std::mutex> lock_;
  std::vector<std::string> taken_;
};

// The failures alone, on the audit worker: written once the busy database takes them, as the
// queue's rows are; an orderly stop whose wait is over leaves them to the stop's ERROR lines.
void write_alone(const db::Pool& pool) {
  bool waiting_logged = false;
  int failed = 0;
  for (;;) {
    {
      std::lock_guard guard(registry().lock);
      Database* database = find(pool.path());
      if (database && database->failures.empty()) database->writer_scheduled = false;
      if (!database || database->failures.empty()) return;
    }
    auto written = append_with_waiting_failures(pool, {});
    if (written) continue;  // failures that came meanwhile go with the next write
    const bool busy = db::is_busy(written.error());
    if (busy ? audit::deferred_stopping() : ++failed >= kWriteAttempts) {
      if (!busy)
        log()->warn("Failed sign-in counts not written, left waiting: {}", written.error().text());
      std::lock_guard guard(registry().lock);
      if (Database* database = find(pool.path())) database->writer_scheduled = false;
      return;
    }
    if (busy && !waiting_logged)
      log()->warn("Failed sign-in counts wait for the database: {}", written.error().text());
    waiting_logged = waiting_logged || busy;
    std::this_thread::sleep_for(kBusyPause);
  }
}

}  // namespace

core::Status count_failure_now_or_later(const db::Pool& pool, std::string_view user_id,
                                        core::Instant at) {
  {
    std::lock_guard guard(registry().lock);
    if (const Database* database = find(pool.path());
        database && database->failures.contains(user_id)) {
      wait_with(pool, user_id, at);
      return {};
    }
  }
  auto now = store::try_count_failure_now(pool, user_id, at);
  if (now || !db::is_busy(now.error())) return now;
  std::lock_guard guard(registry().lock);
  wait_with(pool, user_id, at);
  return {};
}

void forget_waiting_failures(const db::Pool& pool, std::string_view user_id) {
  std::lock_guard guard(registry().lock);
  Database* database = find(pool.path());
  if (!database) return;
  if (auto it = database->failures.find(user_id); it != database->failures.end())
    database->failures.erase(it);
}

WaitingFailures::WaitingFailures(const db::Pool& pool)
    : lock_(registry().lock), pool_(pool) {}

WaitingFailures::~WaitingFailures() = default;

void WaitingFailures::add_to(std::string_view user_id, LockState& stored) const {
  const Database* database = find(pool_.path());
  if (!database) return;
  auto it = database->failures.find(user_id);
  if (it == database->failures.end()) return;
  for (core::Instant at : it->second) stored.add_failure(at);
}

CheckUnderWay WaitingFailures::begin_check(std::string_view user_id,
                                           const LockState& counted) const {
  // Under the lock the read holds: a check that ended before it has its failure in what was read
  // (stored, or waiting), one that has not is still counted here.
  const std::string now = now_text();
  if (counted.locked(now)) return {};
  const std::int64_t failures = counted.expired(now) ? 0 : counted.failed_attempts;
  auto& checks = registry().databases.try_emplace(pool_.path(), pool_).first->second.checks;
  auto it = checks.try_emplace(std::string(user_id)).first;
  if (failures + it->second.under_way >= kMaxFailures) {
    if (it->second.under_way == 0) checks.erase(it);
    return {};
  }
  ++it->second.under_way;
  return CheckUnderWay(pool_.path(), std::string(user_id), it->second.failed);
}

std::int64_t CheckUnderWay::count_failure() const {
  std::lock_guard guard(registry().lock);
  Database* database = find(path_);
  if (!database) return 0;
  auto it = database->checks.find(user_);
  if (it == database->checks.end()) return 0;
  return it->second.failed++ - failed_before_;
}

CheckUnderWay::CheckUnderWay(CheckUnderWay&& other) noexcept
    : path_(std::move(other.path_)),
      user_(std::exchange(other.user_, {})),
      failed_before_(other.failed_before_) {}

CheckUnderWay& CheckUnderWay::operator=(CheckUnderWay&& other) noexcept {
  if (this != &other) {
    end();
    path_ = std::move(other.path_);
    user_ = std::exchange(other.user_, {});
    failed_before_ = other.failed_before_;
  }
  return *this;
}

CheckUnderWay::~CheckUnderWay() { end(); }

void CheckUnderWay::end() {
  if (user_.empty()) return;
  std::lock_guard guard(registry().lock);
  if (Database* database = find(path_))
    if (auto it = database->checks.find(user_);
        it != database->checks.end() && --it->second.under_way <= 0)
      database->checks.erase(it);
  user_.clear();
}

core::Result<std::vector<audit::RefusedEntry>> append_with_waiting_failures(
    const db::Pool& pool, std::span<const audit::TimedEntry> entries) {
  StoreWaiting waiting(pool.path());
  auto written = audit::append_entries(
      pool, entries,
      [&waiting](db::Executor& tx, const std::vector<audit::RefusedEntry>&) {
        return waiting.store(tx);
      });
  if (written) waiting.committed();
  return written;
}

void log_failures_still_waiting() {
  std::lock_guard guard(registry().lock);
  for (const auto& [path, database] : registry().databases)
    for (const auto& [user, times] : database.failures)
      log()->error("{} failed sign-ins of user {} not counted: the database stayed busy through "
                   "the stop",
                   times.size(), user);
}

}  // namespace korvanta::auth
