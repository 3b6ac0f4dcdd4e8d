#pragma once
// The records the audit-log and recap routes answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::audit {

// One audit-log row with the names of its user (null when the row has no user or the user is
// gone).
struct AuditListItem {
  std::int64_t id = 0;
  std::string timestamp;
  std::optional<std::string> user_id;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> details;
  bool operator==(const AuditListItem&) const = default;
};

// One page of a company's audit log, newest first, with the corrected paging values.
struct AuditListPage {
  std::vector<AuditListItem> items;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

// The outcome of walking the hash chain. Only the first break is reported; the counts cover
// the rows before it.
struct ChainReport {
  bool ok = true;
  std::int64_t chained_rows = 0;
  std::int64_t legacy_rows = 0;
  std::optional<std::int64_t> first_broken_id;
  // Answered changes whose rows could not be written (the chain cannot show them).
  std::int64_t rows_given_up = 0;
  bool operator==(const ChainReport&) const = default;
};

// One counter of the recap; only counters above zero are listed.
struct RecapItem {
  std::string type;
  std::int64_t count = 0;
  bool operator==(const RecapItem&) const = default;
};

// What happened in a company since the user last dismissed the recap. On the first visit
// there is no mark yet: no `since`, no items.
struct Recap {
  bool first_visit = false;
  std::optional<std::string> since;
  std::vector<RecapItem> items;
};

// One audit-log row of the change list.
struct ChangeItem {
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::string timestamp;
  bool operator==(const ChangeItem&) const = default;
};

struct ChangeList {
  std::vector<ChangeItem> items;
};

}  // namespace korvanta::audit

namespace korvanta {

template <>
inline constexpr auto json::schema<audit::AuditListItem> = json::record(
    "AuditListItem", json::req(&audit::AuditListItem::id, "id"),
    json::req(&audit::AuditListItem::timestamp, "timestamp"),
    json::opt(&audit::AuditListItem::user_id, "user_id"),
    json::opt(&audit::AuditListItem::username, "username"),
    json::opt(&audit::AuditListItem::display_name, "display_name"),
    json::req(&audit::AuditListItem::action, "action"),
    json::req(&audit::AuditListItem::entity_type, "entity_type"),
    json::req(&audit::AuditListItem::entity_id, "entity_id"),
    json::opt(&audit::AuditListItem::details, "details"));

template <>
inline constexpr auto db::row_schema<audit::AuditListItem> = db::row(
    db::req(&audit::AuditListItem::id, "id"),
    db::req(&audit::AuditListItem::timestamp, "timestamp"),
    db::opt(&audit::AuditListItem::user_id, "user_id"),
    db::opt(&audit::AuditListItem::username, "u_username"),
    db::opt(&audit::AuditListItem::display_name, "u_display_name"),
    db::req(&audit::AuditListItem::action, "action"),
    db::req(&audit::AuditListItem::entity_type, "entity_type"),
    db::req(&audit::AuditListItem::entity_id, "entity_id"),
    db::opt(&audit::AuditListItem::details, "details"));

template <>
inline constexpr auto json::schema<audit::AuditListPage> =
    json::record("AuditListPage", json::req(&audit::AuditListPage::items, "items"),
                 json::req(&audit::AuditListPage::total, "total"),
                 json::req(&audit::AuditListPage::page, "page"),
                 json::req(&audit::AuditListPage::per_page, "per_page"));

template <>
inline constexpr auto json::schema<audit::ChainReport> =
    json::record("ChainReport", json::req(&audit::ChainReport::ok, "ok"),
                 json::req(&audit::ChainReport::chained_rows, "chained_rows"),
                 json::req(&audit::ChainReport::legacy_rows, "legacy_rows"),
                 json::opt(&audit::ChainReport::first_broken_id, "first_broken_id"),
                 json::req(&audit::ChainReport::rows_given_up, "rows_given_up"));

template <>
inline constexpr auto json::schema<audit::RecapItem> =
    json::record("RecapItem", json::req(&audit::RecapItem::type, "type"),
                 json::req(&audit::RecapItem::count, "count"));

template <>
inline constexpr auto json::schema<audit::Recap> =
    json::record("Recap", json::req(&audit::Recap::first_visit, "first_visit"),
                 json::opt(&audit::Recap::since, "since").omit(),
                 json::req(&audit::Recap::items, "items"));

template <>
inline constexpr auto json::schema<audit::ChangeItem> =
    json::record("ChangeItem", json::req(&audit::ChangeItem::action, "action"),
                 json::req(&audit::ChangeItem::entity_type, "entity_type"),
                 json::req(&audit::ChangeItem::entity_id, "entity_id"),
                 json::req(&audit::ChangeItem::timestamp, "timestamp"));

template <>
inline constexpr auto db::row_schema<audit::ChangeItem> =
    db::row(db::req(&audit::ChangeItem::action, "action"),
            db::req(&audit::ChangeItem::entity_type, "entity_type"),
            db::req(&audit::ChangeItem::entity_id, "entity_id"),
            db::req(&audit::ChangeItem::timestamp, "timestamp"));

template <>
inline constexpr auto json::schema<audit::ChangeList> =
    json::record("ChangeList", json::req(&audit::ChangeList::items, "items"));

}  // namespace korvanta
