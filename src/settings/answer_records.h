/*
 * Holds the shapes of the settings and monitor answers together with their JSON form. The first
 * half declares plain structs, the second half gives each one a schema that ties members to key
 * names. The structs compute and check nothing: handlers fill them, and the member defaults stand
 * for whatever a handler leaves alone. Two of the schemas belong to types declared in the included
 * headers, so their JSON form is found here rather than beside the type.
 */
#pragma once
// The answers of the settings and monitor routes, members in the order they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "settings/repository.h"
#include "settings/rules.h"

namespace korvanta::settings {

// One setting; a secret's value is answered empty.
struct SettingValue {
  std::string key, value;
};
// The rows are the repository's own type, passed on without conversion. Any blanking of a secret
// must therefore be done on the rows before they are put in here.
struct SettingList {
  std::vector<SettingRow> items;
};
// The status is preset, so a handler has only the key to fill in.
struct SavedSetting {
  std::string status = "saved";
  std::string key;
};

// Neither text has a preset, so both must be set or they go out empty.
struct RestartAnswer {
  std::string status, message;
};

struct VersionAnswer {
  std::string current;
};
// The update check: switched off, failed, or the manifest's release against the running one.
struct UpdateCheckOff {
  // With the two flags preset to false, the running version is all that has to be filled in.
  std::string current;
  bool enabled = false, update_available = false;
};
// Being enabled while check_failed is true sets this apart from a check that is switched off.
// update_available stays false because a failed check has found no release to offer.
struct UpdateCheckFailed {
  std::string current;
  bool enabled = true, update_available = false, check_failed = true;
  std::string reason, source;
};
// update_available starts false, so whoever compares the two versions must set it. The optional
// members are details that may be absent without making the check a failure.
struct UpdateCheck {
  std::string current, latest;
  std::optional<std::string> released_at, download_url, notes;
  bool update_available = false, enabled = true;
  std::string source;
};

struct CountryEntry {
  std::string code, name, status;
};
// Only the active country is given as a full profile; the others available are listed by code,
// name and status.
struct CountryProfileAnswer {
  std::string company_id, active_country_code;
  CountryProfile profile;
  std::vector<CountryEntry> available;
};

// GET /monitor/status.
struct ProcessStatus {
  // A zero here cannot be told apart from a figure that was never filled in; only the processor
  // share has a separate way to say that it is unknown.
  std::uint64_t pid = 0, rss_bytes = 0, vsz_bytes = 0;
  std::optional<double> cpu_pct;  // average since start; null when it cannot be computed
};
struct SystemStatus {
  std::uint64_t total_ram_bytes = 0, available_ram_bytes = 0, cpu_cores = 0;
  std::string os;
};
struct TableRows {
  std::string table;
  std::int64_t rows = 0;
};
// total_bytes is a value of its own. Nothing here adds up the three sizes, so the code that fills
// them must also fill the total.
struct DatabaseStatus {
  std::string path;
  std::uint64_t db_bytes = 0, wal_bytes = 0, shm_bytes = 0, total_bytes = 0;
  std::optional<std::string> modified;
  std::vector<TableRows> tables;
};
// Left untouched, this reads as no time, no status, 0 bytes, 0 ms and not encrypted. The two
// optionals are what tells "nothing known" from a real backup that measured zero.
struct BackupStatus {
  std::optional<std::string> last_at;
  std::int64_t last_bytes = 0, last_duration_ms = 0;
  std::optional<std::string> last_status;
  bool last_encrypted = false;
};
// Gathers the four partial records into one answer. They are held by value, so each section is
// present even when its figures were left at their defaults.
struct MonitorStatus {
  ProcessStatus process;
  SystemStatus system;
  DatabaseStatus database;
  std::uint64_t uptime_seconds = 0;
  std::string version;
  BackupStatus backup;
  std::string timestamp;
};

}  // namespace korvanta::settings

