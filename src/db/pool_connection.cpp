#include "db/pool_connection.h"

#include <atomic>
#include <filesystem>

#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/encoding.h"
#include "core/text.h"
#include "db/pool_log.h"

namespace korvanta::db {
namespace {

// The path as a file: URI, every byte outside the unreserved set escaped so that no character
// of the path can act as URI syntax.
std::string file_uri(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  std::string p = ec ? path : abs.string();
  std::string out = "file://";
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

DbError config_error(std::string message) {
  return DbError{DbError::Kind::Configuration, 0, std::move(message)};
}

std::string_view strip_url_prefixes(std::string_view url) {
  while (url.starts_with("sqlite://")) url.remove_prefix(9);
  while (url.starts_with("sqlite:")) url.remove_prefix(7);
  return url;
}

std::atomic<std::uint64_t> memory_counter{0};

// Each connection's page cache (KiB) and memory map (bytes).
constexpr std::int64_t kPageCacheKib = 32 << 10;
constexpr std::int64_t kMmapBytes = 256LL << 20;

}  // namespace

DbResult<std::string> database_path_from_url(std::string_view url) {
  auto rest = strip_url_prefixes(url);
  auto name = rest.substr(0, rest.find('?'));
  if (name == ":memory:") return std::string(":memory:");
  auto path = core::percent_decode(name, false);
  if (!core::is_valid_utf8(path)) return std::unexpected(config_error("database path is not valid UTF-8"));
  if (path.empty()) return std::unexpected(config_error("database URL names no file"));
  if (path.find('\0') != std::string::npos)
    return std::unexpected(config_error("database path contains a NUL character"));
  return path;
}

DbResult<OpenSpec> parse_database_url(std::string_view url) {
  OpenSpec spec;
  auto path = database_path_from_url(url);
  if (!path) return std::unexpected(path.error());
  spec.path = *path;
  spec.memory = spec.path == ":memory:";

  auto rest = strip_url_prefixes(url);
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      auto pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      auto key = core::percent_decode(pair.substr(0, eq), true);
      auto value =
          eq == std::string_view::npos ? std::string() : core::percent_decode(pair.substr(eq + 1), true);
      if (key == "mode") {
        if (value == "ro" || value == "read_only") {
          spec.read_only = true;
        } else if (value == "rw" || value == "read_write" || value == "rwc" ||
                   value == "read_write_create") {
          spec.read_only = false;  // the file is created when missing in any case
        } else if (value == "memory") {
          spec.memory = true;
        } else {
          return std::unexpected(config_error(fmt::format("unknown value {:?} for `mode`", value)));
        }
      } else if (key == "immutable") {
        if (value == "1" || value == "true") {
          spec.immutable = true;
        } else if (value == "0" || value == "false") {
          spec.immutable = false;
        } else {
          return std::unexpected(
              config_error(fmt::format("unknown value {:?} for `immutable`", value)));
        }
      } else if (key == "cache") {
        if (value != "shared" && value != "private")
          return std::unexpected(config_error(fmt::format("unknown value {:?} for `cache`", value)));
      } else {
        return std::unexpected(config_error(fmt::format("unknown query parameter `{}`", key)));
      }
    }
  }

  if (spec.memory) {
    // Every connection of one pool must see the same in-memory database, and no other pool.
    spec.filename = fmt::format("file:korvanta-memory-{}-{}?mode=memory&cache=shared",
                                static_cast<long>(::getpid()), memory_counter.fetch_add(1));
    spec.uri = true;
    spec.path = ":memory:";
  } else {
    // Always a URI of our own making: SQLite as packaged reads any name that begins with
    // "file:" as a URI, so a plain path of that form would open some other file than the one
    // database_path_from_url names.
    spec.filename = file_uri(spec.path);
    if (spec.immutable) spec.filename += "?immutable=1";
    if (spec.read_only) spec.filename += spec.immutable ? "&mode=ro" : "?mode=ro";
    spec.uri = true;
  }
  return spec;
}

Connection::Connection(sqlite3* db, const PoolOptions& options)
    : last_used(Clock::now()), db_(db), opened_at_(Clock::now()),
      slow_statement_(options.slow_statement) {}

Connection::~Connection() {
  for (auto& c : lru_) finalize(c);
  sqlite3_close_v2(db_);
}

void Connection::finalize(Cached& c) {
  for (auto* s : c.stmts) sqlite3_finalize(s);
  c.stmts.clear();
}

DbError Connection::last_error(int code) const {
  int ext = db_ ? sqlite3_extended_errcode(db_) : code;
  if (ext == 0 || (ext & 0xFF) != (code & 0xFF)) ext = code;
  return DbError{DbError::Kind::Database, ext, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)};
}

