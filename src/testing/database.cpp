/*
 * Gives tests database files that already hold the schema, without running the schema scripts for
 * each of them. The scripts run once into a template file whose name carries a fingerprint of
 * their content, and schema_pool copies that file to the wanted path and opens the copy.
 * TestDatabase builds on schema_pool, and CompanyDatabase adds two companies to it. The helpers
 * throw when a step fails, so a broken set-up ends the test instead of passing for an empty
 * result.
 */
#include "testing/database.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "db/fetch.h"
#include "db/row_schema.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "db/storage_text.h"
#include "testing/paths.h"

namespace korvanta::testing {
namespace {
// The first column of a test's statement, whatever the statement names it: a streamed row is
// read by position.
struct FirstColumnText {
  // Empty when the column is SQL NULL.
  std::optional<std::string> value;
};
}  // namespace
}  // namespace korvanta::testing

namespace korvanta {
// A specialisation has to stand in a namespace that encloses db and come before its first use in
// first_text, hence the closing and reopening of the namespaces around it.
template <>
inline constexpr auto db::row_schema<testing::FirstColumnText> =
    db::row(db::opt(&testing::FirstColumnText::value, "value"));
}  // namespace korvanta

namespace korvanta::testing {

namespace fs = std::filesystem;

namespace {

// FNV-1a over every script's name and text: a changed, added or removed script names another
// template file.
std::string scripts_fingerprint() {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // The byte 0xff does not occur in UTF-8 text, so a script cannot contain the separator itself.
    h = (h ^ 0xffu) * 1099511628211ull;  // separator, so "ab"+"c" differs from "a"+"bc"
  };
  for (const auto& s : db::schema_scripts()) {
    mix(s.name);
    mix(s.sql);
  }
  // Sixteen hex digits and the closing zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Takes the side files along, because SQLite could otherwise apply a leftover journal or log to
// the new file of the same name. Removing a file that does not exist is not an error.
void remove_database_files(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(fs::path(file.string() + suffix));
}

fs::path build_template() {
  const fs::path dir = binary_dir() / "test-databases";
  fs::create_directories(dir);
  const fs::path file = dir / ("schema-" + scripts_fingerprint() + ".db");
  // A file under this name got there by the rename below, so it is complete and can be used at
  // once.
  if (fs::exists(file)) return file;
  // Built under a name of this process and renamed into place, so test processes that start
  // together never see half a template.
  const fs::path building = dir / ("building-" + std::to_string(::getpid()) + ".db");
  // An earlier process with the same id may have stopped halfway and left its files.
  remove_database_files(building);
  {
    auto pool = db::Pool::connect("sqlite:" + building.string());
    if (!pool) throw std::runtime_error("cannot create the template database: " + pool.error().text());
    if (db::run_schema_scripts(*pool, db::schema_scripts()).failed != 0)
      throw std::runtime_error("the schema run failed");
    // Moves what is still in the write-ahead log into the main file. schema_pool copies just that
    // file, so tables left in the log would be missing from the copies.
    auto checkpoint = pool->fetch_all("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint) throw std::runtime_error("template checkpoint failed: " + checkpoint.error().text());
  }
  fs::remove(fs::path(building.string() + "-wal"));
  fs::remove(fs::path(building.string() + "-shm"));
  // If another process finished first, POSIX rename replaces its file in one step with one built
  // from the same scripts.
  fs::rename(building, file);
  return file;
}

}  // namespace

const fs::path& template_database() {
  // Built once per process; if building throws, the next call tries again.
  static const fs::path file = build_template();
  return file;
}

db::Pool schema_pool(const fs::path& file, db::PoolOptions options) {
  const std::string url = "sqlite:" + file.string();
  // Takes the path from the URL, so the files removed and copied are those the pool will open.
  auto path = db::database_path_from_url(url);
  if (!path) throw std::runtime_error(path.error().text());
  // Has to come before the copy: copy_file refuses an existing target by default.
  remove_database_files(*path);
  fs::copy_file(template_database(), *path);
  auto pool = db::Pool::connect(url, options);
  if (!pool) throw std::runtime_error("cannot open the test database: " + pool.error().text());
  return *pool;
}

std::int64_t count(const db::Pool& pool, std::string_view sql, db::Params params) {
  auto conn = pool.acquire();
  if (!conn) throw std::runtime_error("test query failed: " + conn.error().text());
  auto n = db::fetch_count(*conn, sql, params);
  if (!n) throw std::runtime_error("test query failed: " + db::storage_text(n.error()));
  return *n;
}

std::optional<std::string> first_text(const db::Pool& pool, std::string_view sql,
                                      db::Params params) {
  auto conn = pool.acquire();
  if (!conn) throw std::runtime_error("test query failed: " + conn.error().text());
  // The outer level tells whether a row was seen, the inner whether its value was NULL. No row
  // throws below, while NULL is returned as an empty optional.
  std::optional<std::optional<std::string>> first;
  auto read = db::each_record<FirstColumnText>(*conn, sql, params, [&](FirstColumnText row) {
    first = std::move(row.value);
    // Stops after the first row.
    return false;
  });
  if (!read) throw std::runtime_error("test query failed: " + db::storage_text(read.error()));
  if (!first) throw std::runtime_error("test query found no row");
  return *first;
}

// tmp_ is used to initialise pool_, so it must be declared before it in the class.
TestDatabase::TestDatabase(db::PoolOptions options)
    : pool_(schema_pool(tmp_ / "test.db", options)) {}

void TestDatabase::exec(std::string_view sql, db::Params params) const {
  auto r = pool_->execute(sql, params);
  if (!r) throw std::runtime_error("test set-up statement failed: " + r.error().text());
}

CompanyDatabase::CompanyDatabase(db::PoolOptions options) : TestDatabase(options) {
  // The base constructor has finished by now, so the pool that exec uses is open.
  exec("INSERT INTO companies (id, name) VALUES ('acme', 'Acme BV'), ('other', 'Other BV')");
}

}  // namespace korvanta::testing
