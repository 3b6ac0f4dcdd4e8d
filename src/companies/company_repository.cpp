/*
 * The SQL behind the company routes and the start-up set-up of the first administrator. Reads map
 * rows to records through the db::row_schema specialisations below, whose column names must match
 * the names or aliases in the SELECT lists. Most functions run on the caller's executor as they
 * are; ensure_admin_user and delete_company_rows open a write scope of their own, because their
 * statements must succeed or fail together. The built-in company 'system' is hidden from the list,
 * the detail and the dashboard, but company_exists does see it.
 */
#include "companies/company_repository.h"

#include "core/uuid.h"
#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::companies::storage {
namespace {
// One row of the catalogue query in delete_company_rows; the name is optional so that a row
// without one can be skipped.
struct TableName {
  std::optional<std::string> name;
};
}  // namespace
}  // namespace korvanta::companies::storage

namespace korvanta {
// The row schemas are specialised in namespace korvanta, which encloses db, and ahead of the
// functions that use them; that is why the storage namespace is closed and reopened around them.
template <> inline constexpr auto db::row_schema<companies::storage::TableName> =
    db::row(db::tolerant(&companies::storage::TableName::name, "name"));
template <> inline constexpr auto db::row_schema<companies::storage::CompanyListRow> = db::row(
    db::tolerant(&companies::storage::CompanyListRow::id, "id"),
    db::tolerant(&companies::storage::CompanyListRow::name, "name"),
    db::tolerant(&companies::storage::CompanyListRow::created_at, "created_at"),
    db::tolerant(&companies::storage::CompanyListRow::parent_company_id, "parent_company_id"),
    db::tolerant(&companies::storage::CompanyListRow::is_scenario, "is_scenario"),
    db::tolerant(&companies::storage::CompanyListRow::scenario_label, "scenario_label"),
    db::tolerant(&companies::storage::CompanyListRow::workflow_status, "workflow_status"),
    db::tolerant(&companies::storage::CompanyListRow::workflow_status_at, "workflow_status_at"),
    db::tolerant(&companies::storage::CompanyListRow::workflow_note, "workflow_note"));
// Has no KvK number, as that is not a column of companies; company_kvk fetches it.
template <> inline constexpr auto db::row_schema<companies::storage::CompanyDetailRow> = db::row(
    db::tolerant(&companies::storage::CompanyDetailRow::id, "id"),
    db::tolerant(&companies::storage::CompanyDetailRow::name, "name"),
    db::tolerant(&companies::storage::CompanyDetailRow::tax_ident, "tax_ident"),
    db::tolerant(&companies::storage::CompanyDetailRow::tax_registration_country,
                 "tax_registration_country"),
    db::tolerant(&companies::storage::CompanyDetailRow::street, "street"),
    db::tolerant(&companies::storage::CompanyDetailRow::city, "city"),
    db::tolerant(&companies::storage::CompanyDetailRow::postal_code, "postal_code"),
    db::tolerant(&companies::storage::CompanyDetailRow::country, "country"),
    db::tolerant(&companies::storage::CompanyDetailRow::created_at, "created_at"));
template <> inline constexpr auto db::row_schema<companies::storage::DashboardRow> = db::row(
    db::tolerant(&companies::storage::DashboardRow::id, "id"),
    db::tolerant(&companies::storage::DashboardRow::name, "name"),
    db::tolerant(&companies::storage::DashboardRow::workflow_status, "workflow_status"),
    db::tolerant(&companies::storage::DashboardRow::workflow_status_at, "workflow_status_at"),
    db::tolerant(&companies::storage::DashboardRow::workflow_note, "workflow_note"));
// These names are the aliases given in the query of review_counts, not columns of a table.
template <> inline constexpr auto db::row_schema<companies::storage::ReviewRow> = db::row(
    db::tolerant(&companies::storage::ReviewRow::open, "open"),
    db::tolerant(&companies::storage::ReviewRow::question, "question"),
    db::tolerant(&companies::storage::ReviewRow::approved, "approved"),
    db::tolerant(&companies::storage::ReviewRow::total, "total"));
}  // namespace korvanta

