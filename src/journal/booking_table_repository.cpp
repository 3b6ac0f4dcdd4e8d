/*
 * Changes and inserts the rows of bookings and their lines through an executor that the caller
 * supplies. Each update and delete is limited to one company, and the selecting ones take their
 * choice of bookings as SQL text with separate bind values. No function here begins or commits a
 * database transaction, so a caller that needs several statements to succeed or fail together must
 * arrange that around the calls.
 */
#include "journal/booking_table_repository.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
// The specialization has to stand in a namespace that encloses db, and before flip_private uses
// it.
template <>
inline constexpr auto db::row_schema<journal::storage::PrivateMark> =
    db::row(db::tolerant(&journal::storage::PrivateMark::is_private, "is_private"));
}  // namespace korvanta

namespace korvanta::journal::storage {

// The placeholders are unnumbered, so the binds must follow the text from left to right: new
// account, company, company, selection, line account. The conditions are appended as they are, so
// they must be empty or continue the WHERE with AND, using the alias t. Empty conditions select
// every booking of the company.
core::Result<std::int64_t> move_selected_lines(db::Executor& ex, std::string_view company_id,
                                               const BookingSelection& selection,
                                               std::string_view new_account_id,
                                               const std::optional<std::string>& line_account) {
  std::vector<std::string> binds{std::string(new_account_id), std::string(company_id),
                                 std::string(company_id)};
  binds.insert(binds.end(), selection.binds.begin(), selection.binds.end());
  std::string sql =
      "UPDATE transaction_lines SET account_id = ? WHERE company_id = ? AND transaction_id IN ( "
      "SELECT t.id FROM transactions t WHERE t.company_id = ?";
  sql += selection.conditions;
  sql += ")";
  if (line_account) {
    sql += " AND account_id = ?";
    binds.push_back(*line_account);
  }
  const std::vector<db::Param> params(binds.begin(), binds.end());
  return db::storage_result(ex.execute(sql, params));
}

core::Result<std::int64_t> move_selected_lines_by_account(db::Executor& ex,
                                                          std::string_view company_id,
                                                          const BookingSelection& selection,
                                                          const std::vector<LineMove>& moves) {
  // Without pairs the CASE would have no WHEN branch, which is not valid SQL.
  if (moves.empty()) return 0;
  // One CASE over the line's account as it was before the statement: a line moved by one pair
  // is not met again by another, however the pairs chain or swap.
  std::vector<std::string> binds;
  std::string sql = "UPDATE transaction_lines SET account_id = CASE account_id";
  // With 4000 to 4100 and 4100 to 4000 the two accounts swap. If an account appears twice as
  // source, the first pair wins.
  for (const LineMove& m : moves) {
    sql += " WHEN ? THEN ?";
    binds.push_back(m.from_account);
    binds.push_back(m.to_account);
  }
  sql += " END WHERE company_id = ? AND transaction_id IN ( SELECT t.id FROM transactions t "
         "WHERE t.company_id = ?";
  binds.push_back(std::string(company_id));
  binds.push_back(std::string(company_id));
  sql += selection.conditions;
  binds.insert(binds.end(), selection.binds.begin(), selection.binds.end());
  // This filter is required: the CASE has no ELSE, so a line on an account outside the pairs would
  // get NULL.
  sql += ") AND account_id IN (";
  for (std::size_t i = 0; i < moves.size(); ++i) {
    sql += i ? ", ?" : "?";
    binds.push_back(moves[i].from_account);
  }
  sql += ")";
  const std::vector<db::Param> params(binds.begin(), binds.end());
  return db::storage_result(ex.execute(sql, params));
}

// The same params serve both statements, with the company as ?1. Lines go first, since a selection
// that reads transactions would find nothing once those rows are gone. The selection must also
// give the same ids after the lines are deleted.
core::Status delete_selected_bookings(db::Executor& ex, std::string_view selected_ids,
                                      db::Params params) {
  KORVANTA_CHECK(db::run(ex,
                         fmt::format("DELETE FROM transaction_lines WHERE company_id = ?1 AND "
                                     "transaction_id IN ({})",
                                     selected_ids),
                         params));
  return db::run(ex,
                 fmt::format("DELETE FROM transactions WHERE company_id = ?1 AND id IN ({})",
                             selected_ids),
                 params);
}

core::Status delete_company_bookings(db::Executor& ex, std::string_view company_id) {
  for (auto sql : {"DELETE FROM transaction_lines WHERE company_id = ?1",
                   "DELETE FROM transactions WHERE company_id = ?1"})
    KORVANTA_CHECK(db::run(ex, sql, {company_id}));
  return {};
}

// Flips 0 and 1 in a single statement, so no other write can slip in between reading and writing.
// The result is the new value, or empty if the company has no such booking.
core::Result<std::optional<PrivateMark>> flip_private(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int64_t id) {
  return db::fetch_record<PrivateMark>(ex,
                                       "UPDATE transactions SET is_private = 1 - is_private "
                                       "WHERE company_id = ?1 AND id = ?2 RETURNING is_private",
                                       {company_id, id});
}

// Stores the id as given; drawing a number is up to the caller.
db::DbResult<std::int64_t> insert_booking_row(db::Executor& ex, const BookingRow& b) {
  return ex.execute(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date, is_posted, currency, reverses_id) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?6, ?7, ?8, ?9, ?10)",
      {b.company_id, b.id, b.journal_id, b.description, b.period_number, b.fiscal_year, b.date,
       b.is_posted, b.currency, b.reverses_id ? db::Param(*b.reverses_id) : db::Param()});
}

// Column list, placeholders and values run in the same order, so a new column must be added at the
// same position in all three.
db::DbResult<std::int64_t> insert_booking_line_row(db::Executor& ex, const BookingLineRow& l) {
  return ex.execute(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
      "doc_ref, effective_date, description, amount, debit_credit, relation_id, "
      "invoice_ref, base_amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12)",
      {l.company_id, l.transaction_id, l.line_nr, l.account_id, l.doc_ref, l.effective_date,
       l.description, l.amount, l.debit_credit, l.relation_id, l.invoice_ref, l.base_amount});
}

}  // namespace korvanta::journal::storage
