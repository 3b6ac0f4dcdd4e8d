/*
 * Holds the SQL for saved reports, with the company as a condition in each read, update and
 * delete. The four reads add the same visibility condition, built by `visible` with the
 * placeholder number of the user, so that number must match the user's place in the parameter
 * list. The writes take no user and match on company and id.
 */
#include "custom_reports/repository.h"

#include "db/fetch.h"

namespace korvanta::custom_reports::storage {

namespace {

// Who may see a report, bound as ?n (NULL for a caller without a user matches no owner).
std::string visible(int n) {
  // The outer parentheses are needed because AND binds tighter than OR: without them the company
  // and id conditions would apply to the first alternative only, and reports of other companies
  // would come through.
  return "(visibility = 'shared' OR owner_user_id IS NULL OR owner_user_id = ?" +
         std::to_string(n) + ")";
}

db::Param user_param(const std::optional<std::string>& user) {
  return user ? db::Param(*user) : db::Param();
}

// Ends in WHERE so that callers can append their conditions directly.
constexpr std::string_view kDashboardColumns =
    "SELECT id, name, description, chart_type, config_json FROM saved_reports WHERE ";

}  // namespace

core::Result<std::optional<StoredReport>> visible_report(db::Executor& ex,
                                                         std::string_view company,
                                                         std::string_view id,
                                                         const std::optional<std::string>& user) {
  // The user is the third parameter here, after company and id, hence `visible(3)`; the reads
  // without an id use 2.
  const std::string sql = "SELECT id, name, description, report_type, config_json, visibility, "
                          "owner_user_id, chart_type, pinned_dashboard, created_at, updated_at "
                          "FROM saved_reports WHERE company_id = ?1 AND id = ?2 AND " +
                          visible(3);
  return db::fetch_record<StoredReport>(ex, sql, {company, id, user_param(user)});
}

core::Result<std::vector<StoredReport>> visible_reports(db::Executor& ex, std::string_view company,
                                                        const std::optional<std::string>& user) {
  // Leaves out config_json, which a list does not need.
  const std::string sql =
      "SELECT id, name, description, report_type, visibility, owner_user_id, chart_type, "
      "pinned_dashboard, created_at, updated_at FROM saved_reports WHERE company_id = ?1 AND " +
      visible(2) + " ORDER BY updated_at DESC";
  return db::fetch_records<StoredReport>(ex, sql, {company, user_param(user)});
}

core::Result<std::vector<StoredReport>> pinned_reports(db::Executor& ex, std::string_view company,
                                                       const std::optional<std::string>& user) {
  const std::string sql = std::string(kDashboardColumns) +
                          "company_id = ?1 AND pinned_dashboard = 1 AND " + visible(2) +
                          " ORDER BY updated_at DESC";
  return db::fetch_records<StoredReport>(ex, sql, {company, user_param(user)});
}

core::Result<std::optional<StoredReport>> dashboard_report(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view id,
                                                           const std::optional<std::string>& user) {
  const std::string sql =
      std::string(kDashboardColumns) + "company_id = ?1 AND id = ?2 AND " + visible(3);
  return db::fetch_record<StoredReport>(ex, sql, {company, id, user_param(user)});
}

// created_at and updated_at are not in the column list, so the table's own defaults fill them.
core::Status insert_report(db::Executor& ex, std::string_view company, const NewReport& r) {
  return db::run(
      ex,
      "INSERT INTO saved_reports (id, company_id, name, description, report_type, config_json, "
      "visibility, owner_user_id, chart_type, pinned_dashboard) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10)",
      {r.id, company, r.name, r.description, r.report_type, r.config_json, r.visibility,
       user_param(r.owner_user_id), r.chart_type, r.pinned_dashboard});
}

// An absent value is bound as NULL, and COALESCE then keeps the column. That cannot express
// clearing a description, so it has its own flag: with `set_description` true and no description,
// ?2 is 1 and ?3 is NULL, and the column becomes NULL; with the flag false ?3 is ignored.
// updated_at is set in every case, even when nothing else changes.
core::Status update_report(db::Executor& ex, std::string_view company, std::string_view id,
                           const ReportChanges& c) {
  return db::run(ex,
                 "UPDATE saved_reports SET name = COALESCE(?1, name), description = CASE WHEN ?2 "
                 "= 1 THEN ?3 ELSE description END, visibility = COALESCE(?4, visibility), "
                 "config_json = COALESCE(?5, config_json), chart_type = COALESCE(?6, "
                 "chart_type), pinned_dashboard = COALESCE(?7, pinned_dashboard), updated_at = "
                 "?8 WHERE company_id = ?9 AND id = ?10",
                 {c.name, c.set_description, c.description, c.visibility, c.config_json,
                  c.chart_type, c.pinned_dashboard, c.updated_at, company, id});
}

// Gives 0 when no row of this company has the id, which lets the caller tell a missing report from
// a deleted one.
core::Result<std::int64_t> delete_report(db::Executor& ex, std::string_view company,
                                         std::string_view id) {
  return db::storage_result(
      ex.execute("DELETE FROM saved_reports WHERE company_id = ?1 AND id = ?2", {company, id}));
}

}  // namespace korvanta::custom_reports::storage
