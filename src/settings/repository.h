#pragma once
// The statements of the settings routes beyond the store's single reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::settings {

struct SettingRow {
  std::string key, value;
  std::optional<std::string> description;
};

// Every setting that holds for the company, by key: for default its own rows; for another
// company its own rows merged with default's, its own value and description first.
core::Result<std::vector<SettingRow>> list_settings(db::Executor& ex, std::string_view company);
// The company's own rows only, by key.
core::Result<std::vector<SettingRow>> list_own_settings(db::Executor& ex, std::string_view company);

// The settings that name the journal a booking of the server goes into: such a setting is saved
// only when it names one the company has (the booking service refuses a booking into any other).
bool is_journal_setting(std::string_view key);

// The rows of a table named by a fixed list of the caller; 0 when it cannot be counted.
std::int64_t count_rows(db::Executor& ex, std::string_view table);

}  // namespace korvanta::settings