DbResult<std::unique_ptr<Connection>> Connection::open(const OpenSpec& spec,
                                                       const PoolOptions& options) {
  int flags = SQLITE_OPEN_NOMUTEX;
  flags |= spec.read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (spec.uri) flags |= SQLITE_OPEN_URI;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(spec.filename.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError e{DbError::Kind::Database, rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    if (raw) sqlite3_close_v2(raw);
    return std::unexpected(std::move(e));
  }
  std::unique_ptr<Connection> c(new Connection(raw, options));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));

  // SQLite as packaged leaves foreign keys off; the schema's cascades rely on them.
  if (auto r = c->exec_batch("PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
  if (!spec.read_only && !spec.immutable && !spec.memory) {
    Rows rows;
    if (auto r = c->run("PRAGMA journal_mode = WAL", {}, &rows); !r)
      return std::unexpected(r.error());
  } else {
    // Even a read-only open must find a database: reading the schema shows that it is one.
    if (auto r = c->exec_batch("SELECT count(*) FROM sqlite_master"); !r)
      return std::unexpected(r.error());
  }
  if (auto r = c->exec_batch("PRAGMA synchronous = FULL"); !r) return std::unexpected(r.error());
  // The page cache holds the indexes of the busy tables of a company with a million lines, so
  // that a list or a total does not read them again; the memory map lets reads after another
  // connection's commit take the file's pages without a pread each.
  std::string sizes = fmt::format("PRAGMA cache_size = -{}", kPageCacheKib);
  if (!spec.memory) sizes += fmt::format("; PRAGMA mmap_size = {}", kMmapBytes);
  if (auto r = c->exec_batch(sizes); !r) return std::unexpected(r.error());
  return c;
}

bool Connection::reusable() {
  return sqlite3_get_autocommit(db_) != 0 && sqlite3_db_name(db_, 2) == nullptr;
}

namespace {

// The statement as one line of the log: every run of white space that holds a line break
// becomes a single blank.
std::string one_line(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = i;
    bool line_break = false;
    while (end < sql.size() &&
           (sql[end] == ' ' || sql[end] == '\t' || sql[end] == '\n' || sql[end] == '\r')) {
      line_break = line_break || sql[end] == '\n' || sql[end] == '\r';
      ++end;
    }
    if (line_break)
      out.push_back(' ');
    else
      out.append(sql.substr(i, end - i));
    i = end;
  }
  return out;
}

// Every statement at debug level, one that ran for the slow threshold or longer at warn level
// instead: the SQL text only, never its bound values, on one line.
void log_statement(std::string_view sql, Connection::Clock::time_point start,
                   std::chrono::milliseconds slow) {
  // Looked up once: reconfiguring logging swaps the sinks of existing loggers, never the loggers.
  static const auto log = query_logger();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Connection::Clock::now() - start);
  if (elapsed >= slow) {
    log->warn("slow statement: execution time exceeded alert threshold ({} ms): {}",
              elapsed.count(), one_line(sql));
  } else if (log->should_log(spdlog::level::debug)) {
    log->debug("{} ({} ms)", one_line(sql), elapsed.count());
  }
}

}  // namespace

DbResult<void> Connection::exec_batch(std::string_view sql) {
  std::string text(sql);
  auto start = Clock::now();
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  log_statement(sql, start, slow_statement_);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

namespace {

bool blank_tail(const char* tail, const char* end) {
  for (; tail < end; ++tail)
    if (!std::isspace(static_cast<unsigned char>(*tail))) return false;
  return true;
}

std::optional<DbError> bind_all(sqlite3_stmt* stmt, std::span<const Param> params, sqlite3* db) {
  int count = sqlite3_bind_parameter_count(stmt);
  if (static_cast<std::size_t>(count) > params.size()) {
    return DbError{DbError::Kind::Database, SQLITE_RANGE,
                   fmt::format("statement expects {} parameters, {} given", count,
                               params.size())};
  }
  for (int i = 1; i <= count; ++i) {
    const auto& v = params[static_cast<std::size_t>(i - 1)].value();
    int rc = std::visit(
        [&](const auto& x) -> int {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return sqlite3_bind_null(stmt, i);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return sqlite3_bind_int64(stmt, i, x);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, i, x);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return sqlite3_bind_text64(stmt, i, x.data(), x.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          } else {
            return sqlite3_bind_blob64(stmt, i, x.bytes.data(), x.bytes.size(), SQLITE_TRANSIENT);
          }
        },
        v);
    if (rc != SQLITE_OK)
      return DbError{DbError::Kind::Database, rc, sqlite3_errmsg(db)};
  }
  return std::nullopt;
}

std::shared_ptr<const std::vector<std::string>> column_names(sqlite3_stmt* stmt) {
  auto names = std::make_shared<std::vector<std::string>>();
  for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names->emplace_back(name ? name : "");
  }
  return names;
}

