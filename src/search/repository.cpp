/*
 * Runs the four lookups behind the search box, one per kind of row. Each binds the company as ?1
 * and a ready-made LIKE pattern as ?2, and relies on the caller having escaped that pattern with a
 * backslash. None sets an order, so when more than ten rows match, which ten come back is up to
 * the database.
 */
#include "search/repository.h"

#include "db/fetch.h"

namespace korvanta::search::storage {

core::Result<std::vector<NamedRow>> relations_like(db::Executor& ex, std::string_view company_id,
                                                   std::string_view pattern) {
  // The alias "label" is the column name that the row schema of NamedRow reads; accounts_like
  // renames its description for the same reason.
  return db::fetch_records<NamedRow>(
      ex,
      "SELECT id, name AS label FROM relations WHERE company_id = ?1 AND (id LIKE ?2 ESCAPE '\\' "
      "OR name LIKE ?2 ESCAPE '\\') LIMIT 10",
      {company_id, pattern});
}

core::Result<std::vector<NamedRow>> accounts_like(db::Executor& ex, std::string_view company_id,
                                                  std::string_view pattern) {
  return db::fetch_records<NamedRow>(
      ex,
      "SELECT id, description AS label FROM ledger_accounts WHERE company_id = ?1 AND (id LIKE "
      "?2 ESCAPE '\\' OR description LIKE ?2 ESCAPE '\\') LIMIT 10",
      {company_id, pattern});
}

core::Result<std::vector<BookingRow>> bookings_like(db::Executor& ex, std::string_view company_id,
                                                    std::string_view pattern) {
  return db::fetch_records<BookingRow>(
      ex,
      "SELECT id, description, date, journal_id FROM transactions WHERE company_id = ?1 AND "
      "description LIKE ?2 ESCAPE '\\' LIMIT 10",
      {company_id, pattern});
}

core::Result<std::vector<BookingRow>> lines_like(db::Executor& ex, std::string_view company_id,
                                                 std::string_view pattern) {
  // The join compares company and booking id together, so a line never picks up another company's
  // booking. A match on doc_ref alone returns the line's description, which need not contain the
  // text searched for.
  return db::fetch_records<BookingRow>(
      ex,
      "SELECT DISTINCT tl.transaction_id AS id, tl.description, t.date, t.journal_id FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id WHERE tl.company_id = ?1 AND (tl.description LIKE ?2 ESCAPE '\\' OR "
      "tl.doc_ref LIKE ?2 ESCAPE '\\') LIMIT 10",
      {company_id, pattern});
}

}  // namespace korvanta::search::storage
