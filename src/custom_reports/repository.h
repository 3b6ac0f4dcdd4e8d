#pragma once
// The saved_reports table. Every read answers only the reports the user may see: shared ones,
// those without an owner and the user's own (a caller without a user owns none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "custom_reports/saved.h"
#include "db/pool.h"

namespace korvanta::custom_reports::storage {

// The report with every column; none when absent or hidden from the user.
core::Result<std::optional<StoredReport>> visible_report(db::Executor& ex,
                                                         std::string_view company,
                                                         std::string_view id,
                                                         const std::optional<std::string>& user);
// The list columns of the visible reports, newest updated_at first.
core::Result<std::vector<StoredReport>> visible_reports(db::Executor& ex, std::string_view company,
                                                        const std::optional<std::string>& user);
// What the dashboard runs (id, name, description, chart type, definition): the visible pinned
// reports newest updated_at first, or one visible report.
core::Result<std::vector<StoredReport>> pinned_reports(db::Executor& ex, std::string_view company,
                                                       const std::optional<std::string>& user);
core::Result<std::optional<StoredReport>> dashboard_report(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view id,
                                                           const std::optional<std::string>& user);

struct NewReport {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string report_type;
  std::string config_json;
  std::string visibility;
  std::optional<std::string> owner_user_id;
  std::string chart_type;
  bool pinned_dashboard = false;
};
core::Status insert_report(db::Executor& ex, std::string_view company, const NewReport& report);

// The changes of an update: none leaves a column as it is; the description is replaced (by
// none too) when `set_description`.
struct ReportChanges {
  std::optional<std::string> name;
  bool set_description = false;
  std::optional<std::string> description;
  std::optional<std::string> visibility;
  std::optional<std::string> config_json;
  std::optional<std::string> chart_type;
  std::optional<std::int64_t> pinned_dashboard;
  std::string updated_at;
};
core::Status update_report(db::Executor& ex, std::string_view company, std::string_view id,
                           const ReportChanges& changes);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_report(db::Executor& ex, std::string_view company,
                                         std::string_view id);

}  // namespace korvanta::custom_reports::storage
