/*
 * Plain structs for the JSON answers, each paired further down with a json::schema specialisation
 * that ties its members to their JSON keys. Default member values supply the fixed or fallback
 * texts, so code that builds an answer sets only what differs. Optional members are listed with
 * json::opt and plain ones with json::req. CompanyList, DashboardItem, Dashboard and PurgeAnswer
 * hold other records, whose schemas stand above theirs.
 */
#pragma once
// The answer records of the company routes (/api/v1/companies).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::companies {

// Since status comes first, positional initialisation with a new id would put that id in status;
// set the member id by name.
struct CreatedAnswer {
  std::string status = "created";
  std::string id;
};
// Has the shape of CreatedAnswer but is a type of its own, because the default status and the
// schema's record name both hang on the type.
struct UpdatedAnswer {
  std::string status = "updated";
  std::string id;
};

// An item with only its id, name and created_at filled reads as an active company that is no
// scenario.
struct CompanyListItem {
  std::string id, name, created_at;
  std::optional<std::string> parent_company_id;
  bool is_scenario = false;
  std::optional<std::string> scenario_label;
  std::string workflow_status = "active";
  std::optional<std::string> workflow_status_at, workflow_note;
};
// The items are wrapped in an object instead of being a bare array, so members can be added beside
// them later without changing the outer shape. No companies means an empty vector.
struct CompanyList {
  std::vector<CompanyListItem> items;
};

// The two country members cannot express absence: a stored row without a country has to leave the
// "NL" default in place. The kvk_number is no column of the company row; it is read separately
// from the settings with storage::company_kvk.
struct CompanyDetail {
  std::string id, name;
  std::optional<std::string> tax_ident;
  std::string tax_registration_country = "NL";
  std::optional<std::string> street, city, postal_code;
  std::string country = "NL";
  std::string created_at;
  std::optional<std::string> kvk_number;
};

// The total need not equal the sum of the other three. storage::review_counts counts each
// transaction in it, so with two open, one approved and one without a status the answer is open 2,
// question 0, approved 1, total 4.
struct ReviewCounts {
  std::int64_t open = 0, question = 0, approved = 0, total = 0;
};
struct DashboardItem {
  std::string id, name;
  ReviewCounts review;
  // Optional, so that 0 days stays distinct from having no figure at all.
  std::optional<std::int64_t> vat_deadline_days;
  std::string workflow_status = "active";
  std::optional<std::string> workflow_status_at, workflow_note;
  // A plain number, while storage::minutes_in_month may return none; the code that fills this has
  // to settle on a value, and 0 is what stays when it sets nothing.
  std::int64_t minutes_this_month = 0;
};
struct Dashboard {
  std::string as_of;
  std::vector<DashboardItem> items;
};

// Here status is the outcome of the request and workflow_status the state of the company, whereas
// in WorkflowBody the member status carries the requested state.
struct WorkflowAnswer {
  std::string status = "updated";
  std::string id, workflow_status, workflow_status_at;
};

// These seven figures do not add up to all rows removed: the purge also empties other tables with
// a company_id, such as settings and user_companies.
struct PurgeCounts {
  std::int64_t relaties = 0, rekeningen = 0, boekingen = 0, boekingsregels = 0, dagboeken = 0,
               btw_codes = 0, documenten = 0;
};
// The figures in deleted have to be counted before the purge runs, because
// storage::delete_company_rows reports only success or failure.
struct PurgeAnswer {
  std::string status = "purged";
  std::string company_id;
  PurgeCounts deleted;
  std::string message =
      "All data for this company has been permanently deleted. Use XAF import to restore from "
      "backup.";
};

}  // namespace korvanta::companies

