#pragma once
// The schema scripts, built into the executable from src/db/schema/*.sql, in run order.

#include <span>
#include <string_view>

namespace korvanta::db {

struct SchemaScript {
  int position;           // 1-based run position
  std::string_view name;  // file name without extension, e.g. "001_initial_schema"
  std::string_view sql;
};

std::span<const SchemaScript> schema_scripts();

}  // namespace korvanta::db
