/*
 * Runs the SQL that clears a company's administration and that looks up and adds its recurring
 * template. The statements run on the executor the caller passes and bind the company's id. The
 * first one that fails ends its function with the error, so a half-done wipe is undone only if the
 * caller runs it in a transaction.
 */
#include "demo/demo_repository.h"

#include "db/fetch.h"
#include "journal/booking_table_repository.h"

namespace korvanta::demo::storage {

core::Status wipe_company(db::Executor& ex, std::string_view company_id) {
  KORVANTA_CHECK(journal::storage::delete_company_bookings(ex, company_id));
  // A closed year's row names its closing and opening bookings: it goes with them, so that no
  // year stays closed by bookings that are gone.
  for (auto sql : {"DELETE FROM closed_years WHERE company_id = ?1",
                   "DELETE FROM booking_templates WHERE company_id = ?1",
                   "DELETE FROM relations WHERE company_id = ?1",
                   "DELETE FROM journals WHERE company_id = ?1",
                   "DELETE FROM ledger_accounts WHERE company_id = ?1"})
    KORVANTA_CHECK(db::run(ex, sql, {company_id}));
  return {};
}

// The id is looked up together with the company, so the same id under another company counts as
// absent. A failed query comes back as an error, not as false.
core::Result<bool> template_exists(db::Executor& ex, std::string_view company_id,
                                   std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT id FROM booking_templates WHERE company_id = ?1 AND id = ?2",
                        {company_id, id})));
  return row.has_value();
}

// The SQL itself fixes the recurrence: recurring, monthly, day 1. The values are bound by
// position, so their order must follow ?1 to ?8.
core::Status insert_monthly_template(db::Executor& ex, const MonthlyTemplate& t) {
  return db::run(ex,
                 "INSERT INTO booking_templates (id, company_id, name, description, journal_id, "
                 "lines, relation_id, is_recurring, recurrence_interval, recurring_day, "
                 "next_run_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 'monthly', 1, ?8)",
                 {t.id, t.company_id, t.name, t.description, t.journal_id, t.lines,
                  t.relation_id, t.next_run_date});
}

}  // namespace korvanta::demo::storage
