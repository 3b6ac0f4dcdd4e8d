/*
 * Holds the results of the backup routes as plain structs and gives each one its JSON form. A
 * struct and its schema are tied together by member pointers, so a member added to a struct alone
 * is not part of its schema. The nested types are described on their own: the list uses the schema
 * of its items, the preview that of its tables, and the scenario restore uses a hand-written Kind
 * for its row counts, because their member names are table names known only at run time.
 */
#pragma once
// The answers of the backup routes (/api/v1/settings/backup/... and /backup-now).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.h"

namespace korvanta::backup {

struct BackupListItem {
  // Both are kept as plain text; nothing here derives one from the other, so whoever fills the
  // item sets both.
  std::string filename, path;
  std::uint64_t bytes = 0;
  std::string modified;  // whole seconds, RFC 3339 UTC; empty when the time is before 1970
};
struct BackupList {
  std::string backup_dir;
  std::vector<BackupListItem> items;
};

struct DeletedAnswer {
  std::string status, filename;
};

// The numbers start at zero and encrypted at false, so a member left unset reads as an unencrypted
// file of 0 bytes.
struct BackupNowAnswer {
  std::string status, file;
  std::uint64_t bytes = 0;
  bool encrypted = false;
  std::uint64_t duration_ms = 0;
};

// A restore put in place for the next start.
struct PendingRestoreAnswer {
  std::string status, filename;
  std::uint64_t bytes = 0;
  std::string pending_path, instruction;
};

struct PreviewTable {
  std::string table;
  // Signed, so that a difference can fall below zero. The delta is stored and not computed here:
  // whoever sets backup and current must set it too, or it stays 0.
  std::int64_t backup = 0, current = 0, delta = 0;
};
// Per fiscal year the sum of the debit lines.
using YearTotal = std::pair<std::int32_t, double>;
struct PreviewAnswer {
  std::string filename;
  std::uint64_t bytes = 0;
  // Optional here, while BackupListItem marks an unknown time with an empty string; code that
  // handles both must test each in its own way.
  std::optional<std::string> modified;
  std::vector<PreviewTable> tables;
  // Two independent lists: a year may stand in one and be missing from the other, so they are to
  // be matched by year and not by position.
  std::vector<YearTotal> fiscal_years_backup, fiscal_years_current;
};

// The rows copied per table, written as one object member per table in the order copied.
struct RowsCopied {
  // A vector of pairs and not a map, since a map would sort the tables and lose the order of
  // copying. Nothing merges duplicates: a table entered twice is written as two members with the
  // same key.
  std::vector<std::pair<std::string, std::int64_t>> tables;
};
struct ScenarioRestoreAnswer {
  std::string status, scenario_id, parent_company_id, label, source_company_in_backup;
  RowsCopied rows_copied;
};

}  // namespace korvanta::backup

namespace korvanta {

// Answered only, never read from a request.
template <>
struct json::Kind<backup::RowsCopied> {
  // Refuses whatever the input holds and leaves the value untouched; the failure is reported
  // through the reader.
  static bool read(Reader& r, backup::RowsCopied&) { return r.fail_data("rows copied are not read"); }
  // Tables {accounts, 3} and {lines, 0} become {"accounts":3,"lines":0}. A table with no rows
  // copied is still written, and an empty list gives an empty object.
  static void write(Writer& w, const backup::RowsCopied& v) {
    w.begin_object();
    for (const auto& [table, rows] : v.tables) {
      w.key(table);
      w.i64(rows);
    }
    w.end_object();
  }
  static std::string text() { return "a JSON object"; }
};

// The key is spelled out beside each member pointer, so renaming a C++ member leaves the JSON as
// it was, while changing the string changes what clients see.
template <>
inline constexpr auto json::schema<backup::BackupListItem> =
    json::record("BackupListItem", json::req(&backup::BackupListItem::filename, "filename"),
                 json::req(&backup::BackupListItem::path, "path"),
                 json::req(&backup::BackupListItem::bytes, "bytes"),
                 json::req(&backup::BackupListItem::modified, "modified"));
// Stands below the schema of its items, as a template specialization must be declared before
// anything makes the compiler instantiate the general template for that type.
template <>
inline constexpr auto json::schema<backup::BackupList> =
    json::record("BackupList", json::req(&backup::BackupList::backup_dir, "backup_dir"),
                 json::req(&backup::BackupList::items, "items"));
template <>
inline constexpr auto json::schema<backup::DeletedAnswer> =
    json::record("DeletedAnswer", json::req(&backup::DeletedAnswer::status, "status"),
                 json::req(&backup::DeletedAnswer::filename, "filename"));
template <>
inline constexpr auto json::schema<backup::BackupNowAnswer> =
    json::record("BackupNowAnswer", json::req(&backup::BackupNowAnswer::status, "status"),
                 json::req(&backup::BackupNowAnswer::file, "file"),
                 json::req(&backup::BackupNowAnswer::bytes, "bytes"),
                 json::req(&backup::BackupNowAnswer::encrypted, "encrypted"),
                 json::req(&backup::BackupNowAnswer::duration_ms, "duration_ms"));
template <>
inline constexpr auto json::schema<backup::PendingRestoreAnswer> = json::record(
    "PendingRestoreAnswer", json::req(&backup::PendingRestoreAnswer::status, "status"),
    json::req(&backup::PendingRestoreAnswer::filename, "filename"),
    json::req(&backup::PendingRestoreAnswer::bytes, "bytes"),
    json::req(&backup::PendingRestoreAnswer::pending_path, "pending_path"),
    json::req(&backup::PendingRestoreAnswer::instruction, "instruction"));
template <>
inline constexpr auto json::schema<backup::PreviewTable> =
    json::record("PreviewTable", json::req(&backup::PreviewTable::table, "table"),
                 json::req(&backup::PreviewTable::backup, "backup"),
                 json::req(&backup::PreviewTable::current, "current"),
                 json::req(&backup::PreviewTable::delta, "delta"));
// Only modified is registered with opt, in keeping with its std::optional type; the lists are
// required, also when they hold nothing.
template <>
inline constexpr auto json::schema<backup::PreviewAnswer> = json::record(
    "PreviewAnswer", json::req(&backup::PreviewAnswer::filename, "filename"),
    json::req(&backup::PreviewAnswer::bytes, "bytes"),
    json::opt(&backup::PreviewAnswer::modified, "modified"),
    json::req(&backup::PreviewAnswer::tables, "tables"),
    json::req(&backup::PreviewAnswer::fiscal_years_backup, "fiscal_years_backup"),
    json::req(&backup::PreviewAnswer::fiscal_years_current, "fiscal_years_current"));
// The keys of rows_copied come from its Kind above and not from a schema, so that Kind has to stay
// declared before this record.
template <>
inline constexpr auto json::schema<backup::ScenarioRestoreAnswer> = json::record(
    "ScenarioRestoreAnswer", json::req(&backup::ScenarioRestoreAnswer::status, "status"),
    json::req(&backup::ScenarioRestoreAnswer::scenario_id, "scenario_id"),
    json::req(&backup::ScenarioRestoreAnswer::parent_company_id, "parent_company_id"),
    json::req(&backup::ScenarioRestoreAnswer::label, "label"),
    json::req(&backup::ScenarioRestoreAnswer::source_company_in_backup,
              "source_company_in_backup"),
    json::req(&backup::ScenarioRestoreAnswer::rows_copied, "rows_copied"));

}  // namespace korvanta
