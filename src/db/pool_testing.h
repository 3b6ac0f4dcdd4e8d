#pragma once
// Forwards to the shared test support (src/testing/), under the names the database layer's
// older tests use: TempDir, and LogCapture on the layer's own logger by default; and result rows
// made by hand for the row declarations.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/pool.h"
#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db::testing {

using korvanta::testing::CaptureSink;
using korvanta::testing::Event;
using korvanta::testing::TempDir;

class LogCapture : public korvanta::testing::LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace,
                      const char* logger = kLogTarget)
      : korvanta::testing::LogCapture(logger, level) {}
};

// A result row of named columns, as a query would give it.
using Columns = std::vector<std::pair<std::string, Row::Value>>;

inline Row make_row(const Columns& cols) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<Row::Value> values;
  for (const auto& [n, v] : cols) {
    names->push_back(n);
    values.push_back(v);
  }
  return Row(names, std::move(values));
}

// A copy of cols with one column replaced, added, or (value nullopt) removed.
inline Columns with(Columns cols, const std::string& name, std::optional<Row::Value> value) {
  for (auto it = cols.begin(); it != cols.end(); ++it) {
    if (it->first != name) continue;
    if (value) {
      it->second = *value;
    } else {
      cols.erase(it);
    }
    return cols;
  }
  if (value) cols.emplace_back(name, *value);
  return cols;
}

inline Row::Value text(std::string s) { return Row::Value(std::move(s)); }
inline Row::Value num(std::int64_t v) { return Row::Value(v); }
inline const Row::Value null = Row::Value(std::monostate{});

}  // namespace korvanta::db::testing
