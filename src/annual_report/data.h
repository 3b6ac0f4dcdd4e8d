#pragma once
// The data the annual report adds to the ledger, kept per company: the note texts, the
// stakeholders and the partners' profit shares per fiscal year. Each write is one statement;
// decimal texts are checked and stored exactly as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "annual_report/data_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::annual_report {

// Answers of the changing routes, members in the order they are written.
struct TextSaved {
  std::string status = "saved";
  std::string key;
};
// "created" or "updated" and the text id of the row.
struct IdDone {
  std::string status;
  std::string id;
};
struct StatusDone {
  std::string status;
};
struct ProfitShareSaved {
  std::int64_t id = 0;
  std::string status = "saved";
};
struct ProfitShareList {
  std::vector<ProfitShareItem> items;
};

}  // namespace korvanta::annual_report

namespace korvanta::annual_report::texts {

// key -> value, ordered by key.
core::Result<std::vector<std::pair<std::string, std::string>>> list_texts(
    db::Executor& ex, std::string_view company);
// Refuses a key that is blank after trimming ("key is required"); stores key and value as sent.
core::Status upsert_text(db::Executor& ex, std::string_view company,
                         const annual_report::UpsertTextBody& body);

}  // namespace korvanta::annual_report::texts

namespace korvanta::annual_report::stakeholders {

// One of the seven roles exactly; else Validation
// "Invalid stakeholder role '{}' (must be one of: {})".
core::Status validate_role(std::string_view role);
// The checks of a create, run before any guard: name, role, share, interest.
core::Status check_create(const annual_report::CreateStakeholderBody& body);

core::Result<std::vector<annual_report::Stakeholder>> list(db::Executor& ex,
                                                           std::string_view company);
// Answers the new id (a v4 UUID).
core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const annual_report::CreateStakeholderBody& body);
// Merges the members given into the stored row; NotFound "Stakeholder".
core::Status update(db::Executor& ex, std::string_view company,
                    const annual_report::UpdateStakeholderBody& body);
// Its profit shares go with it; NotFound "Stakeholder".
core::Status remove(db::Executor& ex, std::string_view company, std::string_view id);

}  // namespace korvanta::annual_report::stakeholders

namespace korvanta::annual_report::profit_shares {

core::Result<std::vector<annual_report::ProfitShareItem>> list(
    db::Executor& ex, std::string_view company, std::optional<std::int32_t> fiscal_year);
// Inserts or replaces the row of (company, stakeholder, year); answers its id. The stakeholder
// must be one of the company's.
core::Result<std::int64_t> upsert(db::Executor& ex, std::string_view company,
                                  const annual_report::ProfitShareRow& row);
// NotFound "ProfitShare".
core::Status remove(db::Executor& ex, std::string_view company, std::int64_t id);

}  // namespace korvanta::annual_report::profit_shares

namespace korvanta {

template <>
inline constexpr auto json::schema<annual_report::TextSaved> =
    json::record("TextSaved", json::req(&annual_report::TextSaved::status, "status"),
                 json::req(&annual_report::TextSaved::key, "key"));
template <>
inline constexpr auto json::schema<annual_report::IdDone> =
    json::record("IdDone", json::req(&annual_report::IdDone::status, "status"),
                 json::req(&annual_report::IdDone::id, "id"));
template <>
inline constexpr auto json::schema<annual_report::StatusDone> =
    json::record("StatusDone", json::req(&annual_report::StatusDone::status, "status"));
template <>
inline constexpr auto json::schema<annual_report::ProfitShareSaved> =
    json::record("ProfitShareSaved", json::req(&annual_report::ProfitShareSaved::id, "id"),
                 json::req(&annual_report::ProfitShareSaved::status, "status"));
template <>
inline constexpr auto json::schema<annual_report::ProfitShareList> =
    json::record("ProfitShareList", json::req(&annual_report::ProfitShareList::items, "items"));

}  // namespace korvanta
