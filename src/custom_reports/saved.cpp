/*
 * Reads, changes and runs saved reports on top of the storage functions and the query engine.
 * Single-report operations first fetch the row as the given user may see it; update and remove
 * then also check the owner before writing. Running a report parses its stored config text and
 * hands it to build_query. The dashboards keep a report's parse or query failure inside its own
 * item, while run and preview return it as the result.
 */
#include "custom_reports/saved.h"

#include <algorithm>

#include "core/date.h"
#include "core/text.h"
#include "core/uuid.h"
#include "custom_reports/repository.h"
#include "json/json.h"

namespace korvanta::custom_reports {

namespace {

// Used both for a missing report and for one the caller may not see, so the two answers do not
// differ.
core::DomainError not_found(std::string_view id) {
  return core::DomainError::not_found("SavedReport", std::string(id));
}

// A report the caller may see but that belongs to another user may not be changed by them.
core::Status check_owner(const StoredReport& row, const std::optional<std::string>& user) {
  // A row without an owner passes for anyone who can see it. A caller without a user compares
  // unequal to any set owner and is refused.
  if (row.owner_user_id && row.owner_user_id != user)
    return core::fail(core::DomainError::access_denied("error.access_denied"));
  return {};
}

// Returns an item rather than a Result, so one report that cannot be run does not take the rest of
// the dashboard with it. The item ends up with either result or error set.
DashboardItem dashboard_item(db::Executor& ex, std::string_view company, StoredReport row) {
  DashboardItem item{std::move(row.id), std::move(row.name), std::move(row.description),
                     row.chart_type.value_or(std::string(default_chart_type())),
                     std::nullopt, std::nullopt};
  // The moves above leave config_json untouched, so it can still be read here. A row without a
  // config is parsed as an empty object.
  auto config = json::read_whole<ReportConfig>(row.config_json.value_or("{}"));
  if (!config) {
    item.error = "config JSON parse: " + config.error().positioned();
    return item;
  }
  auto result = build_query(ex, company, *config);
  if (result)
    item.result = std::move(*result);
  else if (const auto* v = result.error().get_if<core::DomainError::Validation>())
    item.error = v->text;
  else
    item.error = result.error().text();
  return item;
}

core::Result<ReportResult> engine_result(db::Executor& ex, std::string_view company,
                                         const ReportConfig& config) {
  return build_query(ex, company, config);
}

core::Status check_config(const ReportConfig& config) {
  // validate_config answers a message key when something is wrong and nothing when the definition
  // is acceptable.
  if (auto key = validate_config(config))
    return core::fail(core::DomainError::validation(std::string(*key)));
  return {};
}

}  // namespace

core::Status validate_chart_type(std::string_view chart_type) {
  if (chart_type == "none" || chart_type == "bar" || chart_type == "line") return {};
  return core::fail(core::DomainError::validation("error.report.invalid_chart_type"));
}

// Fills columns that were not read. A missing chart type becomes "none" and a missing pin becomes
// false, but a missing report type or visibility becomes an empty string, not the default for new
// reports.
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
  KORVANTA_TRY(rows, storage::visible_reports(ex, company, user));
  return collect_report_list_json(rows);
}

core::Result<StoredReport> get(db::Executor& ex, std::string_view company, std::string_view id,
                               const std::optional<std::string>& user) {
  KORVANTA_TRY(row, storage::visible_report(ex, company, id, user));
  if (!row) return core::fail(not_found(id));
  return std::move(*row);
}

// A failure to read the rows fails the whole call; a failure in one report's query is kept in its
// item.
core::Result<DashboardData> dashboard(db::Executor& ex, std::string_view company,
                                      const std::optional<std::string>& user) {
  KORVANTA_TRY(rows, storage::pinned_reports(ex, company, user));
  DashboardData out;
  for (auto& row : rows) out.items.push_back(dashboard_item(ex, company, std::move(row)));
  return out;
}

