#pragma once
// The request records of the booking-template routes (/api/v1/templates): saving a template
// and booking one or all due templates now. Every body is read within the common 2 MiB JSON
// limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "templates/template_line.h"

namespace korvanta::templates {

// POST /templates: stored in place of a template with the same id.
struct BookingTemplate {
  std::optional<std::string> id;  // none: the route makes a new id
  std::string company_id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  std::vector<TemplateLine> lines;
  std::optional<std::string> relation_id;
  std::optional<std::string> match_iban;
  std::optional<std::string> match_name_contains;  // a plain text, compared as a substring
  std::optional<bool> is_recurring;
  std::optional<std::string> recurrence_interval;
  std::optional<std::int32_t> recurring_day;
  std::optional<std::string> next_run_date;
  std::optional<std::string> last_run_date;  // not stored by the save
};

// POST /templates/run-one.
struct RunOneBody {
  std::optional<std::string> company_id;
  std::string id;
};

// POST /templates/run-recurring.
struct RunBody {
  std::optional<std::string> company_id;
};

}  // namespace korvanta::templates

namespace korvanta {

template <>
inline constexpr auto json::schema<templates::BookingTemplate> =
    json::record("BookingTemplate", json::opt(&templates::BookingTemplate::id, "id"),
                 json::req(&templates::BookingTemplate::company_id, "company_id"),
                 json::req(&templates::BookingTemplate::name, "name"),
                 json::opt(&templates::BookingTemplate::description, "description"),
                 json::req(&templates::BookingTemplate::journal_id, "journal_id"),
                 json::req(&templates::BookingTemplate::lines, "lines"),
                 json::opt(&templates::BookingTemplate::relation_id, "relation_id"),
                 json::opt(&templates::BookingTemplate::match_iban, "match_iban"),
                 json::opt(&templates::BookingTemplate::match_name_contains, "match_name_contains"),
                 json::opt(&templates::BookingTemplate::is_recurring, "is_recurring"),
                 json::opt(&templates::BookingTemplate::recurrence_interval, "recurrence_interval"),
                 json::opt(&templates::BookingTemplate::recurring_day, "recurring_day"),
                 json::opt(&templates::BookingTemplate::next_run_date, "next_run_date"),
                 json::opt(&templates::BookingTemplate::last_run_date, "last_run_date"));
template <>
inline constexpr auto json::schema<templates::RunOneBody> =
    json::record("RunOneBody", json::opt(&templates::RunOneBody::company_id, "company_id"),
                 json::req(&templates::RunOneBody::id, "id"));
template <>
inline constexpr auto json::schema<templates::RunBody> =
    json::record("RunBody", json::opt(&templates::RunBody::company_id, "company_id"));

}  // namespace korvanta
