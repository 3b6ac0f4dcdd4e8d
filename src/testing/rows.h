#pragma once
// Result rows made by hand, as a query would give them, for the row declarations' tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/pool.h"

namespace korvanta::testing {

// A result row of named columns, as a query would give it.
using Columns = std::vector<std::pair<std::string, db::Row::Value>>;

inline db::Row make_row(const Columns& cols) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<db::Row::Value> values;
  for (const auto& [n, v] : cols) {
    names->push_back(n);
    values.push_back(v);
  }
  return db::Row(names, std::move(values));
}

// A copy of cols with one column replaced, added, or (value nullopt) removed.
inline Columns with(Columns cols, const std::string& name, std::optional<db::Row::Value> value) {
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

inline db::Row::Value text(std::string s) { return db::Row::Value(std::move(s)); }
inline db::Row::Value num(std::int64_t v) { return db::Row::Value(v); }
inline const db::Row::Value null = db::Row::Value(std::monostate{});

}  // namespace korvanta::testing
