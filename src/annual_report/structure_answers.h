#pragma once
// The answers of the section and mapping routes, members in the order they are written.

#include <cstdint>
#include <string>

#include "json/record.h"

namespace korvanta::annual_report {

// "created", "updated" or "deleted" and the section's id.
struct SectionDone {
  std::string status;
  std::int64_t id = 0;
};
// "reordered" or "applied" and the number of items sent.
struct ItemsDone {
  std::string status;
  std::int64_t count = 0;
};
struct MappingAdded {
  std::string status = "added";
  std::int64_t section_id = 0;
  std::string account_id;
};
struct MappingRemoved {
  std::string status = "removed";
};

}  // namespace korvanta::annual_report

namespace korvanta {

template <>
inline constexpr auto json::schema<annual_report::SectionDone> =
    json::record("SectionDone", json::req(&annual_report::SectionDone::status, "status"),
                 json::req(&annual_report::SectionDone::id, "id"));
template <>
inline constexpr auto json::schema<annual_report::ItemsDone> =
    json::record("ItemsDone", json::req(&annual_report::ItemsDone::status, "status"),
                 json::req(&annual_report::ItemsDone::count, "count"));
template <>
inline constexpr auto json::schema<annual_report::MappingAdded> =
    json::record("MappingAdded", json::req(&annual_report::MappingAdded::status, "status"),
                 json::req(&annual_report::MappingAdded::section_id, "section_id"),
                 json::req(&annual_report::MappingAdded::account_id, "account_id"));
template <>
inline constexpr auto json::schema<annual_report::MappingRemoved> =
    json::record("MappingRemoved", json::req(&annual_report::MappingRemoved::status, "status"));

}  // namespace korvanta