Row::Value column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return std::int64_t{sqlite3_column_int64(stmt, i)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      return Blob{std::vector<std::uint8_t>(p, p + n)};
    }
    default:
      return std::monostate{};
  }
}

}  // namespace

DbResult<std::int64_t> Connection::run(std::string_view sql, std::span<const Param> params,
                                       Rows* out) {
  auto start = Clock::now();
  std::int64_t changes = 0;

  // One statement: prepared once, kept in the cache and reset after use, so that it holds no
  // lock between uses.
  auto step_one = [&](sqlite3_stmt* stmt) -> DbResult<void> {
    if (auto e = bind_all(stmt, params, db_)) {
      sqlite3_clear_bindings(stmt);
      return std::unexpected(std::move(*e));
    }
    std::shared_ptr<const std::vector<std::string>> names;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!out) continue;
      int n = sqlite3_column_count(stmt);
      if (!names) {
        names = column_names(stmt);
        if (!out->columns) out->columns = names;
      }
      std::vector<Row::Value> values;
      values.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) values.push_back(column_value(stmt, i));
      out->rows.emplace_back(names, std::move(values));
    }
    if (rc != SQLITE_DONE) {
      auto e = last_error(rc);
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      return std::unexpected(std::move(e));
    }
    changes = sqlite3_changes64(db_);
    if (out && !out->columns && sqlite3_column_count(stmt) > 0) {
      // A query without rows still names its columns.
      out->columns = column_names(stmt);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return {};
  };

  auto finish = [&](DbResult<void> r) -> DbResult<std::int64_t> {
    log_statement(sql, start, slow_statement_);
    if (!r) return std::unexpected(r.error());
    return changes;
  };

  if (auto it = cache_.find(sql); it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return finish(step_one(it->second->stmts.front()));
  }

  const char* begin = sql.data();
  const char* end = sql.data() + sql.size();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, begin, static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, &tail);
  if (rc != SQLITE_OK) return finish(std::unexpected(last_error(rc)));
  if (!stmt) return finish({});  // nothing but blanks and comments

  if (blank_tail(tail, end)) {
    remember(sql, stmt);
    return finish(step_one(stmt));
  }

  // Several statements in one text: each is prepared only when the ones before it have run
  // (a later one may use a table an earlier one creates), and none is cached.
  while (stmt) {
    auto r = step_one(stmt);
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (!r) return finish(r);
    if (tail >= end) break;
    const char* next = tail;
    rc = sqlite3_prepare_v3(db_, next, static_cast<int>(end - next), 0, &stmt, &tail);
    if (rc != SQLITE_OK) return finish(std::unexpected(last_error(rc)));
  }
  return finish({});
}

void Connection::remember(std::string_view sql, sqlite3_stmt* stmt) {
  if (lru_.size() >= kCacheSize) {
    cache_.erase(lru_.back().sql);
    finalize(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(Cached{std::string(sql), {stmt}});
  cache_.emplace(lru_.front().sql, lru_.begin());
}

DbResult<void> Connection::each_row(std::string_view sql, std::span<const Param> params,
                                    const RowHandler& on_row) {
  const auto start = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  if (auto it = cache_.find(sql); it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    stmt = it->second->stmts.front();
  } else {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    if (!stmt || !blank_tail(tail, sql.data() + sql.size())) {
      if (stmt) sqlite3_finalize(stmt);
      return std::unexpected(DbError{DbError::Kind::Database, SQLITE_MISUSE,
                                     "a row cursor runs exactly one statement"});
    }
    remember(sql, stmt);
  }
  // Reset on every way out, so that the cached statement holds no read lock between uses.
  auto done = [&](DbResult<void> r) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    log_statement(sql, start, slow_statement_);
    return r;
  };
  if (auto e = bind_all(stmt, params, db_)) return done(std::unexpected(std::move(*e)));
  const RowView view(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!on_row(view)) return done({});
  }
  if (rc != SQLITE_DONE) return done(std::unexpected(last_error(rc)));
  return done({});
}

bool RowView::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

RowView::Type RowView::type(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::string_view RowView::text(int i) const {
  // The pointer first, then the byte count: the count is of the converted text.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
}

std::optional<std::string_view> RowView::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

std::int64_t RowView::i64(int i) const { return sqlite3_column_int64(stmt_, i); }

}  // namespace korvanta::db
