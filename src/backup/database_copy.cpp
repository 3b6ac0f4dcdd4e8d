#include "backup/database_copy.h"
#include "db/temp_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "backup/repository.h"
#include "core/date.h"
#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::backup {

namespace {

void append_text_literal(std::string& out, std::string_view text) {
  out += '\'';
  // Whole runs between quotes at a time: most texts hold none.
  for (std::size_t quote; (quote = text.find('\'')) != std::string_view::npos;) {
    out.append(text.substr(0, quote + 1));
    out += '\'';
    text.remove_prefix(quote + 1);
  }
  out.append(text);
  out += '\'';
}

void append_integer(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_blob_literal(std::string& out, const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "X'";
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  out += '\'';
}

std::string attachment(const char* pattern) {
  return "attachment; filename=\"" + core::format_local(core::now(), pattern) + "\"";
}

core::Result<http::Response> file_answer(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return core::fail(core::DomainError::export_error("Failed to read database: fstat failed"));
  }
  http::Response res(200);
  res.set_file_body(std::make_shared<const http::FileBody>(fd, static_cast<std::uint64_t>(st.st_size)));
  res.set_header("Content-Type", "application/x-sqlite3");
  res.set_header("Content-Disposition", attachment("korvanta-backup-%Y%m%d-%H%M%S.db"));
  return res;
}

}  // namespace

core::Result<http::Response> download_database(const db::Pool& pool) {
  std::string path = (db::temp_folder() / "korvanta-backup-XXXXXX").string();
  // mkstemp makes the file empty and readable by this user only; VACUUM INTO accepts an empty
  // file and fills it.
  const int fd = ::mkstemp(path.data());
  if (fd < 0)
    return core::fail(core::DomainError::export_error("Failed to read database: cannot create a "
                                                      "temporary file"));
  auto copied = pool.execute("VACUUM INTO ?1", {path});
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::unlink(path.c_str());
  ::close(fd);
  if (!copied) {
    if (reader >= 0) ::close(reader);
    return core::fail(core::DomainError::export_error("Failed to read database: " +
                                                      copied.error().text()));
  }
  if (reader < 0)
    return core::fail(core::DomainError::export_error("Failed to read database: cannot open the "
                                                      "copy"));
  return file_answer(reader);
}

std::string sql_literal(const db::Row::Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return "NULL";
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    std::string text(buf, r.ptr);
    // A whole number keeps ".0": without it the replay would store an INTEGER.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  if (auto* s = std::get_if<std::string>(&value)) {
    std::string out;
    append_text_literal(out, *s);
    return out;
  }
  const auto& bytes = std::get<db::Blob>(value).bytes;
  std::string out;
  append_blob_literal(out, bytes.data(), bytes.size());
  return out;
}

namespace {

// The dump as a body made while it is sent. It holds one pooled connection with its read
// transaction, and at most one table's statement, until the answer ends.
class SqlDump final : public http::BodyStream {
 public:
  // Pieces of about this size go to the socket.
  static constexpr std::size_t kPiece = 64 * 1024;

  explicit SqlDump(db::Pool pool) : pool_(std::move(pool)) {}
  ~SqlDump() override {
    if (statement_) sqlite3_finalize(statement_);
    end_read();
  }

  // Begins the read transaction and writes the header and the schema into the first piece.
  core::Status open() {
    KORVANTA_TRY(conn, db::storage_result(db::pin(pool_)));
    conn_.emplace(std::move(conn));
    KORVANTA_CHECK(db::run(**conn_, "BEGIN"));
    reading_ = true;
    auto schema = schema_objects(**conn_);
    if (!schema) {
      const auto* failed = schema.error().get_if<core::DomainError::Storage>();
      return core::fail(core::DomainError::storage(
          "schema dump: " + (failed ? failed->text : schema.error().text())));
    }
    std::string& out = first_;
    out += "-- Korvanta database SQL dump\n";
    out += "-- Gegenereerd: " + core::format_local(core::now(), "%Y-%m-%d %H:%M:%S") + "\n";
    out += "-- Compatible: SQLite 3 (round-trip). Andere engines (Postgres/MySQL) na lichte "
           "schema-aanpassingen.\n\n";
    out += "PRAGMA foreign_keys=OFF;\n";
    out += "BEGIN TRANSACTION;\n\n";
    for (auto& object : *schema) {
      if (object.type == "table") {
        out += object.sql + ";\n";
        tables_.push_back(std::move(object.name));
      } else {
        later_ += object.sql + ";\n";  // indexes, triggers, views: after the rows
      }
    }
    out += "\n";
    // The AUTOINCREMENT counters, so that a replayed database never hands out an id again.
    with_sequence_ = has_sequence_table(**conn_);
    return {};
  }

