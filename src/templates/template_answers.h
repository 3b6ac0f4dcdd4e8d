/*
 * Declares what the booking-template routes send back, each struct followed below by the JSON
 * schema that fixes its key names. The service fills the template, suggestion, match, save and
 * delete answers from stored rows, and the route handlers fill the two run answers. Most are built
 * by position with braces, so the order of the members is part of the contract: swapping two
 * strings such as id and name would still compile and send each under the other's key.
 */
#pragma once
// The answers of the booking-template routes. A template's lines are answered as the stored
// text parsed as JSON (null when it does not parse), so this header brings the full JSON header
// and only the templates' own routes include it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "templates/recurring.h"

namespace korvanta::templates {

// One template of the list.
struct TemplateItem {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  // The ordered variant keeps the keys of each line in the order of the stored text, where plain
  // nlohmann::json would sort them.
  nlohmann::ordered_json lines;
  std::optional<std::string> last_used;
  std::optional<std::string> relation_id;
  std::optional<std::string> match_iban;
  std::optional<std::string> match_name_contains;
  // Turned from the stored integer into a true boolean by list_templates.
  bool is_recurring = false;
  std::optional<std::string> recurrence_interval;
  std::optional<std::int64_t> recurring_day;
  std::optional<std::string> next_run_date;
  std::optional<std::string> last_run_date;
};
// Wraps the array in an object under "items". A company without templates gets an empty list, not
// an error.
struct TemplateList {
  std::vector<TemplateItem> items;
};

// The get: the first five members of a list item.
struct TemplateDetail {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  nlohmann::ordered_json lines;
};

// Offered for a relation the caller named itself, so the relation is not repeated here.
struct SuggestionItem {
  std::string id;
  std::string name;
  std::string journal_id;
  nlohmann::ordered_json lines;
};
struct SuggestionList {
  std::vector<SuggestionItem> items;
};

// Carries relation_id, unlike SuggestionItem: the match was made on an IBAN or a name, so the
// caller may not know the relation yet.
struct MatchedTemplate {
  std::string id;
  std::string name;
  std::string journal_id;
  nlohmann::ordered_json lines;
  std::optional<std::string> relation_id;
};
struct MatchAnswer {
  // Set together with template_, and both stay unset when neither rule fits: no match is a normal
  // answer, not an error. As the IBAN rule goes first, "iban" is answered even where a name rule
  // would fit too.
  std::optional<std::string> match;  // "iban" or "name"
  // The underscore is needed because `template` is a C++ keyword; the schema below sends the
  // member as "template".
  std::optional<MatchedTemplate> template_;
};

struct SavedAnswer {
  std::string status;  // "created", also when a template was replaced
  // The id from the body, or the new UUID when the body had none, which the caller learns only
  // from here.
  std::string id;
};
struct StatusAnswer {
  // "deleted" from delete_template; a delete that finds nothing is a NotFound error instead.
  std::string status;
};

struct RunAnswer {
  std::string status;  // "ok"
  // The number of templates processed, not of bookings: one template with two due dates booked
  // gives a count of 1 and an item with two transaction ids.
  std::int64_t count = 0;
  std::vector<RunItem> items;
};
struct RunOneAnswer {
  std::string status;  // "created"
  // The id of the one booking made.
  std::int64_t transaction_id = 0;
};

}  // namespace korvanta::templates

