/*
 * Reads and writes the journals table, with company and id together picking the row in every
 * lookup, update and delete. Reads build Journal records through its row schema, while writes bind
 * their values by position. Typed writes turn the journal type into its stored text first; the
 * as_stored pair binds the text it is given.
 */
#include "journal/journal_repository.h"

#include "db/fetch.h"

namespace korvanta::journal::storage {

core::Result<std::optional<Journal>> get_journal(db::Executor& ex, std::string_view company_id,
                                                 std::string_view id) {
  // A missing journal is a successful result holding an empty optional; an error means the query
  // or the reading of the row failed.
  return db::fetch_record<Journal>(ex, "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2",
                                   {company_id, id});
}

core::Result<std::vector<Journal>> list_journals(db::Executor& ex, std::string_view company_id) {
  return db::fetch_records<Journal>(ex, "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id",
                                    {company_id});
}

core::Status insert_journal(db::Executor& ex, const Journal& j) {
  return db::run(
      ex,
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)",
      {j.company_id, j.id, j.description, db::to_text(j.journal_type)});
}

// A journal already stored under this company and id turns the insert into a no-op that still
// succeeds, so a differing description or type is not applied to it.
core::Status ensure_journal(db::Executor& ex, std::string_view company_id, std::string_view id,
                            std::string_view description, JournalType type) {
  return db::run(ex,
                 "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES (?1, ?2, ?3, ?4)",
                 {company_id, id, description, db::to_text(type)});
}

// Company and id only select the row, so an id cannot be renamed here. When no row matches,
// nothing changes and the status is still success.
core::Status update_journal(db::Executor& ex, const Journal& j) {
  return db::run(
      ex,
      "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2",
      {j.company_id, j.id, j.description, db::to_text(j.journal_type)});
}

core::Status delete_journal(db::Executor& ex, std::string_view company_id, std::string_view id) {
  // The count covers posted and held bookings alike, and its number fills the second placeholder
  // of the refusal. Both statements share the bound company and id.
  return db::delete_unused(
      ex, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2",
      "Cannot delete journal '{}': {} transactions exist", id,
      "DELETE FROM journals WHERE company_id = ?1 AND id = ?2", {company_id, id});
}

core::Status insert_journal_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view journal_type) {
  return db::run(ex,
                 "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, "
                 "?2, ?3, ?4)",
                 {company_id, id, description, journal_type});
}

core::Status update_journal_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view journal_type) {
  // The placeholders are numbered differently from update_journal: description and type come first
  // here, company and id last, so the bound values must keep this order.
  return db::run(ex,
                 "UPDATE journals SET description = ?1, journal_type = ?2 WHERE company_id = ?3 "
                 "AND id = ?4",
                 {description, journal_type, company_id, id});
}

}  // namespace korvanta::journal::storage
