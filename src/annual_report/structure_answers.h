/*
 * Defines the JSON answers that the section and mapping handlers return, along with those for an
 * import and a template. Each struct is paired with a json::schema specialisation further down,
 * which ties its members to their JSON names. The handlers fill a struct and return it, and the
 * schema decides what is written. The schema for rules::Suggestion also stands here, so code that
 * writes proposals needs this header as well as rules.h.
 */
#pragma once
// The answers of the section and mapping routes, members in the order they are written.

#include <cstdint>
#include <string>

#include "annual_report/rules.h"
#include "json/record.h"

namespace korvanta::annual_report {

// "created", "updated" or "deleted" and the section's id.
struct SectionDone {
  // Has no default because several routes share the type; each handler sets its own word.
  std::string status;
  std::int64_t id = 0;
};
// "reordered" or "applied" and the number of items sent.
struct ItemsDone {
  std::string status;
  // A reorder fills this from the length of the list it received, a bulk save from the count that
  // the mapping call returns.
  std::int64_t count = 0;
};
// The section and account are copied from the request after a successful save, not read back from
// the database.
struct MappingAdded {
  std::string status = "added";
  std::int64_t section_id = 0;
  std::string account_id;
};
struct MappingRemoved {
  std::string status = "removed";
};

// The handler fills this by position. The three counts have the same type, so swapping two of them
// would still compile and put the numbers under the wrong names.
struct AutoAssignAnswer {
  std::string status = "ok";
  std::int64_t added = 0;
  std::int64_t skipped_already_mapped = 0;
  std::int64_t skipped_no_match = 0;
};

// Only the status has a useful default; the other two members are written even when left empty, so
// they have to be set.
struct ImportAnswer {
  std::string status = "imported";
  std::string target_company_id;
  std::string mode;
};

struct TemplateAnswer {
  std::string status = "applied";
  std::string legal_form;
  std::int64_t sections_created = 0;
  std::int64_t texts_created = 0;
};

}  // namespace korvanta::annual_report

namespace korvanta {

// The quoted names are what clients see. Renaming a C++ member leaves the JSON unchanged, while
// changing a string here changes the answer.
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

// A proposal as the value of its account's member: the account id is the member's name.
template <>
inline constexpr auto json::schema<annual_report::rules::Suggestion> = json::record(
    "Suggestion", json::req(&annual_report::rules::Suggestion::section_id, "section_id"),
    json::req(&annual_report::rules::Suggestion::section_label, "section_label"),
    json::req(&annual_report::rules::Suggestion::confidence, "confidence"),
    json::req(&annual_report::rules::Suggestion::reason, "reason"));

// A member added to the struct is not written until it is also listed here.
template <>
inline constexpr auto json::schema<annual_report::AutoAssignAnswer> = json::record(
    "AutoAssignAnswer", json::req(&annual_report::AutoAssignAnswer::status, "status"),
    json::req(&annual_report::AutoAssignAnswer::added, "added"),
    json::req(&annual_report::AutoAssignAnswer::skipped_already_mapped, "skipped_already_mapped"),
    json::req(&annual_report::AutoAssignAnswer::skipped_no_match, "skipped_no_match"));
template <>
inline constexpr auto json::schema<annual_report::ImportAnswer> = json::record(
    "ImportAnswer", json::req(&annual_report::ImportAnswer::status, "status"),
    json::req(&annual_report::ImportAnswer::target_company_id, "target_company_id"),
    json::req(&annual_report::ImportAnswer::mode, "mode"));
// The order of the entries is the order in the JSON text, kept equal to that of the struct.
template <>
inline constexpr auto json::schema<annual_report::TemplateAnswer> = json::record(
    "TemplateAnswer", json::req(&annual_report::TemplateAnswer::status, "status"),
    json::req(&annual_report::TemplateAnswer::legal_form, "legal_form"),
    json::req(&annual_report::TemplateAnswer::sections_created, "sections_created"),
    json::req(&annual_report::TemplateAnswer::texts_created, "texts_created"));

}  // namespace korvanta