namespace korvanta::companies::storage {

// An existing company keeps its stored name, even when another is passed. Success does not tell
// whether a row was added.
db::DbResult<void> ensure_company(db::Executor& ex, std::string_view id, std::string_view name) {
  auto r = ex.execute("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", {id, name});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// Sets up the first administrator only while the users table is empty. The password arrives
// already hashed and is stored as given.
core::Status ensure_admin_user(db::Executor& ex, std::string_view username,
                               std::string_view password_hash) {
  // The count, the user and both access rows in one write transaction: a stop between them
  // (or a lock held past the busy wait) leaves either no administrator or a whole one, and the
  // count cannot change between the test and the insert.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(count, db::fetch_count(*tx, "SELECT COUNT(*) FROM users"));
  // Any user at all stops the set-up, whatever the name, group or active flag. Nothing has been
  // written yet, so leaving the transaction uncommitted loses nothing.
  if (count != 0) return {};

  // Made here and not by the database, since the user row and both access rows need the same id.
  const std::string user_id = core::new_uuid_v4();

  // The legacy role column is written where the table still has it.
  bool has_role = false;
  // Two separate INSERT texts are needed because SQLite refuses a statement that names a column
  // the table lacks. A failed probe counts as no role column.
  if (auto n = db::fetch_count(
          *tx, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'"))
    has_role = *n >= 1;
  KORVANTA_CHECK(has_role ? db::run(*tx,
                                    "INSERT INTO users (id, username, password_hash, "
                                    "display_name, role) VALUES (?1, ?2, ?3, ?4, 'Admin')",
                                    {user_id, username, password_hash, "Administrator"})
                          : db::run(*tx,
                                    "INSERT INTO users (id, username, password_hash, "
                                    "display_name) VALUES (?1, ?2, ?3, ?4)",
                                    {user_id, username, password_hash, "Administrator"}));
  // Follows the user's own insert, as this row and the next refer to that id.
  KORVANTA_CHECK(db::run(
      *tx, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')",
      {user_id}));
  // Without a system group Admin in default this inserts nothing, which is no failure.
  KORVANTA_CHECK(db::run(
      *tx,
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, "
      "id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
      {user_id}));
  // Without this commit the three inserts would be rolled back when tx goes out of scope.
  return db::storage_status(tx.commit());
}

// Returns the number of links added: 0 when there is no user "admin", when he is not in that
// group, or when he already has the link. It can therefore run repeatedly without further effect.
core::Result<std::int64_t> link_admin_to_default(db::Executor& ex) {
  // Only a member of default's system group Admin: the link gives him nothing that group does
  // not already give, and a user who merely took the name "admin" gains no company by it.
  return db::storage_result(ex.execute(
      "INSERT OR IGNORE INTO user_companies (user_id, company_id) SELECT u.id, 'default' FROM "
      "users u WHERE u.username = 'admin' AND EXISTS (SELECT 1 FROM user_groups ug JOIN groups "
      "g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = u.id AND "
      "ug.company_id = 'default' AND g.name = 'Admin' AND g.is_system = 1) AND NOT EXISTS "
      "(SELECT 1 FROM user_companies uc WHERE uc.user_id = u.id AND uc.company_id = 'default')"));
}


// True for 'system' as well, which find_company reports as not found.
core::Result<bool> company_exists(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(
                        ex.fetch_optional("SELECT 1 FROM companies WHERE id = ?1", {id})));
  return row.has_value();
}

// Gives the creator the company's Admin group and then access to the company. The group has to
// exist beforehand: without it the first statement inserts nothing and reports no error, leaving
// him with access but no group. Unlike the set-up of the first administrator, it does not ask for
// is_system.
core::Status grant_creator(db::Executor& ex, std::string_view company_id,
                           std::string_view user_id) {
  KORVANTA_CHECK(db::run(ex,
                         "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
                         "SELECT ?1, ?2, id FROM groups WHERE company_id = ?1 AND name = "
                         "'Admin' LIMIT 1",
                         {company_id, user_id}));
  return db::run(ex, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
                 {user_id, company_id});
}

// Counts a fixed choice of tables, whereas delete_company_rows finds its tables in the catalogue.
// A table added later is purged without showing up here until it gets a member and an entry.
core::Result<CompanyRowCounts> count_company_rows(db::Executor& ex, std::string_view company_id) {
  CompanyRowCounts n;
  // Pairs each member with its own query, so the loop can store a result through the member
  // pointer. A member left out of this list would never be filled.
  const std::pair<std::int64_t CompanyRowCounts::*, const char*> counted[] = {
      {&CompanyRowCounts::relations, "SELECT COUNT(*) FROM relations WHERE company_id = ?1"},
      {&CompanyRowCounts::accounts, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1"},
      {&CompanyRowCounts::transactions, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1"},
      {&CompanyRowCounts::transaction_lines,
       "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1"},
      {&CompanyRowCounts::journals, "SELECT COUNT(*) FROM journals WHERE company_id = ?1"},
      {&CompanyRowCounts::vat_codes, "SELECT COUNT(*) FROM vat_codes WHERE company_id = ?1"},
      {&CompanyRowCounts::documents, "SELECT COUNT(*) FROM documents WHERE company_id = ?1"},
  };
  for (const auto& [member, sql] : counted) {
    // The first failing count ends the function with its error, so a caller never gets partly
    // filled counts.
    KORVANTA_TRY(count, db::fetch_count(ex, sql, {company_id}));
    n.*member = count;
  }
  return n;
}

// DISTINCT matters because the joins yield one row per membership: a user who is Admin in three
// companies counts once. Inactive users are left out, and groups are matched on company and id
// together.
core::Result<std::int64_t> count_active_admins(db::Executor& ex) {
  return db::fetch_count(
      ex,
      "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id JOIN "
      "groups g ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE u.active = 1 AND "
      "g.name = 'Admin'");
}

// Ordinary companies come before scenarios, as 0 sorts before 1 and SQLite puts NULL first; within
// each the order is by name.
core::Result<std::vector<CompanyListRow>> list_company_rows(db::Executor& ex) {
  return db::fetch_records<CompanyListRow>(
      ex,
      "SELECT id, name, created_at, parent_company_id, is_scenario, scenario_label, "
      "workflow_status, workflow_status_at, workflow_note FROM companies WHERE id <> 'system' "
      "ORDER BY is_scenario, name");
}

// None stands for an unknown id and for 'system' alike; a failed query is an error instead.
core::Result<std::optional<CompanyDetailRow>> find_company(db::Executor& ex, std::string_view id) {
  return db::fetch_record<CompanyDetailRow>(
      ex,
      "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, "
      "country, created_at FROM companies WHERE id = ?1 AND id <> 'system'",
      {id});
}

// A failed query, a missing setting and a NULL value all give none, so the caller cannot tell them
// apart.
std::optional<std::string> company_kvk(db::Executor& ex, std::string_view id) {
  auto row = ex.fetch_optional(
      "SELECT value FROM settings WHERE company_id = ?1 AND key = 'company_kvk'", {id});
  // The first test is for a failed query, the second for a query that found no row.
  if (!row || !*row) return std::nullopt;
  auto value = (*row)->opt_text("value");
  return value ? std::move(*value) : std::nullopt;
}

// Overwrites all four workflow columns at once, so passing no note or no user clears the earlier
// one. The status is stored unchecked; the route has to refuse unknown ones. False means that no
// company has this id: SQLite counts a matched row as changed even when its values stay the same.
core::Result<bool> set_workflow(db::Executor& ex, std::string_view id, std::string_view status,
                                std::string_view at, std::optional<std::string_view> user_id,
                                const std::optional<std::string>& note) {
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, "
                            "workflow_status_by = ?3, workflow_note = ?4 WHERE id = ?5",
                            {status, at, user_id, note, id})));
  return changed != 0;
}

// COALESCE makes a company with a NULL is_scenario count as an ordinary one; a bare comparison
// with 0 would drop it.
core::Result<std::vector<DashboardRow>> dashboard_rows(db::Executor& ex) {
  return db::fetch_records<DashboardRow>(
      ex,
      "SELECT id, name, workflow_status, workflow_status_at, workflow_note FROM companies WHERE "
      "COALESCE(is_scenario, 0) = 0 AND id <> 'system' ORDER BY name");
}

// A comparison yields 0 or 1 in SQLite, so SUM counts the matches. SUM over no rows is NULL, which
// COALESCE turns into 0 for a company without transactions. The aggregate always gives exactly one
// row, hence fetch_one.
core::Result<ReviewRow> review_counts(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT COALESCE(SUM(review_status = 'open'), 0) AS open, "
                        "COALESCE(SUM(review_status = 'question'), 0) AS question, "
                        "COALESCE(SUM(review_status = 'approved'), 0) AS approved, COUNT(*) AS "
                        "total FROM transactions WHERE company_id = ?1",
                        {company_id})));
  return db::read_row<ReviewRow>(row);
}

