#pragma once
// Saved custom reports: the rows of saved_reports as the routes read and change them, the one
// rule of who may see a report, and the dashboard figures of a set of reports. A report that the
// caller may not see is treated everywhere as if it did not exist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "custom_reports/custom_report_records.h"
#include "custom_reports/engine.h"
#include "custom_reports/query_records.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "json/record.h"

namespace korvanta::custom_reports {

// One saved_reports row as read; a column a statement does not select, or that does not read
// as its kind, is none.
struct StoredReport {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> report_type;
  std::optional<std::string> config_json;
  std::optional<std::string> visibility;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> chart_type;
  std::optional<std::int64_t> pinned_dashboard;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// A report in the list.
struct ListItem {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;
  std::string visibility;
  std::optional<std::string> owner_user_id;
  std::string chart_type;
  bool pinned_dashboard = false;
  std::string created_at;
  std::string updated_at;
};
struct ReportList {
  std::vector<ListItem> items;
};

// A report on the dashboard: its result, or why it cannot be run.
struct DashboardItem {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string chart_type;
  std::optional<ReportResult> result;
  std::optional<std::string> error;
};
struct DashboardData {
  std::vector<DashboardItem> items;
};

inline std::string_view default_chart_type() { return "none"; }
inline std::string_view default_visibility() { return "private"; }
inline std::string_view default_report_type() { return "ledger"; }
// "none", "bar" or "line" exactly; else Validation "error.report.invalid_chart_type".
core::Status validate_chart_type(std::string_view chart_type);

// The list object of one row, and of every row in order.
ListItem list_row_json(const StoredReport& row);
ReportList collect_report_list_json(const std::vector<StoredReport>& rows);

// The company's reports that `user` may see, newest updated_at first.
core::Result<ReportList> list(db::Executor& ex, std::string_view company,
                              const std::optional<std::string>& user);
// The report with every column, when `user` may see it; NotFound "SavedReport" otherwise.
core::Result<StoredReport> get(db::Executor& ex, std::string_view company, std::string_view id,
                               const std::optional<std::string>& user);
// The visible pinned reports, each run through the engine, newest updated_at first.
core::Result<DashboardData> dashboard(db::Executor& ex, std::string_view company,
                                      const std::optional<std::string>& user);
// The reports the comma-separated ids name, in that order, repeats run again; ids that name no
// report the user may see are passed over.
core::Result<DashboardData> dashboard_data(db::Executor& ex, const IdsQuery& q,
                                           const std::optional<std::string>& user);

// Answers the new id ("rep_" and 32 hex digits). The owner is the caller's own user.
core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const CreatePayload& body, const std::optional<std::string>& user);
core::Status update(db::Executor& ex, std::string_view company, const UpdatePayload& body,
                    const std::optional<std::string>& user);
core::Status remove(db::Executor& ex, std::string_view company, std::string_view id,
                    const std::optional<std::string>& user);

// Runs a saved report, its stored date range replaced in part or whole by the run's dates.
core::Result<ReportResult> run(db::Executor& ex, std::string_view company, const RunPayload& body,
                               const std::optional<std::string>& user);
// Runs a definition that is not stored.
core::Result<ReportResult> preview(db::Executor& ex, std::string_view company,
                                   const ReportConfig& config);

}  // namespace korvanta::custom_reports

namespace korvanta {
template <>
inline constexpr auto db::row_schema<custom_reports::StoredReport> =
    db::row(db::req(&custom_reports::StoredReport::id, "id"),
            db::req(&custom_reports::StoredReport::name, "name"),
            db::tolerant(&custom_reports::StoredReport::description, "description"),
            db::tolerant(&custom_reports::StoredReport::report_type, "report_type"),
            db::tolerant(&custom_reports::StoredReport::config_json, "config_json"),
            db::tolerant(&custom_reports::StoredReport::visibility, "visibility"),
            db::tolerant(&custom_reports::StoredReport::owner_user_id, "owner_user_id"),
            db::tolerant(&custom_reports::StoredReport::chart_type, "chart_type"),
            db::tolerant(&custom_reports::StoredReport::pinned_dashboard, "pinned_dashboard"),
            db::tolerant(&custom_reports::StoredReport::created_at, "created_at"),
            db::tolerant(&custom_reports::StoredReport::updated_at, "updated_at"));

template <>
inline constexpr auto json::schema<custom_reports::ListItem> = json::record(
    "ListItem", json::req(&custom_reports::ListItem::id, "id"),
    json::req(&custom_reports::ListItem::name, "name"),
    json::opt(&custom_reports::ListItem::description, "description"),
    json::req(&custom_reports::ListItem::report_type, "report_type"),
    json::req(&custom_reports::ListItem::visibility, "visibility"),
    json::opt(&custom_reports::ListItem::owner_user_id, "owner_user_id"),
    json::req(&custom_reports::ListItem::chart_type, "chart_type"),
    json::req(&custom_reports::ListItem::pinned_dashboard, "pinned_dashboard"),
    json::req(&custom_reports::ListItem::created_at, "created_at"),
    json::req(&custom_reports::ListItem::updated_at, "updated_at"));
template <>
inline constexpr auto json::schema<custom_reports::ReportList> =
    json::record("ReportList", json::req(&custom_reports::ReportList::items, "items"));
template <>
inline constexpr auto json::schema<custom_reports::DashboardItem> = json::record(
    "DashboardItem", json::req(&custom_reports::DashboardItem::id, "id"),
    json::req(&custom_reports::DashboardItem::name, "name"),
    json::opt(&custom_reports::DashboardItem::description, "description"),
    json::req(&custom_reports::DashboardItem::chart_type, "chart_type"),
    json::opt(&custom_reports::DashboardItem::result, "result").omit(),
    json::opt(&custom_reports::DashboardItem::error, "error").omit());
template <>
inline constexpr auto json::schema<custom_reports::DashboardData> =
    json::record("DashboardData", json::req(&custom_reports::DashboardData::items, "items"));
}  // namespace korvanta