namespace korvanta {

// The inline is needed because a full specialisation is not inline by itself, and this header may
// be included by several sources. A member added to a struct must be added to its schema as well,
// or it stays out of the JSON.
template <>
inline constexpr auto json::schema<settings::SettingValue> =
    json::record("SettingValue", json::req(&settings::SettingValue::key, "key"),
                 json::req(&settings::SettingValue::value, "value"));
// The type comes from an included header. Code that reads or writes it as JSON needs this header,
// and a second schema for it elsewhere would clash with this one.
template <>
inline constexpr auto json::schema<settings::SettingRow> =
    json::record("SettingRow", json::req(&settings::SettingRow::key, "key"),
                 json::req(&settings::SettingRow::value, "value"),
                 json::opt(&settings::SettingRow::description, "description"));
// The list sits under a key, {"items":[...]}, so other keys can be added later without changing
// the outer shape.
template <>
inline constexpr auto json::schema<settings::SettingList> =
    json::record("SettingList", json::req(&settings::SettingList::items, "items"));
template <>
inline constexpr auto json::schema<settings::SavedSetting> =
    json::record("SavedSetting", json::req(&settings::SavedSetting::status, "status"),
                 json::req(&settings::SavedSetting::key, "key"));
template <>
inline constexpr auto json::schema<settings::RestartAnswer> =
    json::record("RestartAnswer", json::req(&settings::RestartAnswer::status, "status"),
                 json::req(&settings::RestartAnswer::message, "message"));

template <>
inline constexpr auto json::schema<settings::VersionAnswer> =
    json::record("VersionAnswer", json::req(&settings::VersionAnswer::current, "current"));
// These three keys also occur in the two records below, so a client can read enabled and
// update_available whichever of the three answers it gets.
template <>
inline constexpr auto json::schema<settings::UpdateCheckOff> =
    json::record("UpdateCheckOff", json::req(&settings::UpdateCheckOff::current, "current"),
                 json::req(&settings::UpdateCheckOff::enabled, "enabled"),
                 json::req(&settings::UpdateCheckOff::update_available, "update_available"));
// Of the three update answers only this one has the check_failed key, so a client must take its
// absence to mean that the check did not fail.
template <>
inline constexpr auto json::schema<settings::UpdateCheckFailed> = json::record(
    "UpdateCheckFailed", json::req(&settings::UpdateCheckFailed::current, "current"),
    json::req(&settings::UpdateCheckFailed::enabled, "enabled"),
    json::req(&settings::UpdateCheckFailed::update_available, "update_available"),
    json::req(&settings::UpdateCheckFailed::check_failed, "check_failed"),
    json::req(&settings::UpdateCheckFailed::reason, "reason"),
    json::req(&settings::UpdateCheckFailed::source, "source"));
// latest is required while the release date, link and notes are optional: a release without a
// version could not be compared, one without notes still can.
template <>
inline constexpr auto json::schema<settings::UpdateCheck> =
    json::record("UpdateCheck", json::req(&settings::UpdateCheck::current, "current"),
                 json::req(&settings::UpdateCheck::latest, "latest"),
                 json::opt(&settings::UpdateCheck::released_at, "released_at"),
                 json::opt(&settings::UpdateCheck::download_url, "download_url"),
                 json::opt(&settings::UpdateCheck::notes, "notes"),
                 json::req(&settings::UpdateCheck::update_available, "update_available"),
                 json::req(&settings::UpdateCheck::enabled, "enabled"),
                 json::req(&settings::UpdateCheck::source, "source"));

// All ten keys are required, so a profile is complete or it does not fit this record.
template <>
inline constexpr auto json::schema<settings::CountryProfile> = json::record(
    "CountryProfile", json::req(&settings::CountryProfile::country_code, "country_code"),
    json::req(&settings::CountryProfile::country_name, "country_name"),
    json::req(&settings::CountryProfile::currency, "currency"),
    json::req(&settings::CountryProfile::locale_default, "locale_default"),
    json::req(&settings::CountryProfile::tax_module, "tax_module"),
    json::req(&settings::CountryProfile::tax_module_status, "tax_module_status"),
    json::req(&settings::CountryProfile::audit_export, "audit_export"),
    json::req(&settings::CountryProfile::audit_export_status, "audit_export_status"),
    json::req(&settings::CountryProfile::legal_forms, "legal_forms"),
    json::req(&settings::CountryProfile::account_code_preset, "account_code_preset"));
template <>
inline constexpr auto json::schema<settings::CountryEntry> =
    json::record("CountryEntry", json::req(&settings::CountryEntry::code, "code"),
                 json::req(&settings::CountryEntry::name, "name"),
                 json::req(&settings::CountryEntry::status, "status"));
// The active code stands beside the profile, which has a country_code of its own. Nothing here
// keeps the two equal; the handler must fill both from the same choice.
template <>
inline constexpr auto json::schema<settings::CountryProfileAnswer> = json::record(
    "CountryProfileAnswer", json::req(&settings::CountryProfileAnswer::company_id, "company_id"),
    json::req(&settings::CountryProfileAnswer::active_country_code, "active_country_code"),
    json::req(&settings::CountryProfileAnswer::profile, "profile"),
    json::req(&settings::CountryProfileAnswer::available, "available"));

// Only cpu_pct is optional, matching the one member that can be without a value.
template <>
inline constexpr auto json::schema<settings::ProcessStatus> =
    json::record("ProcessStatus", json::req(&settings::ProcessStatus::pid, "pid"),
                 json::req(&settings::ProcessStatus::rss_bytes, "rss_bytes"),
                 json::req(&settings::ProcessStatus::vsz_bytes, "vsz_bytes"),
                 json::opt(&settings::ProcessStatus::cpu_pct, "cpu_pct"));
template <>
inline constexpr auto json::schema<settings::SystemStatus> = json::record(
    "SystemStatus", json::req(&settings::SystemStatus::total_ram_bytes, "total_ram_bytes"),
    json::req(&settings::SystemStatus::available_ram_bytes, "available_ram_bytes"),
    json::req(&settings::SystemStatus::cpu_cores, "cpu_cores"),
    json::req(&settings::SystemStatus::os, "os"));
template <>
inline constexpr auto json::schema<settings::TableRows> =
    json::record("TableRows", json::req(&settings::TableRows::table, "table"),
                 json::req(&settings::TableRows::rows, "rows"));
// The tables go out as a list of objects, such as [{"table":"settings","rows":12}], unlike the
// scenario answer, which keys its counts by table name.
template <>
inline constexpr auto json::schema<settings::DatabaseStatus> =
    json::record("DatabaseStatus", json::req(&settings::DatabaseStatus::path, "path"),
                 json::req(&settings::DatabaseStatus::db_bytes, "db_bytes"),
                 json::req(&settings::DatabaseStatus::wal_bytes, "wal_bytes"),
                 json::req(&settings::DatabaseStatus::shm_bytes, "shm_bytes"),
                 json::req(&settings::DatabaseStatus::total_bytes, "total_bytes"),
                 json::opt(&settings::DatabaseStatus::modified, "modified"),
                 json::req(&settings::DatabaseStatus::tables, "tables"));
// The optional keys here must match the std::optional members above: the time and the status.
template <>
inline constexpr auto json::schema<settings::BackupStatus> =
    json::record("BackupStatus", json::opt(&settings::BackupStatus::last_at, "last_at"),
                 json::req(&settings::BackupStatus::last_bytes, "last_bytes"),
                 json::req(&settings::BackupStatus::last_duration_ms, "last_duration_ms"),
                 json::opt(&settings::BackupStatus::last_status, "last_status"),
                 json::req(&settings::BackupStatus::last_encrypted, "last_encrypted"));
// The four sections become nested objects, each written by its own schema above, so a change to
// one of those also changes this answer.
template <>
inline constexpr auto json::schema<settings::MonitorStatus> =
    json::record("MonitorStatus", json::req(&settings::MonitorStatus::process, "process"),
                 json::req(&settings::MonitorStatus::system, "system"),
                 json::req(&settings::MonitorStatus::database, "database"),
                 json::req(&settings::MonitorStatus::uptime_seconds, "uptime_seconds"),
                 json::req(&settings::MonitorStatus::version, "version"),
                 json::req(&settings::MonitorStatus::backup, "backup"),
                 json::req(&settings::MonitorStatus::timestamp, "timestamp"));

}  // namespace korvanta
