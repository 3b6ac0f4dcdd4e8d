#include "auth/request_audit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audit/audit_log.h"
#include "audit/given_up.h"
#include "audit/kept_rows.h"
#include "auth/session_store.h"
#include "auth/waiting_failures.h"
#include "core/date.h"
#include "core/log.h"
#include "core/text.h"
#include "http/request.h"
#include "http/response.h"
#include "permissions/caller.h"
#include "permissions/session.h"
#include "routes/auth_middleware.h"

#include <spdlog/spdlog.h>

namespace korvanta::auth {

namespace {

// Query values that may carry a secret are kept out of the audit log.
bool secret_name(std::string_view name) {
  const std::string lower = core::ascii_lower(name);
  for (std::string_view word : {"token", "code", "key", "password", "secret"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string redact_query(std::string_view query) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && secret_name(piece.substr(0, eq))) {
      out += piece.substr(0, eq + 1);
      out += "***";
    } else {
      out += piece;
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    start = amp + 1;
  }
  return out;
}

// The first n characters (UTF-8 sequences kept whole).
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return s.substr(0, i);
}

std::vector<std::string_view> segments(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                      : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

RequestAuditRow derive_request_audit(std::string_view method, std::string_view path,
                                     std::string_view query) {
  RequestAuditRow row;
  auto companies = routes::collect_query_company_ids(query);
  row.company_id = companies.empty() ? std::string("default") : companies.front();
  row.action = std::string(method);
  auto seg = segments(path);
  row.entity_type = seg.size() > 2 ? std::string(seg[2]) : std::string();
  row.entity_id = seg.size() > 3 ? std::string(seg[3]) : std::string("-");
  row.details = std::string(method) + " " + std::string(path) + "?" +
                std::string(first_chars(redact_query(query), 120));
  return row;
}

namespace {

// The user a request-audit row names: "api-or-anon" without a session id, "unknown" when the
// session is not found.
std::string user_of_session(db::Pool& pool, const std::string& session_id) {
  if (session_id.empty()) return "api-or-anon";
  auto found = auth::store::session_user_id(pool, session_id);
  if (found && *found) return std::move(**found);
  return "unknown";
}

// One answered change waiting for its audit row.
struct QueuedRow {
  db::Pool pool;
  std::string session_id;
  std::optional<std::string> known_user;
  RequestAuditRow row;
  core::Instant answered;
  // The row names its user in known_user, or none: no session is looked up for it.
  bool user_given = false;
};

// What a waiting row holds: its fixed part and the bytes of its texts.
std::size_t row_bytes(const QueuedRow& q) {
  return sizeof(QueuedRow) + q.session_id.size() + (q.known_user ? q.known_user->size() : 0) +
         q.row.company_id.size() + q.row.action.size() + q.row.entity_type.size() +
         q.row.entity_id.size() + q.row.details.size();
}

// The row as the log stores it: its user resolved, the time it was answered.
audit::TimedEntry timed_entry(QueuedRow& q) {
  std::optional<std::string> user = std::move(q.known_user);
  if (!user && !q.user_given) user = user_of_session(q.pool, q.session_id);
  return {audit::AuditEntry{std::move(q.row.company_id), std::move(user), std::move(q.row.action),
                            std::move(q.row.entity_type), std::move(q.row.entity_id),
                            std::move(q.row.details)},
          core::sql_datetime_utc(q.answered)};
}

// The rows of answered changes, written in groups: the first row queued schedules one job on the
// audit worker, which waits a few milliseconds for more and then writes what was queued in one
// transaction per database (at most kGroupLimit rows each), in queue order, until the queue is
// empty. An API booking thus costs its own commit and a share of one audit commit instead of two
// commits. Each row carries the time it was answered. A clean stop flushes the audit worker, which
// writes every queued row; a crash loses only rows not yet written, never the change they
// describe, which committed before its answer.
//
// A group the database cannot take because another writer holds the lock (a long import) waits
// in memory and is written when the lock frees, however long that takes, the rows answered
// meanwhile queued behind it. When an orderly stop's wait ends with the lock still held, every row
// still held is kept for the next start (audit/kept_rows.h). Rows are given up (logged with their
// count, and counted for the chain's check) only past kBacklogBytes of waiting rows, when they
// cannot even be kept at a stop, when the database refuses one (its company never existed), or
// after kGroupAttempts failures of another kind (an I/O error).
class RowQueue {
 public:
  static constexpr auto kWindow = std::chrono::milliseconds(10);
  static constexpr std::size_t kGroupLimit = 256;
  // Rows waiting besides the group being written, counted by row_bytes: 32 MiB, some 80 000 rows
  // of a booking through the API, which hold some 30 MiB of heap (bench/audit_bench.cpp).
  static constexpr std::size_t kBacklogBytes = std::size_t{32} << 20;
  // Writes of one group before its rows are given up on a failure other than a busy database.
  static constexpr int kGroupAttempts = 3;
  // Between two writes of a group the busy database refused (each has waited its busy time-out).
  static constexpr auto kBusyPause = std::chrono::milliseconds(250);

  void push(QueuedRow row) {
    bool schedule = false;
    const std::size_t size = row_bytes(row);
    {
      std::lock_guard g(m_);
      if (bytes_ + size > kBacklogBytes) {
        // Counted here, logged and kept by the worker: a request never waits on the database
        // for its audit row.
        auto& [pool, n] = over_limit_.try_emplace(row.pool.path(), row.pool, 0).first->second;
        ++n;
      } else {
        bytes_ += size;
        rows_.push_back(std::move(row));
      }
      if (!scheduled_) {
        scheduled_ = true;
        schedule = true;
        first_ = std::chrono::steady_clock::now();
      }
      if (rows_.size() >= kGroupLimit) full_.notify_one();
    }
    if (schedule) audit::defer([this] { write_queued(); });
  }

 private:
  enum class Outcome { Written, GivenUp, Stopped };

  // Under m_: takes up to n rows from the front of the queue.
  std::vector<QueuedRow> take(std::size_t n) {
    n = std::min(n, rows_.size());
    std::vector<QueuedRow> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      bytes_ -= row_bytes(rows_.front());
      out.push_back(std::move(rows_.front()));
      rows_.pop_front();
    }
    return out;
  }

  void write_queued() {
    std::unique_lock g(m_);
    full_.wait_until(g, first_ + kWindow, [this] { return rows_.size() >= kGroupLimit; });
    while (!rows_.empty() || !over_limit_.empty()) {
      report_over_limit(g);
      if (rows_.empty()) break;
      std::vector<QueuedRow> group = take(kGroupLimit);
      g.unlock();
      const Outcome outcome = write_group(group);
      g.lock();
      if (outcome == Outcome::Stopped) {
        // The stop's wait is over: what still waits cannot be written either.
        std::vector<QueuedRow> rest = take(rows_.size());
        g.unlock();
        keep_rows(rest);
        g.lock();
      }
    }
    scheduled_ = false;
  }

  // Under m_, which it lets go while it logs and counts.
  void report_over_limit(std::unique_lock<std::mutex>& g) {
    if (over_limit_.empty()) return;
    auto over = std::move(over_limit_);
    over_limit_.clear();
    g.unlock();
    for (auto& [path, pool_and_count] : over) {
      auto& [pool, n] = pool_and_count;
      core::logger("korvanta::audit")
          ->error("{} request audit rows given up: more than {} MiB of rows were waiting for the "
                  "database",
                  n, kBacklogBytes >> 20);
      audit::count_rows_given_up(pool, static_cast<std::int64_t>(n));
    }
    g.lock();
  }

  // At a stop whose wait is over: the rows go to the file beside their database, and are given up
  // (logged and counted) only when they cannot. Those past the file's bound are counted in it.
  static void keep_or_give_up(const db::Pool& pool, std::span<const audit::TimedEntry> entries,
                              std::string_view why) {
    const auto log = core::logger("korvanta::audit");
    if (auto kept = audit::keep_for_next_start(pool, entries)) {
      if (kept->kept > 0)
        log->warn("{} request audit rows kept for the next start: the database stayed busy "
                  "through the stop{}",
                  kept->kept, why);
      return;
    }
    log->error("{} request audit rows given up: the database stayed busy through the stop and "
               "they could not be kept{}",
               entries.size(), why);
    audit::count_rows_given_up(pool, static_cast<std::int64_t>(entries.size()));
  }

  // Keeps rows taken from the queue, each database's in a run of their own, in queue order.
  static void keep_rows(std::vector<QueuedRow>& rows) {
    std::vector<audit::TimedEntry> entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      entries.push_back(timed_entry(rows[i]));
      if (i + 1 == rows.size() || rows[i + 1].pool.path() != rows[i].pool.path()) {
        keep_or_give_up(rows[i].pool, entries, "");
        entries.clear();
      }
    }
  }

  // Writes one database's rows of a group, waiting out a busy database.
  static Outcome write_entries(const db::Pool& pool,
                               const std::vector<audit::TimedEntry>& entries) {
    const auto log = core::logger("korvanta::audit");
    // A row the database refuses (its company never existed; a removed company's rows are
    // taken) is left out alone and given up; a busy or failing database refuses the group as a
    // whole, which is then written again whole. The failed sign-ins waiting for the database are
    // counted in the same commit.
    auto written = append_with_waiting_failures(pool, entries);
    bool waiting_logged = false;
    for (int failures = 1; !written; written = append_with_waiting_failures(pool, entries)) {
      if (db::is_busy(written.error())) {
        if (audit::deferred_stopping()) {
          keep_or_give_up(pool, entries, ": " + written.error().text());
          return Outcome::Stopped;
        }
        if (!waiting_logged)
          log->warn("{} request audit rows wait for the database: {}", entries.size(),
                    written.error().text());
        waiting_logged = true;
        std::this_thread::sleep_for(kBusyPause);
        continue;
      }
      if (failures++ >= kGroupAttempts) {
        log->warn("{} request audit rows not written: {}", entries.size(), written.error().text());
        audit::count_rows_given_up(pool, static_cast<std::int64_t>(entries.size()));
        return Outcome::GivenUp;
      }
      log->warn("{} request audit rows not written, writing them again: {}", entries.size(),
                written.error().text());
    }
    if (waiting_logged) log->info("{} request audit rows written after the wait", entries.size());
    for (const audit::RefusedEntry& r : *written) {
      const audit::AuditEntry& e = entries[r.index].entry;
      log->warn("Request audit row of company {} refused and given up: {} {} {}: {}",
                e.company_id, e.action, e.entity_type, e.entity_id, r.reason);
    }
    audit::count_rows_given_up(pool, static_cast<std::int64_t>(written->size()));
    // A count that could not be stored while the database was busy is stored now.
    audit::keep_rows_given_up(pool);
    return Outcome::Written;
  }

  static Outcome write_group(std::vector<QueuedRow>& group) {
    std::vector<audit::TimedEntry> entries;
    entries.reserve(group.size());
    Outcome outcome = Outcome::Written;
    auto flush = [&](const db::Pool& pool) {
      if (entries.empty()) return;
      if (outcome == Outcome::Stopped)
        keep_or_give_up(pool, entries, "");
      else if (Outcome o = write_entries(pool, entries); o != Outcome::Written)
        outcome = o;
      entries.clear();
    };
    for (std::size_t i = 0; i < group.size(); ++i) {
      // Rows of another database (tests run several in one process) go in their own transaction.
      if (i > 0 && group[i - 1].pool.path() != group[i].pool.path()) flush(group[i - 1].pool);
      entries.push_back(timed_entry(group[i]));
    }
    if (!group.empty()) flush(group.back().pool);
    return outcome;
  }

  std::mutex m_;
  std::condition_variable full_;
  std::deque<QueuedRow> rows_;
  std::size_t bytes_ = 0;  // row_bytes of rows_
  // Rows not queued past kBacklogBytes, by database, until the worker reports them.
  std::map<std::string, std::pair<db::Pool, std::size_t>> over_limit_;
  bool scheduled_ = false;
  std::chrono::steady_clock::time_point first_;
};

RowQueue& row_queue() {
  // Never destroyed: the audit worker may still write queued rows from the exit handler.
  static auto* queue = new RowQueue;
  return *queue;
}

}  // namespace

http::Layer audit_middleware(state::AppState state) {
  return [pool = state.pool](http::Request& req, const http::Next& next) -> http::Response {
    http::Response res = next(req);
    const std::string_view method = req.method();
    const std::string_view path = req.path();
    const bool change = method == "POST" || method == "PUT" || method == "DELETE";
    if (!change || res.status() < 200 || res.status() > 299 || !path.starts_with("/api/v1/") ||
        path.starts_with("/api/v1/auth") || path.starts_with("/api/v1/audit"))
      return res;
    QueuedRow queued{pool, std::string(permissions::header_text(req, "x-session-id").value_or("")),
                     std::nullopt, derive_request_audit(method, path, req.query()), core::now()};
    // The session the authentication middleware verified names its user without another read.
    if (auto kept = permissions::kept_caller(req); kept && !kept->is_api_key() &&
                                                   !queued.session_id.empty() &&
                                                   kept->session_id == queued.session_id)
      queued.known_user = kept->user_id;
    // The company the route worked on (a booking may name it in its body only).
    if (req.company()) queued.row.company_id = *req.company();
    row_queue().push(std::move(queued));
    return res;
  };
}

void queue_audit_row(const db::Pool& pool, audit::AuditEntry entry) {
  QueuedRow queued{pool,
                   std::string(),
                   std::move(entry.user_id),
                   RequestAuditRow{std::move(entry.company_id), std::move(entry.action),
                                   std::move(entry.entity_type), std::move(entry.entity_id),
                                   std::move(entry.details).value_or("")},
                   core::now(),
                   true};
  row_queue().push(std::move(queued));
}

}  // namespace korvanta::auth
