/*
 * Turns the live database into a download in one of two forms. The binary form has SQLite write a
 * copy to a temporary file, whose open descriptor becomes the response body once its name is gone.
 * The text form reads schema and rows in one read transaction on one pinned connection and writes
 * a script: tables, rows, counters, then the other schema objects.
 */
#include "companies/database_copy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

#include "core/date.h"
#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::companies {

namespace {

// Doubles each inner quote, as SQL asks: it's becomes 'it''s'. A pass copies up to and including
// the quote, adds the second one and drops that part from the view.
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

std::string attachment(const char* pattern) {
  return "attachment; filename=\"" + core::format_local(core::now(), pattern) + "\"";
}

// Takes over fd: closed here when fstat fails, otherwise passed on with the size measured now, so
// the copy must be complete before this call.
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
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string path = (dir / "korvanta-backup-XXXXXX").string();
  // mkstemp makes the file empty and readable by this user only; VACUUM INTO accepts an empty
  // file and fills it.
  const int fd = ::mkstemp(path.data());
  if (fd < 0)
    return core::fail(core::DomainError::export_error("Failed to read database: cannot create a "
                                                      "temporary file"));
  auto copied = pool.execute("VACUUM INTO ?1", {path});
  // Opened while the name still exists: after the unlink this descriptor alone keeps the data
  // reachable, and no temporary file stays behind. It is opened before the copy's result is looked
  // at, hence the close in the failure branch.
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
    // to_chars would write inf or nan here, which SQL does not read as numbers.
    if (!std::isfinite(*d)) return "NULL";
    // Fixed notation spells the exponent out in digits: 5e-324 takes 326 characters and the
    // largest double 309, so 512 suffice.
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
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "'";
}

core::Result<std::string> sql_dump(const db::Pool& pool) {
  db::Pool p = pool;
  KORVANTA_TRY(conn, db::storage_result(db::pin(p)));
  // One read transaction: every table is read at the same moment.
  KORVANTA_CHECK(db::run(*conn, "BEGIN"));
  // Ends the read transaction on every return below, failures included. Declared after conn, it is
  // destroyed first, while the connection is still held.
  struct EndRead {
    db::Executor& ex;
    ~EndRead() { (void)ex.execute("COMMIT"); }
  } end_read{*conn};

  // Names with the sqlite_ prefix are reserved for objects SQLite makes itself, and its automatic
  // indexes have no sql text to replay.
  auto schema = conn->fetch_all(
      "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT "
      "NULL ORDER BY CASE type WHEN 'table' THEN 1 WHEN 'index' THEN 2 WHEN 'trigger' THEN 3 "
      "ELSE 4 END, name");
  if (!schema) return core::fail(core::DomainError::storage("schema dump: " + schema.error().text()));

  std::string out;
  out += "-- Korvanta database SQL dump\n";
  out += "-- Gegenereerd: " + core::format_local(core::now(), "%Y-%m-%d %H:%M:%S") + "\n";
  out += "-- Compatible: SQLite 3 (round-trip). Andere engines (Postgres/MySQL) na lichte "
         "schema-aanpassingen.\n\n";
  out += "PRAGMA foreign_keys=OFF;\n";
  out += "BEGIN TRANSACTION;\n\n";

  std::vector<std::string> tables;
  std::string later;  // indexes, triggers, views: after the rows
  for (const auto& row : *schema) {
    auto type = row.text(0), name = row.text(1), sql = row.text(2);
    if (!type || !name || !sql) continue;
    if (*type == "table") {
      out += *sql + ";\n";
      tables.push_back(std::move(*name));
    } else {
      // Triggers created before the rows would fire on every replayed INSERT.
      later += *sql + ";\n";
    }
  }
  out += "\n";

  // Rows are stepped straight from SQLite and written as they come: a large table is never
  // held as a second copy of itself.
  sqlite3* raw = conn->raw();
  // A table that cannot be read leaves a skip note in the script and the dump goes on, so a
  // successful result may still lack rows.
  auto dump_rows = [&](const std::string& table) {
    sqlite3_stmt* st = nullptr;
    const std::string select = "SELECT * FROM " + db::quote_identifier(table);
    if (sqlite3_prepare_v2(raw, select.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out += "-- (skip) " + table + ": " + sqlite3_errmsg(raw) + "\n";
      sqlite3_finalize(st);
      return;
    }
    const int columns = sqlite3_column_count(st);
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(st, i));
    std::string head = "INSERT INTO " + db::quote_identifier(table) + " (";
    const auto quoted = db::quote_identifiers(names);
    for (std::size_t i = 0; i < quoted.size(); ++i) head += (i ? ", " : "") + quoted[i];
    head += ") VALUES (";
    // Marks where this table's text starts: an error cuts back to it, dropping half-written rows,
    // and the heading is inserted there once the count is known.
    const std::size_t section = out.size();
    std::int64_t count = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++count;
      out += head;
      for (int i = 0; i < columns; ++i) {
        if (i) out += ", ";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: append_integer(out, sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: out += sql_literal(sqlite3_column_double(st, i)); break;
          case SQLITE_TEXT: {
            // The text is fetched before its length, so that the byte count is that of the UTF-8
            // form returned here.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            append_text_literal(out, std::string_view(t, static_cast<std::size_t>(
                                                              sqlite3_column_bytes(st, i))));
            break;
          }
          case SQLITE_BLOB: {
            // A zero-length blob comes as a null pointer with n 0, which makes an empty range and
            // is written as X''.
            const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            out += sql_literal(db::Blob{std::vector<std::uint8_t>(b, b + n)});
            break;
          }
          default: out += "NULL";
        }
      }
      out += ");\n";
    }
    // Copied before the finalize, since a later SQLite call may overwrite the message.
    const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(raw);
    sqlite3_finalize(st);
    if (!error.empty()) {
      out.resize(section);
      out += "-- (skip) " + table + ": " + error + "\n";
      return;
    }
    if (count == 0) return;
    out.insert(section, "-- Data: " + table + " (" + std::to_string(count) + " rijen)\n");
    out += "\n";
  };
  for (const auto& table : tables) dump_rows(table);

  // The AUTOINCREMENT counters, so that a replayed database never hands out an id again.
  if (auto seq = conn->fetch_optional(
          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
      seq && *seq) {
    // The replayed INSERTs have already made counter rows from the highest ids present, so these
    // go first to avoid duplicates. With the counter at 10 and rows left up to 7, the replay alone
    // would hand out 8 again.
    out += "DELETE FROM \"sqlite_sequence\";\n";
    dump_rows("sqlite_sequence");
  }

  out += later;
  out += "COMMIT;\n";
  return out;
}

core::Result<http::Response> dump_sql(const db::Pool& pool) {
  KORVANTA_TRY(text, sql_dump(pool));
  http::Response res(200);
  res.set_body(std::move(text));
  res.set_header("Content-Type", "application/sql; charset=utf-8");
  res.set_header("Content-Disposition", attachment("korvanta-backup-%Y%m%d-%H%M%S.sql"));
  return res;
}

}  // namespace korvanta::companies
