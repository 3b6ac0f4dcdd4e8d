#pragma once
// The records of the workbench routes: the bulk workflow body and its answer, and the body of
// the bulk annual-report archive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::workbench {

struct BulkWorkflowBody {
  std::vector<std::string> company_ids;
  std::string status;
  std::optional<std::string> note;
};

// A listed company that was left unchanged, and why.
struct WorkflowFailure {
  std::string company_id;  // as sent
  std::string error_key;
};

struct BulkWorkflowAnswer {
  std::string status = "applied";
  std::int64_t updated = 0;
  std::vector<WorkflowFailure> failed;
  std::string new_status;
};

// The companies and the year of a bulk annual-report archive; the two options go unchanged to
// every company's report.
struct BulkJaarrekeningBody {
  std::vector<std::string> company_ids;
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
};

}  // namespace korvanta::workbench

namespace korvanta {
template <>
inline constexpr auto json::schema<workbench::BulkWorkflowBody> = json::record(
    "BulkWorkflowBody", json::req(&workbench::BulkWorkflowBody::company_ids, "company_ids"),
    json::req(&workbench::BulkWorkflowBody::status, "status"),
    json::opt(&workbench::BulkWorkflowBody::note, "note"));
template <>
inline constexpr auto json::schema<workbench::WorkflowFailure> = json::record(
    "WorkflowFailure", json::req(&workbench::WorkflowFailure::company_id, "company_id"),
    json::req(&workbench::WorkflowFailure::error_key, "error_key"));
template <>
inline constexpr auto json::schema<workbench::BulkWorkflowAnswer> = json::record(
    "BulkWorkflowAnswer", json::req(&workbench::BulkWorkflowAnswer::status, "status"),
    json::req(&workbench::BulkWorkflowAnswer::updated, "updated"),
    json::req(&workbench::BulkWorkflowAnswer::failed, "failed"),
    json::req(&workbench::BulkWorkflowAnswer::new_status, "new_status"));
template <>
inline constexpr auto json::schema<workbench::BulkJaarrekeningBody> = json::record(
    "BulkJaarrekeningBody",
    json::req(&workbench::BulkJaarrekeningBody::company_ids, "company_ids"),
    json::req(&workbench::BulkJaarrekeningBody::fiscal_year, "fiscal_year"),
    json::def(&workbench::BulkJaarrekeningBody::post_result_destination, "post_result_destination"),
    json::def(&workbench::BulkJaarrekeningBody::exclude_result_accounts, "exclude_result_accounts"));
}  // namespace korvanta