// The month is compared as text with the first seven characters of the date: "2024-03-15" belongs
// to "2024-03", while "2024-3" would match nothing. A month without entries gives 0; none means
// that the query or the reading of its result failed.
std::optional<std::int64_t> minutes_in_month(db::Executor& ex, std::string_view company_id,
                                             std::string_view month) {
  auto row = ex.fetch_one(
      "SELECT COALESCE(SUM(minutes), 0) AS m FROM time_entries WHERE company_id = ?1 AND "
      "substr(entry_date, 1, 7) = ?2",
      {company_id, month});
  if (!row) return std::nullopt;
  auto m = row->i64("m");
  return m ? std::optional<std::int64_t>(*m) : std::nullopt;
}

// Works in two stages: it first gathers the tables that have a company_id column, then deletes
// from them in one write scope. Attachments go before the messages they are found through, and the
// company row goes last. It does not refuse 'default' or 'system'; that is left to the caller.
db::DbResult<void> delete_company_rows(db::Executor& ex, std::string_view company_id) {
  std::vector<std::string> purge;
  {
    // The catalogue and the column probes run before the transaction, so that the write lock
    // is held for the deletions only.
    auto conn = db::pin(ex);
    if (!conn) return std::unexpected(std::move(conn.error()));
    // The name filter leaves out SQLite's internal tables, such as sqlite_sequence.
    auto tables = (*conn)->fetch_all(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!tables) return std::unexpected(std::move(tables.error()));
    for (const auto& row : *tables) {
      auto table = db::read_row<TableName>(row);
      if (!table || !table->name) continue;
      std::string& name = *table->name;
      // The company row goes last, by id; the audit log keeps the history of removed companies.
      if (name == "companies" || name == "audit_log") continue;
      auto n = db::fetch_count(
          **conn, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'", {name});
      // The name is moved out of the local record, so it must not be read after this.
      if (n && *n > 0) purge.push_back(std::move(name));
    }
  }

  auto tx = db::write_scope(ex);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Attachments have no company_id; they hang off the company's messages. Should this fail,
  // they still go with the messages through their cascade.
  (void)(*tx)->execute(
      "DELETE FROM mailbox_attachments WHERE message_id IN (SELECT id FROM mailbox_messages "
      "WHERE company_id = ?1)",
      {company_id});
  // One statement is built for each table because SQL parameters can stand for values but not for
  // table names; the company id is still bound.
  for (const auto& table : purge) {
    // Table names come from the database's own catalogue; quoting keeps even an odd name a
    // plain identifier.
    auto r = (*tx)->execute("DELETE FROM " + db::quote_identifier(table) + " WHERE company_id = ?1",
                            {company_id});
    if (!r) return std::unexpected(std::move(r.error()));  // rolled back as tx is dropped
  }
  // An unknown id matches no row here and is still a success.
  auto r = (*tx)->execute("DELETE FROM companies WHERE id = ?1", {company_id});
  if (!r) return std::unexpected(std::move(r.error()));
  // A failed commit is the function's own failure, so success means that the scope was committed.
  return tx->commit();
}

}  // namespace korvanta::companies::storage
