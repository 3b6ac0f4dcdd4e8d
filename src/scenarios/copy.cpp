/*
 * Builds the parts of a scenario copy that need rules of their own: the settings, the select list
 * that puts the scenario's id in place of the source's, the audit texts and the list row. Settings
 * are copied inside the database by one filtered insert, after which a second pass adds the
 * switches the source had no row for. The other functions are pure conversions, from rows or names
 * to values, and keep the order of their input.
 */
#include "scenarios/copy.h"

#include <fmt/format.h>

#include "core/assert.h"
#include "db/fetch.h"

namespace korvanta::scenarios {

namespace {
// An optional text column; null or unreadable counts as absent.
std::optional<std::string> opt_text(const db::Row& row, std::string_view name) {
  auto v = row.opt_text(name);
  // Two layers: a failed read leaves v without a value, while a null column is a good read holding
  // nullopt. Both come out as nullopt.
  if (!v) return std::nullopt;
  return std::move(*v);
}
}  // namespace

core::Result<std::int64_t> copy_scenario_settings(db::Executor& ex, std::string_view from,
                                                  std::string_view source_id,
                                                  std::string_view scenario_id) {
  // A schema name cannot be a bound parameter, so it is formatted into the SQL below; this check
  // limits it to the two known names.
  KORVANTA_ASSERT(from == "main" || from == "bak", "a scenario copies from main or an attached backup");
  std::string switched;
  for (auto key : kSwitchedOffInScenario)
    switched += fmt::format("{}'{}'", switched.empty() ? "" : ", ", key);
  // sqlite_master is asked first, since selecting from a table that does not exist would fail the
  // whole copy.
  KORVANTA_TRY(has_settings,
               db::storage_result(ex.fetch_optional(fmt::format(
                   "SELECT 1 FROM {}.sqlite_master WHERE type = 'table' AND name = 'settings'",
                   from))));
  std::int64_t gained = 0;
  if (has_settings) {
    // A copied switch becomes 'false' whatever its value was, and keeps its description. In LIKE a
    // bare underscore matches any character, so without ESCAPE a key such as "hotkey" would be
    // dropped along with "api_key".
    KORVANTA_TRY(copied,
                 db::storage_result(ex.execute(
                     fmt::format("INSERT INTO main.settings (company_id, key, value, description) "
                                 "SELECT ?1, key, CASE WHEN key IN ({}) THEN 'false' ELSE value "
                                 "END, description FROM {}.settings WHERE company_id = ?2 AND "
                                 "NOT (key LIKE '%\\_password' ESCAPE '\\' OR key LIKE "
                                 "'%\\_key' ESCAPE '\\' OR key LIKE '%\\_token' ESCAPE '\\' "
                                 "OR key LIKE '%\\_secret' ESCAPE '\\')",
                                 switched, from),
                     {scenario_id, source_id})));
    gained += copied;
  }
  // Switches copied above already have their row, and OR IGNORE leaves it and counts 0. With five
  // ordinary keys, two switches and one password in the source, the insert above gives 7, this
  // loop 2, and the result is 9.
  for (auto key : kSwitchedOffInScenario) {
    KORVANTA_TRY(added, db::storage_result(ex.execute(
                            "INSERT OR IGNORE INTO main.settings (company_id, key, value) VALUES "
                            "(?1, ?2, 'false')",
                            {scenario_id, key})));
    gained += added;
  }
  return gained;
}

std::vector<std::string> column_names(const db::Rows& table_info) {
  std::vector<std::string> names;
  names.reserve(table_info.size());
  for (const auto& r : table_info) {
    auto name = r.text("name");
    // A name that does not read becomes an empty string instead of being skipped, so positions
    // still match the table's columns.
    names.push_back(name ? std::move(*name) : std::string());
  }
  return names;
}

std::vector<std::string> copy_column_list(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(n == "company_id" ? std::string("?") : db::quote_identifier(n));
  return out;
}

std::vector<std::string> copied_table_texts(
    const std::vector<std::pair<std::string, std::uint64_t>>& copied) {
  std::vector<std::string> out;
  out.reserve(copied.size());
  for (const auto& [table, rows] : copied) out.push_back(fmt::format("{}:{}", table, rows));
  return out;
}

ScenarioListRow list_row(const db::Row& row) {
  ScenarioListRow item;
  item.id = opt_text(row, "id").value_or("");
  item.name = opt_text(row, "name").value_or("");
  item.parent_company_id = opt_text(row, "parent_company_id");
  item.label = opt_text(row, "scenario_label");
  item.note = opt_text(row, "scenario_note");
  item.created_at = opt_text(row, "scenario_created_at");
  item.created_by = opt_text(row, "scenario_created_by");
  item.created_by_name = opt_text(row, "creator_display_name");
  // Only an absent name falls through to the next choice: display name, then username, then the
  // creator's id. An empty display name is kept as it is.
  if (!item.created_by_name) item.created_by_name = opt_text(row, "creator_username");
  if (!item.created_by_name) item.created_by_name = item.created_by;
  return item;
}

}  // namespace korvanta::scenarios
