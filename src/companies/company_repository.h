#pragma once
// Rows the rest of the system takes for granted: a company by id, and the first administrator
// of an empty installation. Errors carry the access layer's own text, as start-up reports them.
// Both run on the executor they are given (the pool, or a caller's open transaction).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::companies::storage {

// Inserts the company when no row has its id; an existing company keeps its name and every
// other column.
db::DbResult<void> ensure_company(db::Executor& ex, std::string_view id, std::string_view name);

// While the users table is empty: creates the user (display name "Administrator"), gives it
// access to company default and membership of default's system group Admin (when that group
// exists), all in one transaction. Does nothing once any user exists. Any failure is a Storage
// error, and then nothing of the three is written.
core::Status ensure_admin_user(db::Executor& ex, std::string_view username,
                               std::string_view password_hash);
// Gives the administrator "admin" (a member of default's system group Admin) the access row for
// company default when he lacks it: earlier releases wrote the rows one by one, and a stop
// between them left him without it. The number of rows written (0 or 1).
core::Result<std::int64_t> link_admin_to_default(db::Executor& ex);

// ---- the writes of the company routes, inside the route's write scope

// Inserting and changing a company: approved_change_repository.h.
core::Result<bool> company_exists(db::Executor& ex, std::string_view id);
// The creator of a company: member of its Admin group and given access to it (both kept when
// already there).
core::Status grant_creator(db::Executor& ex, std::string_view company_id,
                           std::string_view user_id);

// What a purge removes of the company, counted before it goes.
struct CompanyRowCounts {
  std::int64_t relations = 0, accounts = 0, transactions = 0, transaction_lines = 0,
               journals = 0, vat_codes = 0, documents = 0;
};
core::Result<CompanyRowCounts> count_company_rows(db::Executor& ex, std::string_view company_id);
// Active users in a group named Admin of any company.
core::Result<std::int64_t> count_active_admins(db::Executor& ex);

// Deletes the company's rows from every table with a company_id column (found in the database
// catalogue, so tables added later are covered), its mail attachments, and the company row,
// all in one database transaction. The audit log keeps its rows. Checks nothing about the
// company: refusing default or system is the caller's business. Inside a caller's open
// transaction everything runs in that transaction.
db::DbResult<void> delete_company_rows(db::Executor& ex, std::string_view company_id);

// ---- the reads of the company routes. A column that does not read is none here: the service
// gives each its fallback, so that one odd row does not hide the others.

struct CompanyListRow {
  std::optional<std::string> id, name, created_at, parent_company_id;
  std::optional<std::int64_t> is_scenario;
  std::optional<std::string> scenario_label, workflow_status, workflow_status_at, workflow_note;
};
// Every company but system, scenarios last, by name.
core::Result<std::vector<CompanyListRow>> list_company_rows(db::Executor& ex);

struct CompanyDetailRow {
  std::optional<std::string> id, name, tax_ident, tax_registration_country, street, city,
      postal_code, country, created_at;
};
core::Result<std::optional<CompanyDetailRow>> find_company(db::Executor& ex, std::string_view id);
// The setting company_kvk of the company; none when absent or unreadable.
std::optional<std::string> company_kvk(db::Executor& ex, std::string_view id);

// Sets the workflow status; false when no company has the id.
core::Result<bool> set_workflow(db::Executor& ex, std::string_view id, std::string_view status,
                                std::string_view at, std::optional<std::string_view> user_id,
                                const std::optional<std::string>& note);

struct DashboardRow {
  std::optional<std::string> id, name, workflow_status, workflow_status_at, workflow_note;
};
// Every company but system and the scenarios, by name.
core::Result<std::vector<DashboardRow>> dashboard_rows(db::Executor& ex);
struct ReviewRow {
  std::optional<std::int64_t> open, question, approved, total;
};
// The review states of the company's bookings.
core::Result<ReviewRow> review_counts(db::Executor& ex, std::string_view company_id);
// Minutes of time entries in the month ("YYYY-MM"); none when they cannot be read.
std::optional<std::int64_t> minutes_in_month(db::Executor& ex, std::string_view company_id,
                                             std::string_view month);

}  // namespace korvanta::companies::storage