namespace korvanta {

// The schemas stand in korvanta because a specialization must be declared in a namespace enclosing
// its primary template. Each string is the key clients see, so a member can be renamed without
// changing the answer as long as its string stays.
template <>
inline constexpr auto json::schema<templates::TemplateItem> = json::record(
    "TemplateItem", json::req(&templates::TemplateItem::id, "id"),
    json::req(&templates::TemplateItem::name, "name"),
    json::opt(&templates::TemplateItem::description, "description"),
    json::req(&templates::TemplateItem::journal_id, "journal_id"),
    json::req(&templates::TemplateItem::lines, "lines"),
    json::opt(&templates::TemplateItem::last_used, "last_used"),
    json::opt(&templates::TemplateItem::relation_id, "relation_id"),
    json::opt(&templates::TemplateItem::match_iban, "match_iban"),
    json::opt(&templates::TemplateItem::match_name_contains, "match_name_contains"),
    json::req(&templates::TemplateItem::is_recurring, "is_recurring"),
    json::opt(&templates::TemplateItem::recurrence_interval, "recurrence_interval"),
    json::opt(&templates::TemplateItem::recurring_day, "recurring_day"),
    json::opt(&templates::TemplateItem::next_run_date, "next_run_date"),
    json::opt(&templates::TemplateItem::last_run_date, "last_run_date"));
// Follows the schema of TemplateItem, so that the element type is already described where the list
// refers to it. The other schemas that contain a record keep the same order.
template <>
inline constexpr auto json::schema<templates::TemplateList> =
    json::record("TemplateList", json::req(&templates::TemplateList::items, "items"));
template <>
inline constexpr auto json::schema<templates::TemplateDetail> = json::record(
    "TemplateDetail", json::req(&templates::TemplateDetail::id, "id"),
    json::req(&templates::TemplateDetail::name, "name"),
    json::opt(&templates::TemplateDetail::description, "description"),
    json::req(&templates::TemplateDetail::journal_id, "journal_id"),
    json::req(&templates::TemplateDetail::lines, "lines"));
template <>
inline constexpr auto json::schema<templates::SuggestionItem> =
    json::record("SuggestionItem", json::req(&templates::SuggestionItem::id, "id"),
                 json::req(&templates::SuggestionItem::name, "name"),
                 json::req(&templates::SuggestionItem::journal_id, "journal_id"),
                 json::req(&templates::SuggestionItem::lines, "lines"));
template <>
inline constexpr auto json::schema<templates::SuggestionList> =
    json::record("SuggestionList", json::req(&templates::SuggestionList::items, "items"));
template <>
inline constexpr auto json::schema<templates::MatchedTemplate> =
    json::record("MatchedTemplate", json::req(&templates::MatchedTemplate::id, "id"),
                 json::req(&templates::MatchedTemplate::name, "name"),
                 json::req(&templates::MatchedTemplate::journal_id, "journal_id"),
                 json::req(&templates::MatchedTemplate::lines, "lines"),
                 json::opt(&templates::MatchedTemplate::relation_id, "relation_id"));
// Both members are `opt`, which lets a default-built MatchAnswer stand for no match.
template <>
inline constexpr auto json::schema<templates::MatchAnswer> =
    json::record("MatchAnswer", json::opt(&templates::MatchAnswer::match, "match"),
                 json::opt(&templates::MatchAnswer::template_, "template"));
template <>
inline constexpr auto json::schema<templates::SavedAnswer> =
    json::record("SavedAnswer", json::req(&templates::SavedAnswer::status, "status"),
                 json::req(&templates::SavedAnswer::id, "id"));
template <>
inline constexpr auto json::schema<templates::StatusAnswer> =
    json::record("StatusAnswer", json::req(&templates::StatusAnswer::status, "status"));
// The schema of the items' own type, RunItem, comes from templates/recurring.h, so that include is
// needed for more than the struct.
template <>
inline constexpr auto json::schema<templates::RunAnswer> =
    json::record("RunAnswer", json::req(&templates::RunAnswer::status, "status"),
                 json::req(&templates::RunAnswer::count, "count"),
                 json::req(&templates::RunAnswer::items, "items"));
template <>
inline constexpr auto json::schema<templates::RunOneAnswer> =
    json::record("RunOneAnswer", json::req(&templates::RunOneAnswer::status, "status"),
                 json::req(&templates::RunOneAnswer::transaction_id, "transaction_id"));

}  // namespace korvanta
