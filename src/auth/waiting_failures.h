#pragma once
// Failed sign-ins whose count the database could not take at once, because another writer holds
// its write lock (a long import): they wait in memory, per account, and the audit queue's writer
// stores them as soon as it holds the write lock itself, in the transaction of the rows it
// writes. A wrong password or code is thus answered at once and holds no connection while the
// database is busy, and still no guess goes uncounted: every reader of an account's lock adds
// the failures that are still waiting.
//
// One lock guards the waiting failures. The writer takes it only once it holds the database's
// write lock, and keeps it through its commit until it has forgotten what it stored; a reader
// holds it only for its one read of the stored lock. So each failure is seen exactly once,
// stored or waiting, and no sign-in waits behind the writer's wait for the database.
//
// The waiting failures are few (an account locks at its fifth) and lie outside the bound of the
// audit rows that wait: past that bound only rows are ever given up, never a count.

#include <expected>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "audit/audit_log.h"
#include "auth/sessions.h"
#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::auth {

// Stores one failed sign-in of the user at `at` (store::count_failure): at once when the
// database takes it without waiting, else it waits for the writer. While failures of the account
// are still waiting it joins them without trying, so that they are stored in the order they came.
// A refusal other than a busy database (a trigger) is the error, and nothing waits.
core::Status count_failure_now_or_later(const db::Pool& pool, std::string_view user_id,
                                        core::Instant at);

// A complete sign-in drops the account's waiting failures (their audit rows are written all the
// same) before its cleared count is stored, so that none of them is stored after the clearing.
void forget_waiting_failures(const db::Pool& pool, std::string_view user_id);

// A check of an account's password or code under way (WaitingFailures::begin_check): until it
// ends it counts as a failure that may still come, so that no more checks run at once than the
// failures the account may have before it locks, however many callers ask at the same moment.
// It ends when this goes, which is after the check's failure, if any, was counted.
class CheckUnderWay {
 public:
  CheckUnderWay() = default;  // none: the check may not run
  CheckUnderWay(CheckUnderWay&& other) noexcept;
  CheckUnderWay& operator=(CheckUnderWay&& other) noexcept;
  ~CheckUnderWay();
  explicit operator bool() const { return !user_.empty(); }
  // The check's answer was wrong and its failure is being counted: the number of failures that
  // checks of the account running beside it counted after its read, so that its own is numbered
  // after them.
  std::int64_t count_failure() const;

 private:
  friend class WaitingFailures;
  CheckUnderWay(std::string path, std::string user, std::int64_t failed_before)
      : path_(std::move(path)), user_(std::move(user)), failed_before_(failed_before) {}
  void end();
  std::string path_, user_;
  std::int64_t failed_before_ = 0;
};

// The waiting failures of the pool's database, their lock held while this lives: for the one
// read of an account's stored lock (see read_with_waiting).
class WaitingFailures {
 public:
  explicit WaitingFailures(const db::Pool& pool);
  ~WaitingFailures();
  WaitingFailures(const WaitingFailures&) = delete;
  WaitingFailures& operator=(const WaitingFailures&) = delete;
  // The account's waiting failures counted into the lock as read, in the order they came.
  void add_to(std::string_view user_id, LockState& stored) const;
  // A check of the account's password or code, `counted` being its lock with the waiting
  // failures added: none while the account is locked, or would be once every check under way
  // had failed. The last step of the read: a check that ends within it would wait for this lock.
  CheckUnderWay begin_check(std::string_view user_id, const LockState& counted) const;

  struct Database;

 private:
  std::unique_lock<std::mutex> lock_;
  const db::Pool& pool_;
};

// Runs `read(executor, waiting)`, the one read of an account's stored lock, on a connection of
// its own that is borrowed first, with the waiting failures' lock held for that read alone: the
// lock is never held while waiting for a connection. `read` adds the account's waiting failures
// (waiting.add_to) to the lock it read.
template <class Read>
auto read_with_waiting(const db::Pool& pool, Read&& read)
    -> std::invoke_result_t<Read&, db::Executor&, const WaitingFailures&> {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(db::to_storage_error(std::move(conn.error())));
  const WaitingFailures waiting(pool);
  return read(static_cast<db::Executor&>(*conn), waiting);
}

// The audit queue's write of a group of rows (audit::append_entries) with the failures waiting
// for the same database, in one transaction: each account's under a savepoint of its own, so
// that one the database refuses (logged, and forgotten) fails nothing else; once committed they
// are forgotten. Any other failure writes nothing, and the failures go on waiting.
core::Result<std::vector<audit::RefusedEntry>> append_with_waiting_failures(
    const db::Pool& pool, std::span<const audit::TimedEntry> entries);

// At the end of an orderly stop: every account's failures still waiting (the database stayed
// busy through the stop) are logged at ERROR with their number, as they are lost with the
// process.
void log_failures_still_waiting();

}  // namespace korvanta::auth
