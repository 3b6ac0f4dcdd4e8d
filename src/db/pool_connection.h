#pragma once
// One open SQLite connection and its prepared-statement cache. Private to the pool: callers
// reach it through Conn and Transaction.

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/pool.h"

namespace korvanta::db {

// How a URL asks the pool to open its connections.
struct OpenSpec {
  std::string path;      // the file path, or ":memory:"
  std::string filename;  // what sqlite3_open_v2 receives (a file: URI when uri is set)
  bool uri = false;
  bool read_only = false;
  bool immutable = false;
  bool memory = false;
};

DbResult<OpenSpec> parse_database_url(std::string_view url);

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the connection and applies the settings every connection carries.
  static DbResult<std::unique_ptr<Connection>> open(const OpenSpec& spec,
                                                    const PoolOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  Clock::time_point opened_at() const { return opened_at_; }
  Clock::time_point last_used;

  // Runs every statement of sql in turn with the parameters bound by position; rows go to out
  // when given, else they are stepped over. Answers the rows changed by the last statement.
  DbResult<std::int64_t> run(std::string_view sql, std::span<const Param> params, Rows* out);
  DbResult<void> exec_batch(std::string_view sql);
  // One statement (a text holding several is refused), its rows handed to on_row as it steps.
  DbResult<void> each_row(std::string_view sql, std::span<const Param> params,
                          const RowHandler& on_row);

  // True when the connection is left as a fresh one would be: no open transaction, nothing
  // attached. A connection that is not is closed instead of going back to the pool.
  bool reusable();

  DbError last_error(int code) const;

 private:
  explicit Connection(sqlite3* db, const PoolOptions& options);
  struct Cached {
    std::string sql;
    std::vector<sqlite3_stmt*> stmts;
  };
  DbResult<std::vector<sqlite3_stmt*>*> prepare(std::string_view sql);
  // Keeps a prepared single statement in the cache, making room when it is full.
  void remember(std::string_view sql, sqlite3_stmt* stmt);
  static void finalize(Cached& c);

  sqlite3* db_;
  Clock::time_point opened_at_;
  std::chrono::milliseconds slow_statement_;
  static constexpr std::size_t kCacheSize = 100;
  std::list<Cached> lru_;  // most recently used first
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::list<Cached>::iterator, Hash, std::equal_to<>> cache_;
};

}  // namespace korvanta::db
