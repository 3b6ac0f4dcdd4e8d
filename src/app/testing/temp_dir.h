#pragma once
// Test helpers: a temporary directory removed afterwards, a database in it with the schema
// run, and a capture of logged lines.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "db/pool.h"
#include "db/pool_testing.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"

namespace korvanta::testing {

using TempDir = db::testing::TempDir;

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A pool on a new database file with every schema script run.
inline db::Pool schema_pool(const std::filesystem::path& file) {
  auto pool = db::Pool::connect("sqlite:" + file.string());
  if (!pool) throw std::runtime_error(pool.error().text());
  if (db::run_schema_scripts(*pool, db::schema_scripts()).failed != 0)
    throw std::runtime_error("the schema run failed");
  return *pool;
}

inline std::int64_t count(const db::Pool& pool, const std::string& sql, db::Params params = {}) {
  auto row = pool.fetch_one(sql, params);
  if (!row) throw std::runtime_error(row.error().text());
  return *row->i64(0);
}

// Collects the payload of every event of the loggers it is attached to.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    events_.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> events_;
};

}  // namespace korvanta::testing
