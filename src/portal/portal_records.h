#pragma once
// The request records of the accountant's working routes and the exchange with clients:
// questions on a booking, time entries and the workbench actions over several companies.
// Every body is read within the common 2 MiB JSON limit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::portal {

// POST /transactions/:id/questions.
struct PostMessageBody {
  std::optional<std::string> company_id;
  std::string body;  // the route refuses an over-long text
};

// POST /time-entries.
struct CreateEntryBody {
  std::optional<std::string> company_id;
  std::string action;
  std::int64_t minutes = 0;  // the route refuses below 0 and above 1440
  std::optional<std::string> note;
  std::optional<std::string> entry_date;  // none: today
};

// POST /workbench/bulk-jaarrekening.
struct BulkJaarrekeningBody {
  std::vector<std::string> company_ids;
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
};

// POST /workbench/bulk-workflow.
struct BulkWorkflowBody {
  std::vector<std::string> company_ids;
  std::string status;  // the route refuses a status it does not know
  std::optional<std::string> note;
};

}  // namespace korvanta::portal

namespace korvanta {

template <>
inline constexpr auto json::schema<portal::PostMessageBody> =
    json::record("PostMessageBody", json::opt(&portal::PostMessageBody::company_id, "company_id"),
                 json::req(&portal::PostMessageBody::body, "body"));
template <>
inline constexpr auto json::schema<portal::CreateEntryBody> =
    json::record("CreateEntryBody", json::opt(&portal::CreateEntryBody::company_id, "company_id"),
                 json::req(&portal::CreateEntryBody::action, "action"),
                 json::req(&portal::CreateEntryBody::minutes, "minutes"),
                 json::opt(&portal::CreateEntryBody::note, "note"),
                 json::opt(&portal::CreateEntryBody::entry_date, "entry_date"));
template <>
inline constexpr auto json::schema<portal::BulkJaarrekeningBody> = json::record(
    "BulkJaarrekeningBody", json::req(&portal::BulkJaarrekeningBody::company_ids, "company_ids"),
    json::req(&portal::BulkJaarrekeningBody::fiscal_year, "fiscal_year"),
    json::def(&portal::BulkJaarrekeningBody::post_result_destination, "post_result_destination"),
    json::def(&portal::BulkJaarrekeningBody::exclude_result_accounts, "exclude_result_accounts"));
template <>
inline constexpr auto json::schema<portal::BulkWorkflowBody> = json::record(
    "BulkWorkflowBody", json::req(&portal::BulkWorkflowBody::company_ids, "company_ids"),
    json::req(&portal::BulkWorkflowBody::status, "status"),
    json::opt(&portal::BulkWorkflowBody::note, "note"));

}  // namespace korvanta
