#pragma once
// The request records of the custom-report routes (/api/v1/custom-reports): trying out,
// storing, changing, running and deleting a report definition. Every body is read within the
// common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "custom_reports/report_config.h"
#include "json/record.h"

namespace korvanta::custom_reports {

// POST /custom-reports/preview.
struct PreviewPayload {
  std::optional<std::string> company_id;
  ReportConfig config;
};

// POST /custom-reports/create.
struct CreatePayload {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;  // the stored column checks it
  std::string visibility;   // "private" or "shared"
  std::optional<std::string> owner_user_id;
  ReportConfig config;
  std::string chart_type;  // "none", "bar" or "line"; the route checks it
  bool pinned_dashboard = false;
};

// POST /custom-reports/update: absent or null members leave the stored values, except the
// description, which null removes.
struct UpdatePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  json::Clearable<std::string> description;
  std::optional<std::string> visibility;
  std::optional<ReportConfig> config;
  std::optional<std::string> chart_type;
  std::optional<bool> pinned_dashboard;
};

// POST /custom-reports/run: a stored definition, its date range optionally replaced.
struct RunPayload {
  std::optional<std::string> company_id;
  std::string id;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

// POST /custom-reports/delete.
struct IdPayload {
  std::string id;
  std::optional<std::string> company_id;
};

// The answers of the changes: {"id", "status": "created"}, {"status": "updated" or "deleted"}.
struct CreatedAnswer {
  std::string id;
  std::string status = "created";
};
struct StatusAnswer {
  std::string status;
};

}  // namespace korvanta::custom_reports

namespace korvanta {

template <>
inline constexpr auto json::schema<custom_reports::PreviewPayload> = json::record(
    "PreviewPayload", json::opt_tail(&custom_reports::PreviewPayload::company_id, "company_id"),
    json::req(&custom_reports::PreviewPayload::config, "config"));
template <>
inline constexpr auto json::schema<custom_reports::CreatePayload> = json::record(
    "CreatePayload", json::opt_tail(&custom_reports::CreatePayload::company_id, "company_id"),
    json::req(&custom_reports::CreatePayload::name, "name"),
    json::opt_tail(&custom_reports::CreatePayload::description, "description"),
    json::def(&custom_reports::CreatePayload::report_type, "report_type", "ledger"),
    json::def(&custom_reports::CreatePayload::visibility, "visibility", "private"),
    json::opt_tail(&custom_reports::CreatePayload::owner_user_id, "owner_user_id"),
    json::req(&custom_reports::CreatePayload::config, "config"),
    json::def(&custom_reports::CreatePayload::chart_type, "chart_type", "none"),
    json::def(&custom_reports::CreatePayload::pinned_dashboard, "pinned_dashboard"));
template <>
inline constexpr auto json::schema<custom_reports::UpdatePayload> = json::record(
    "UpdatePayload", json::req(&custom_reports::UpdatePayload::id, "id"),
    json::opt_tail(&custom_reports::UpdatePayload::company_id, "company_id"),
    json::opt_tail(&custom_reports::UpdatePayload::name, "name"),
    json::clear_tail(&custom_reports::UpdatePayload::description, "description"),
    json::opt_tail(&custom_reports::UpdatePayload::visibility, "visibility"),
    json::opt_tail(&custom_reports::UpdatePayload::config, "config"),
    json::opt_tail(&custom_reports::UpdatePayload::chart_type, "chart_type"),
    json::opt_tail(&custom_reports::UpdatePayload::pinned_dashboard, "pinned_dashboard"));
template <>
inline constexpr auto json::schema<custom_reports::RunPayload> = json::record(
    "RunPayload", json::opt_tail(&custom_reports::RunPayload::company_id, "company_id"),
    json::req(&custom_reports::RunPayload::id, "id"),
    json::opt_tail(&custom_reports::RunPayload::date_from, "date_from"),
    json::opt_tail(&custom_reports::RunPayload::date_to, "date_to"));
template <>
inline constexpr auto json::schema<custom_reports::IdPayload> =
    json::record("IdPayload", json::req(&custom_reports::IdPayload::id, "id"),
                 json::opt_tail(&custom_reports::IdPayload::company_id, "company_id"));

template <>
inline constexpr auto json::schema<custom_reports::CreatedAnswer> =
    json::record("CreatedAnswer", json::req(&custom_reports::CreatedAnswer::id, "id"),
                 json::req(&custom_reports::CreatedAnswer::status, "status"));
template <>
inline constexpr auto json::schema<custom_reports::StatusAnswer> =
    json::record("StatusAnswer", json::req(&custom_reports::StatusAnswer::status, "status"));

}  // namespace korvanta