core::Result<DashboardData> dashboard_data(db::Executor& ex, const IdsQuery& q,
                                           const std::optional<std::string>& user) {
  const std::string company = q.company_id.value_or("default");
  DashboardData out;
  std::string_view rest = q.ids;
  // Splits at commas, trims each piece and skips blank ones: "r1, ,r2" looks up r1 and r2. A
  // storage error ends the whole call, unlike an id that finds no row.
  while (true) {
    const auto comma = rest.find(',');
    const std::string id = core::trim(rest.substr(0, comma));
    if (!id.empty()) {
      KORVANTA_TRY(row, storage::dashboard_report(ex, company, id, user));
      if (row) out.items.push_back(dashboard_item(ex, company, std::move(*row)));
    }
    // Has to come before the prefix is removed: after the last piece comma is npos, npos + 1 wraps
    // to 0, and the loop would go over the same piece forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

core::Result<std::string> create(db::Executor& ex, std::string_view company,
                                 const CreatePayload& body, const std::optional<std::string>& user) {
  // The trimmed name is both checked and stored, so "  Sales " is saved as "Sales".
  const std::string name = core::trim(body.name);
  if (name.empty()) return core::fail(core::DomainError::validation("error.report.name_required"));
  KORVANTA_CHECK(check_config(body.config));
  KORVANTA_CHECK(validate_chart_type(body.chart_type));
  // A UUID has 36 characters, 4 of them hyphens. Dropping those leaves 32 hex digits, and with the
  // prefix an id of 36 characters; the underscore is not affected.
  std::string id = "rep_" + core::new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  KORVANTA_CHECK(storage::insert_report(
      ex, company,
      {id, name, body.description, body.report_type, config_text(body.config), body.visibility,
       user, body.chart_type, body.pinned_dashboard}));
  return id;
}

// Applies just the fields the body gives. The input is checked before the row is looked up, so an
// invalid name, config or chart type is reported even for a report the caller cannot see.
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
  KORVANTA_TRY(row, storage::visible_report(ex, company, body.id, user));
  // A report the caller cannot see is left alone and answered as changed, like a missing one.
  if (!row) return {};
  KORVANTA_CHECK(check_owner(*row, user));
  storage::ReportChanges changes;
  changes.name = body.name;
  // The description has three cases: not given leaves set_description false, given as null sets it
  // with no text, and given as text sets both. The flag is needed because an empty optional alone
  // could not tell the first two apart.
  changes.set_description = body.description.given();
  if (body.description.is_set()) changes.description = body.description.value();
  changes.visibility = body.visibility;
  changes.config_json = std::move(config);
  changes.chart_type = body.chart_type;
  if (body.pinned_dashboard) changes.pinned_dashboard = *body.pinned_dashboard ? 1 : 0;
  changes.updated_at = now;
  return storage::update_report(ex, company, body.id, changes);
}

core::Status remove(db::Executor& ex, std::string_view company, std::string_view id,
                    const std::optional<std::string>& user) {
  KORVANTA_TRY(row, storage::visible_report(ex, company, id, user));
  if (!row) return core::fail(not_found(id));
  KORVANTA_CHECK(check_owner(*row, user));
  KORVANTA_TRY(deleted, storage::delete_report(ex, company, id));
  // The row was visible a moment ago, but it can be gone by the time of the delete; a count of
  // zero is then answered as not found.
  if (deleted == 0) return core::fail(not_found(id));
  return {};
}

// Seeing a report is enough to run it; the owner is not checked here. The dates change the parsed
// copy of the config, not the stored row.
core::Result<ReportResult> run(db::Executor& ex, std::string_view company, const RunPayload& body,
                               const std::optional<std::string>& user) {
  KORVANTA_TRY(row, storage::visible_report(ex, company, body.id, user));
  if (!row) return core::fail(not_found(body.id));
  auto config = json::read_whole<ReportConfig>(row->config_json.value_or("{}"));
  if (!config)
    return core::fail(
        core::DomainError::validation("config JSON: " + config.error().positioned()));
  if (body.date_from || body.date_to) {
    // Each given date replaces one end of the stored range: 2024-01-01 to 2024-12-31 with date_to
    // 2024-06-30 runs to 2024-06-30. Without a stored range the wide one fills the open end, so
    // date_from 2024-05-01 alone runs to 2099-12-31. With neither date given, the config's own
    // filter stays as it is, even when it has no range.
    DateRange range = config->filter.date_range.value_or(DateRange{"1970-01-01", "2099-12-31"});
    if (body.date_from) range.from = *body.date_from;
    if (body.date_to) range.to = *body.date_to;
    config->filter.date_range = std::move(range);
  }
  return engine_result(ex, company, *config);
}

core::Result<ReportResult> preview(db::Executor& ex, std::string_view company,
                                   const ReportConfig& config) {
  // The definition comes straight from the request, so it gets the same check as in create before
  // it reaches the engine.
  KORVANTA_CHECK(check_config(config));
  return engine_result(ex, company, config);
}

}  // namespace korvanta::custom_reports
