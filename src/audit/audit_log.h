#pragma once
// The audit log: one append-only table for all companies whose rows form a SHA-256 hash chain
// in id order. This writer is the only code that inserts into it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// What a caller supplies; the writer adds the timestamp and the two hashes.
struct AuditEntry {
  std::string company_id;
  std::optional<std::string> user_id;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> details;
};

// SHA-256 over the eight texts joined by the record separator 0x1E, as 64 lower-case hex digits.
// Absent user, details or previous hash are passed as empty texts.
std::string compute_row_hash(std::string_view prev_hash, std::string_view company_id,
                             std::string_view user_id, std::string_view action,
                             std::string_view entity_type, std::string_view entity_id,
                             std::string_view details, std::string_view timestamp);

// An entry with the time it was answered, as the log stores it ("YYYY-MM-DD HH:MM:SS", UTC): a row
// written late (behind another writer's lock, or at the next start) keeps that time.
struct TimedEntry {
  AuditEntry entry;
  std::string timestamp;
};

// Appends one row (user_id NULL). Never fails the caller: a row the database cannot take while
// another writer holds it waits on the audit worker and is written when the lock frees, with the
// time of the call; when an orderly stop's wait ends first it is kept for the next start (see
// kept_file.h). Any other failure is logged, and a row the database refuses (its company never
// existed) is counted as given up.
void write_entry(const db::Pool& pool, std::string_view company_id, std::string_view action,
                 std::string_view entity_type, std::string_view entity_id,
                 std::optional<std::string_view> details);
void write_entry_with_user(const db::Pool& pool, std::string_view company_id,
                           std::optional<std::string_view> user_id, std::string_view action,
                           std::string_view entity_type, std::string_view entity_id,
                           std::optional<std::string_view> details);

// The same append with its outcome, for callers and tests that must know.
core::Status append_entry(const db::Pool& pool, const AuditEntry& entry);

// An entry of a group that the database refused (a constraint or a trigger: its company never
// existed), by its place in the group, with the database's reason.
struct RefusedEntry {
  std::size_t index = 0;
  std::string reason;
};

// Appends the entries in their order, each with its own time, in one write transaction, so that
// a group of rows costs one commit. Each row stands behind its own savepoint: a row the database refuses is left out
// alone and answered, and the chain links only the rows written. Any other failure (a busy
// database, an I/O error) writes none of them and is the error.
core::Result<std::vector<RefusedEntry>> append_entries(const db::Pool& pool,
                                                       std::span<const TimedEntry> entries);
// The same with what must stand or fall with the rows: `also` runs in their transaction after
// them, told the refused ones, even when there are no rows; its error writes none of them.
core::Result<std::vector<RefusedEntry>> append_entries(
    const db::Pool& pool, std::span<const TimedEntry> entries,
    const std::function<core::Status(db::Executor&, const std::vector<RefusedEntry>&)>& also);

// Runs `work` in one write transaction, appends the entry it answers in the same transaction and
// commits: the changes and their audit row stand or fall together. An error of `work` rolls
// everything back.
core::Status write_with_entry(const db::Pool& pool,
                              const std::function<core::Result<AuditEntry>(db::Executor&)>& work);

// Audit work that must not delay a response runs on one background worker, in arrival order.
// flush_deferred blocks until everything queued so far is written. It also runs when the process
// exits through exit(); a path that ends or restarts the process otherwise (a signal handler,
// exec, _Exit) must call it first, or queued rows are lost.
void defer(std::function<void()> job);
void flush_deferred();
// The same at the end of the process (an orderly stop, exit()): while it runs, a writer that
// finds the database still busy keeps what it holds for the next start (kept_file.h) instead of
// waiting on, so that the stop's wait ends.
void stop_deferred();
bool deferred_stopping();

}  // namespace korvanta::audit
