#include "custom_reports/saved.h"

#include <algorithm>

#include "core/date.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "json/json.h"

namespace korvanta::custom_reports {

namespace {

// Who may see a report: shared, without owner, or owned by the caller, bound as ?n (NULL for a
// caller without a user matches no owner).
std::string visible(int n) {
  return "(visibility = 'shared' OR owner_user_id IS NULL OR owner_user_id = ?" +
         std::to_string(n) + ")";
}

constexpr std::string_view kListColumns =
    "id, name, description, report_type, visibility, owner_user_id, chart_type, pinned_dashboard, "
    "created_at, updated_at";

db::Param user_param(const std::optional<std::string>& user) {
  return user ? db::Param(*user) : db::Param();
}

core::DomainError not_found(std::string_view id) {
  return core::DomainError::not_found("SavedReport", std::string(id));
}

// The one visible row of the company with this id, with every column; none when absent or
// hidden from the caller.
core::Result<std::optional<StoredReport>> find_visible(db::Executor& ex, std::string_view company,
                                                       std::string_view id,
                                                       const std::optional<std::string>& user) {
  const std::string sql = "SELECT id, name, description, report_type, config_json, visibility, "
                          "owner_user_id, chart_type, pinned_dashboard, created_at, updated_at "
                          "FROM saved_reports WHERE company_id = ?1 AND id = ?2 AND " +
                          visible(3);
  return db::fetch_record<StoredReport>(ex, sql, {company, id, user_param(user)});
}

// A report the caller may see but that belongs to another user may not be changed by them.
core::Status check_owner(const StoredReport& row, const std::optional<std::string>& user) {
  if (row.owner_user_id && row.owner_user_id != user)
    return core::fail(core::DomainError::access_denied("error.access_denied"));
  return {};
}

DashboardItem dashboard_item(db::Executor& ex, std::string_view company, StoredReport row) {
  DashboardItem item{std::move(row.id), std::move(row.name), std::move(row.description),
                     row.chart_type.value_or(std::string(default_chart_type())),
                     std::nullopt, std::nullopt};
  auto config = json::read_whole<ReportConfig>(row.config_json.value_or("{}"));
  if (!config) {
    item.error = "config JSON parse: " + config.error().positioned();
    return item;
  }
  auto result = build_query(ex, company, *config);
  if (result)
    item.result = std::move(*result);
  else
    item.error = std::move(result.error());
  return item;
}

core::Result<ReportResult> engine_result(db::Executor& ex, std::string_view company,
                                         const ReportConfig& config) {
  auto result = build_query(ex, company, config);
  if (!result) return core::fail(core::DomainError::validation(std::move(result.error())));
  return std::move(*result);
}

core::Status check_config(const ReportConfig& config) {
  if (auto key = validate_config(config))
    return core::fail(core::DomainError::validation(std::string(*key)));
  return {};
}

}  // namespace

core::Status validate_chart_type(std::string_view chart_type) {
  if (chart_type == "none" || chart_type == "bar" || chart_type == "line") return {};
  return core::fail(core::DomainError::validation("error.report.invalid_chart_type"));
}

ListItem list_row_json(const StoredReport& row) {
  return {row.id,
          row.name,
          row.description,
          row.report_type.value_or(""),
          row.visibility.value_or(""),
          row.owner_user_id,
          row.chart_type.value_or(std::string(default_chart_type())),
          row.pinned_dashboard.value_or(0) != 0,
          row.created_at.value_or(""),
          row.updated_at.value_or("")};
}

ReportList collect_report_list_json(const std::vector<StoredReport>& rows) {
  ReportList out;
  out.items.reserve(rows.size());
  for (const auto& row : rows) out.items.push_back(list_row_json(row));
  return out;
}

core::Result<ReportList> list(db::Executor& ex, std::string_view company,
                              const std::optional<std::string>& user) {
  const std::string sql = "SELECT " + std::string(kListColumns) +
                          " FROM saved_reports WHERE company_id = ?1 AND " + visible(2) +
                          " ORDER BY updated_at DESC";
  KORVANTA_TRY(rows, db::fetch_records<StoredReport>(ex, sql, {company, user_param(user)}));
  return collect_report_list_json(rows);
}

core::Result<StoredReport> get(db::Executor& ex, std::string_view company, std::string_view id,
                               const std::optional<std::string>& user) {
  KORVANTA_TRY(row, find_visible(ex, company, id, user));
  if (!row) return core::fail(not_found(id));
  return std::move(*row);
}

core::Result<DashboardData> dashboard(db::Executor& ex, std::string_view company,
                                      const std::optional<std::string>& user) {
  const std::string sql =
      "SELECT id, name, description, chart_type, config_json FROM saved_reports WHERE "
      "company_id = ?1 AND pinned_dashboard = 1 AND " +
      visible(2) + " ORDER BY updated_at DESC";
  KORVANTA_TRY(rows, db::fetch_records<StoredReport>(ex, sql, {company, user_param(user)}));
  DashboardData out;
  for (auto& row : rows) out.items.push_back(dashboard_item(ex, company, std::move(row)));
  return out;
}

core::Result<DashboardData> dashboard_data(db::Executor& ex, const IdsQuery& q,
                                           const std::optional<std::string>& user) {
  const std::string company = q.company_id.value_or("default");
  DashboardData out;
  std::string_view rest = q.ids;
  while (true) {
    const auto comma = rest.find(',');
    const std::string id = core::trim(rest.substr(0, comma));
    if (!id.empty()) {
      const std::string sql =
          "SELECT id, name, description, chart_type, config_json FROM saved_reports WHERE "
          "company_id = ?1 AND id = ?2 AND " +
          visible(3);
      KORVANTA_TRY(row, db::fetch_record<StoredReport>(ex, sql, {company, id, user_param(user)}));
      if (row) out.items.push_back(dashboard_item(ex, company, std::move(*row)));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const CreatePayload& body, const std::optional<std::string>& user) {
  const std::string name = core::trim(body.name);
  if (name.empty()) return core::fail(core::DomainError::validation("error.report.name_required"));
  KORVANTA_CHECK(check_config(body.config));
  KORVANTA_CHECK(validate_chart_type(body.chart_type));
  std::string id = "rep_" + core::new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  KORVANTA_CHECK(db::run(
      ex,
      "INSERT INTO saved_reports (id, company_id, name, description, report_type, config_json, "
      "visibility, owner_user_id, chart_type, pinned_dashboard) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10)",
      {id, company, name, body.description, body.report_type, config_text(body.config),
       body.visibility, user_param(user), body.chart_type, body.pinned_dashboard}));
  return id;
}

core::Status update(db::Executor& ex, std::string_view company, const UpdatePayload& body,
                    const std::optional<std::string>& user) {
  if (body.name && core::trim(*body.name).empty())
    return core::fail(core::DomainError::validation("error.report.name_required"));
  const std::string now = core::rfc3339_utc(core::now());
  std::optional<std::string> config;
  if (body.config) {
    KORVANTA_CHECK(check_config(*body.config));
    config = config_text(*body.config);
  }
  if (body.chart_type) KORVANTA_CHECK(validate_chart_type(*body.chart_type));
  KORVANTA_TRY(row, find_visible(ex, company, body.id, user));
  // A report the caller cannot see is left alone and answered as changed, like a missing one.
  if (!row) return {};
  KORVANTA_CHECK(check_owner(*row, user));
  std::optional<std::int64_t> pinned;
  if (body.pinned_dashboard) pinned = *body.pinned_dashboard ? 1 : 0;
  std::optional<std::string> description;
  if (body.description.is_set()) description = body.description.value();
  return db::run(ex,
                 "UPDATE saved_reports SET name = COALESCE(?1, name), description = CASE WHEN ?2 "
                 "= 1 THEN ?3 ELSE description END, visibility = COALESCE(?4, visibility), "
                 "config_json = COALESCE(?5, config_json), chart_type = COALESCE(?6, "
                 "chart_type), pinned_dashboard = COALESCE(?7, pinned_dashboard), updated_at = "
                 "?8 WHERE company_id = ?9 AND id = ?10",
                 {body.name, body.description.given(), description, body.visibility, config,
                  body.chart_type, pinned, now, company, body.id});
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id,
                    const std::optional<std::string>& user) {
  KORVANTA_TRY(row, find_visible(ex, company, id, user));
  if (!row) return core::fail(not_found(id));
  KORVANTA_CHECK(check_owner(*row, user));
  KORVANTA_TRY(deleted, db::storage_result(ex.execute(
                            "DELETE FROM saved_reports WHERE company_id = ?1 AND id = ?2",
                            {company, id})));
  if (deleted == 0) return core::fail(not_found(id));
  return {};
}

core::Result<ReportResult> run(db::Executor& ex, std::string_view company, const RunPayload& body,
                               const std::optional<std::string>& user) {
  KORVANTA_TRY(row, find_visible(ex, company, body.id, user));
  if (!row) return core::fail(not_found(body.id));
  auto config = json::read_whole<ReportConfig>(row->config_json.value_or("{}"));
  if (!config)
    return core::fail(
        core::DomainError::validation("config JSON: " + config.error().positioned()));
  if (body.date_from || body.date_to) {
    DateRange range = config->filter.date_range.value_or(DateRange{"1970-01-01", "2099-12-31"});
    if (body.date_from) range.from = *body.date_from;
    if (body.date_to) range.to = *body.date_to;
    config->filter.date_range = std::move(range);
  }
  return engine_result(ex, company, *config);
}

core::Result<ReportResult> preview(db::Executor& ex, std::string_view company,
                                   const ReportConfig& config) {
  KORVANTA_CHECK(check_config(config));
  return engine_result(ex, company, config);
}

}  // namespace korvanta::custom_reports
