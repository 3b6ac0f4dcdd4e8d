/*
 * Declares the shapes in which booking_templates is read, and for each a row schema that ties its
 * members to column names. Each struct holds just the columns its use needs: answering a list or a
 * get, suggesting, the recurring run, or booking once. The lines stay raw text in all of them, so
 * a row with unreadable lines can still be loaded and the reader decides what that means: the
 * answers show null, a recurring run fails.
 */
#pragma once
// Rows of booking_templates as the repository reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "db/row_schema.h"

namespace korvanta::templates {

// Every column a list or a get answers.
struct StoredTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  std::string lines;  // the stored lines text, parsed by whoever answers it
  std::optional<std::string> last_used;
  std::optional<std::string> relation_id;
  std::optional<std::string> match_iban;
  std::optional<std::string> match_name_contains;
  // An integer as stored; list_templates answers any value other than 0 as true.
  std::int64_t is_recurring = 0;
  std::optional<std::string> recurrence_interval;
  std::optional<std::int64_t> recurring_day;
  std::optional<std::string> next_run_date;
  std::optional<std::string> last_run_date;
};

// What a suggestion or a bank match answers of a template.
struct SuggestedTemplate {
  std::string id;
  std::string name;
  std::string journal_id;
  std::string lines;
  std::optional<std::string> relation_id;
  // Used by find_for_match to compare with the counterparty's name and not passed on in its
  // answer.
  std::optional<std::string> match_name_contains;
};

// A recurring template whose due date has come.
struct DueTemplate {
  std::string id;
  std::string journal_id;
  std::string lines;
  // With recurring_day this decides the step to the next due date: quarterly on day 31 goes from
  // 2026-02-28 to 2026-05-31.
  std::optional<std::string> recurrence_interval;
  std::optional<std::int64_t> recurring_day;
  // Not optional, unlike in StoredTemplate, since a template without a date cannot be due. It is
  // still unparsed text: a value such as 2026-00-01 loads and then fails the run as a storage
  // error.
  std::string next_run_date;
};

// What booking a template needs.
struct BookingSource {
  // No dates here: the booking date comes from the caller.
  std::string journal_id;
  std::string lines;
};

}  // namespace korvanta::templates

namespace korvanta {

// A specialization must stand in a namespace that encloses its primary template, hence the return
// to korvanta. Use `req` for a plain member and `opt` or `tolerant` for an optional one; a new
// member needs its entry here as well.
template <>
inline constexpr auto db::row_schema<templates::StoredTemplate> = db::row(
    db::req(&templates::StoredTemplate::id, "id"),
    db::req(&templates::StoredTemplate::name, "name"),
    db::opt(&templates::StoredTemplate::description, "description"),
    db::req(&templates::StoredTemplate::journal_id, "journal_id"),
    db::req(&templates::StoredTemplate::lines, "lines"),
    db::opt(&templates::StoredTemplate::last_used, "last_used"),
    db::opt(&templates::StoredTemplate::relation_id, "relation_id"),
    db::opt(&templates::StoredTemplate::match_iban, "match_iban"),
    db::opt(&templates::StoredTemplate::match_name_contains, "match_name_contains"),
    db::req(&templates::StoredTemplate::is_recurring, "is_recurring"),
    db::opt(&templates::StoredTemplate::recurrence_interval, "recurrence_interval"),
    // Only the save writes it, always as an integer or NULL; anything else reads as none.
    db::tolerant(&templates::StoredTemplate::recurring_day, "recurring_day"),
    db::opt(&templates::StoredTemplate::next_run_date, "next_run_date"),
    db::opt(&templates::StoredTemplate::last_run_date, "last_run_date"));

// relation_id is `tolerant` here but `opt` in StoredTemplate, so the two reads of that column
// differ in strictness.
template <>
inline constexpr auto db::row_schema<templates::SuggestedTemplate> =
    db::row(db::req(&templates::SuggestedTemplate::id, "id"),
            db::req(&templates::SuggestedTemplate::name, "name"),
            db::req(&templates::SuggestedTemplate::journal_id, "journal_id"),
            db::req(&templates::SuggestedTemplate::lines, "lines"),
            db::tolerant(&templates::SuggestedTemplate::relation_id, "relation_id"),
            db::tolerant(&templates::SuggestedTemplate::match_name_contains,
                         "match_name_contains"));

// A recurring_day that is no integer reads as none, as in the list, so the list and the run see
// the same day.
template <>
inline constexpr auto db::row_schema<templates::DueTemplate> =
    db::row(db::req(&templates::DueTemplate::id, "id"),
            db::req(&templates::DueTemplate::journal_id, "journal_id"),
            db::req(&templates::DueTemplate::lines, "lines"),
            db::opt(&templates::DueTemplate::recurrence_interval, "recurrence_interval"),
            db::tolerant(&templates::DueTemplate::recurring_day, "recurring_day"),
            db::req(&templates::DueTemplate::next_run_date, "next_run_date"));

template <>
inline constexpr auto db::row_schema<templates::BookingSource> =
    db::row(db::req(&templates::BookingSource::journal_id, "journal_id"),
            db::req(&templates::BookingSource::lines, "lines"));

}  // namespace korvanta