namespace korvanta {
using companies::CompanyListItem, companies::CompanyDetail, companies::DashboardItem;
// The quoted text is the JSON key and is independent of the member's C++ name: renaming the member
// leaves the answer as it was, changing the text alters it for clients.
template <>
inline constexpr auto json::schema<companies::CreatedAnswer> =
    json::record("CreatedAnswer", json::req(&companies::CreatedAnswer::status, "status"),
                 json::req(&companies::CreatedAnswer::id, "id"));
template <>
inline constexpr auto json::schema<companies::UpdatedAnswer> =
    json::record("UpdatedAnswer", json::req(&companies::UpdatedAnswer::status, "status"),
                 json::req(&companies::UpdatedAnswer::id, "id"));
// The list is kept by hand, so a member added to CompanyListItem needs its own entry here.
template <>
inline constexpr auto json::schema<CompanyListItem> = json::record(
    "CompanyListItem", json::req(&CompanyListItem::id, "id"), json::req(&CompanyListItem::name, "name"),
    json::req(&CompanyListItem::created_at, "created_at"),
    json::opt(&CompanyListItem::parent_company_id, "parent_company_id"),
    json::req(&CompanyListItem::is_scenario, "is_scenario"),
    json::opt(&CompanyListItem::scenario_label, "scenario_label"),
    json::req(&CompanyListItem::workflow_status, "workflow_status"),
    json::opt(&CompanyListItem::workflow_status_at, "workflow_status_at"),
    json::opt(&CompanyListItem::workflow_note, "workflow_note"));
// Stays below the schema of CompanyListItem, as a specialisation has to be declared before
// anything uses it.
template <>
inline constexpr auto json::schema<companies::CompanyList> =
    json::record("CompanyList", json::req(&companies::CompanyList::items, "items"));
template <>
inline constexpr auto json::schema<CompanyDetail> = json::record(
    "CompanyDetail", json::req(&CompanyDetail::id, "id"), json::req(&CompanyDetail::name, "name"),
    json::opt(&CompanyDetail::tax_ident, "tax_ident"),
    json::req(&CompanyDetail::tax_registration_country, "tax_registration_country"),
    json::opt(&CompanyDetail::street, "street"), json::opt(&CompanyDetail::city, "city"),
    json::opt(&CompanyDetail::postal_code, "postal_code"),
    json::req(&CompanyDetail::country, "country"),
    json::req(&CompanyDetail::created_at, "created_at"),
    json::opt(&CompanyDetail::kvk_number, "kvk_number"));
template <>
inline constexpr auto json::schema<companies::ReviewCounts> = json::record(
    "ReviewCounts", json::req(&companies::ReviewCounts::open, "open"),
    json::req(&companies::ReviewCounts::question, "question"),
    json::req(&companies::ReviewCounts::approved, "approved"),
    json::req(&companies::ReviewCounts::total, "total"));
// The counts form a record of their own under "review", so this relies on the ReviewCounts schema
// above.
template <>
inline constexpr auto json::schema<DashboardItem> = json::record(
    "DashboardItem", json::req(&DashboardItem::id, "id"), json::req(&DashboardItem::name, "name"),
    json::req(&DashboardItem::review, "review"),
    json::opt(&DashboardItem::vat_deadline_days, "vat_deadline_days"),
    json::req(&DashboardItem::workflow_status, "workflow_status"),
    json::opt(&DashboardItem::workflow_status_at, "workflow_status_at"),
    json::opt(&DashboardItem::workflow_note, "workflow_note"),
    json::req(&DashboardItem::minutes_this_month, "minutes_this_month"));
template <>
inline constexpr auto json::schema<companies::Dashboard> =
    json::record("Dashboard", json::req(&companies::Dashboard::as_of, "as_of"),
                 json::req(&companies::Dashboard::items, "items"));
template <>
inline constexpr auto json::schema<companies::WorkflowAnswer> = json::record(
    "WorkflowAnswer", json::req(&companies::WorkflowAnswer::status, "status"),
    json::req(&companies::WorkflowAnswer::id, "id"),
    json::req(&companies::WorkflowAnswer::workflow_status, "workflow_status"),
    json::req(&companies::WorkflowAnswer::workflow_status_at, "workflow_status_at"));
template <>
inline constexpr auto json::schema<companies::PurgeCounts> = json::record(
    "PurgeCounts", json::req(&companies::PurgeCounts::relaties, "relaties"),
    json::req(&companies::PurgeCounts::rekeningen, "rekeningen"),
    json::req(&companies::PurgeCounts::boekingen, "boekingen"),
    json::req(&companies::PurgeCounts::boekingsregels, "boekingsregels"),
    json::req(&companies::PurgeCounts::dagboeken, "dagboeken"),
    json::req(&companies::PurgeCounts::btw_codes, "btw_codes"),
    json::req(&companies::PurgeCounts::documenten, "documenten"));
// The company is keyed "company_id" here, not "id" as in the created and updated answers.
template <>
inline constexpr auto json::schema<companies::PurgeAnswer> = json::record(
    "PurgeAnswer", json::req(&companies::PurgeAnswer::status, "status"),
    json::req(&companies::PurgeAnswer::company_id, "company_id"),
    json::req(&companies::PurgeAnswer::deleted, "deleted"),
    json::req(&companies::PurgeAnswer::message, "message"));
}  // namespace korvanta
