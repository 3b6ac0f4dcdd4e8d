#pragma once
// The JSON form of an audit row as the file of rows kept at a stop holds it, one row a line: the
// row as the log stores it but its hashes, with its time
// ({"timestamp":…,"row":{"company_id":…,"user_id":…,"action":…,"entity_type":…,"entity_id":…,
// "details":…}}).

#include <expected>
#include <string>
#include <string_view>

#include "audit/audit_log.h"
#include "json/record.h"

namespace korvanta {

template <>
inline constexpr auto json::schema<audit::AuditEntry> =
    json::record("AuditEntry", json::req(&audit::AuditEntry::company_id, "company_id"),
                 json::opt(&audit::AuditEntry::user_id, "user_id"),
                 json::req(&audit::AuditEntry::action, "action"),
                 json::req(&audit::AuditEntry::entity_type, "entity_type"),
                 json::req(&audit::AuditEntry::entity_id, "entity_id"),
                 json::opt(&audit::AuditEntry::details, "details"));

template <>
inline constexpr auto json::schema<audit::TimedEntry> =
    json::record("TimedEntry", json::req(&audit::TimedEntry::timestamp, "timestamp"),
                 json::req(&audit::TimedEntry::entry, "row"));

}  // namespace korvanta

namespace korvanta::audit {

// One line of the file, without its line break.
std::string kept_line(const TimedEntry& row);
// The row a line holds; the reader's fault text when it does not read as one (a line a kill cut
// short).
std::expected<TimedEntry, std::string> read_kept_line(std::string_view line);

}  // namespace korvanta::audit
