#pragma once
// The answer of every CSV import: the counters, the refused rows and whether it was a dry run.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::imports {

struct ImportRowError {
  std::uint64_t row = 0;  // 1 is the header; blank lines are not counted
  std::string message;
  bool operator==(const ImportRowError&) const = default;
};

struct ImportResult {
  std::uint64_t imported = 0;  // rows written (in a dry run: rows that would be written)
  std::uint64_t skipped = 0;   // rows without their key
  std::vector<ImportRowError> errors;
  bool dry_run = false;
};

}  // namespace korvanta::imports

namespace korvanta {
template <>
inline constexpr auto json::schema<imports::ImportRowError> =
    json::record("ImportRowError", json::req(&imports::ImportRowError::row, "row"),
                 json::req(&imports::ImportRowError::message, "message"));
template <>
inline constexpr auto json::schema<imports::ImportResult> =
    json::record("ImportResult", json::req(&imports::ImportResult::imported, "imported"),
                 json::req(&imports::ImportResult::skipped, "skipped"),
                 json::req(&imports::ImportResult::errors, "errors"),
                 json::req(&imports::ImportResult::dry_run, "dry_run"));
}  // namespace korvanta