  Step next(std::string& out) override {
    if (!first_.empty()) out.swap(first_);
    while (out.size() < kPiece) {
      if (statement_) {
        if (!step_rows(out)) return Step::Failed;
      } else if (next_table_ < tables_.size()) {
        start_table(tables_[next_table_++], out);
      } else if (with_sequence_) {
        with_sequence_ = false;
        out += "DELETE FROM \"sqlite_sequence\";\n";
        start_table("sqlite_sequence", out);
      } else {
        out += later_;
        out += "COMMIT;\n";
        end_read();
        return Step::Done;
      }
    }
    return Step::More;
  }

 private:
  sqlite3* raw() { return (*conn_)->raw(); }

  void skip(const std::string& table, std::string& out) {
    out += "-- (skip) " + table + ": " + sqlite3_errmsg(raw()) + "\n";
  }

  // Prepares the table's rows and writes the head of its data section: the count comes first in
  // the dump, read in the same transaction as the rows, so it is theirs.
  void start_table(const std::string& table, std::string& out) {
    const std::string quoted_table = db::quote_identifier(table);
    sqlite3_stmt* st = nullptr;
    const std::string select = "SELECT * FROM " + quoted_table;
    if (sqlite3_prepare_v2(raw(), select.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      skip(table, out);
      sqlite3_finalize(st);
      return;
    }
    sqlite3_stmt* counter = nullptr;
    const std::string count_sql = "SELECT COUNT(*) FROM " + quoted_table;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(raw(), count_sql.c_str(), -1, &counter, nullptr) == SQLITE_OK &&
        sqlite3_step(counter) == SQLITE_ROW)
      count = sqlite3_column_int64(counter, 0);
    sqlite3_finalize(counter);
    if (count < 0) skip(table, out);
    if (count <= 0) {
      sqlite3_finalize(st);
      return;
    }
    columns_ = sqlite3_column_count(st);
    std::vector<std::string> names;
    for (int i = 0; i < columns_; ++i) names.emplace_back(sqlite3_column_name(st, i));
    head_ = "INSERT INTO " + quoted_table + " (";
    const auto quoted = db::quote_identifiers(names);
    for (std::size_t i = 0; i < quoted.size(); ++i) head_ += (i ? ", " : "") + quoted[i];
    head_ += ") VALUES (";
    out += "-- Data: " + table + " (" + std::to_string(count) + " rijen)\n";
    statement_ = st;
  }

  // Rows into `out` until the piece is full or the table ends; false when stepping failed, the
  // table's rows then being cut short.
  bool step_rows(std::string& out) {
    sqlite3_stmt* st = statement_;
    int rc = SQLITE_ROW;
    while (out.size() < kPiece && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      out += head_;
      for (int i = 0; i < columns_; ++i) {
        if (i) out += ", ";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: append_integer(out, sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: out += sql_literal(sqlite3_column_double(st, i)); break;
          case SQLITE_TEXT: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            append_text_literal(out, std::string_view(t, static_cast<std::size_t>(
                                                              sqlite3_column_bytes(st, i))));
            break;
          }
          case SQLITE_BLOB: {
            const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
            append_blob_literal(out, b, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            break;
          }
          default: out += "NULL";
        }
      }
      out += ");\n";
    }
    if (rc == SQLITE_ROW) return true;  // the piece is full
    statement_ = nullptr;
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    out += "\n";
    return true;
  }

  void end_read() {
    if (!reading_) return;
    reading_ = false;
    (void)(*conn_)->execute("COMMIT");  // ends a read: nothing of it was written
  }

  db::Pool pool_;
  std::optional<db::Pinned> conn_;
  bool reading_ = false;
  std::string first_;
  std::vector<std::string> tables_;
  std::size_t next_table_ = 0;
  bool with_sequence_ = false;
  std::string later_;
  sqlite3_stmt* statement_ = nullptr;
  int columns_ = 0;
  std::string head_;
};

}  // namespace

core::Result<std::shared_ptr<http::BodyStream>> open_sql_dump(const db::Pool& pool) {
  auto dump = std::make_shared<SqlDump>(pool);
  KORVANTA_CHECK(dump->open());
  return dump;
}

core::Result<http::Response> dump_sql(const db::Pool& pool) {
  KORVANTA_TRY(dump, open_sql_dump(pool));
  http::Response res(200);
  res.set_stream_body(std::move(dump));
  res.set_header("Content-Type", "application/sql; charset=utf-8");
  res.set_header("Content-Disposition", attachment("korvanta-backup-%Y%m%d-%H%M%S.sql"));
  return res;
}

}  // namespace korvanta::backup
