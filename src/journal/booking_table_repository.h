#pragma once
// Writes on the booking tables that other areas need for their own features and that are not a
// booking through the service: moving lines to another account for a selection of bookings,
// deleting the bookings a selection names or all of a company's, the private mark, and rows
// written as given for test fixtures. Each runs on the executor it is given, so the caller's transaction holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::journal::storage {

// A selection of the company's bookings: conditions on the booking alias `t`, each beginning
// with " AND ", that follow "WHERE t.company_id = ?", with one bound text per "?" in them. The
// conditions come from fixed fragments of the calling repository; every value is bound.
struct BookingSelection {
  std::string conditions;
  std::vector<std::string> binds;
};

// Moves the lines of the selected bookings to `new_account_id`; with `line_account` only the
// lines on that account. Answers the lines changed. Checks nothing: journal::move_lines, which
// refuses an account the company does not have, is the way other areas move lines.
core::Result<std::int64_t> move_selected_lines(db::Executor& ex, std::string_view company_id,
                                               const BookingSelection& selection,
                                               std::string_view new_account_id,
                                               const std::optional<std::string>& line_account);

// One account's lines and the account they move to.
struct LineMove {
  std::string from_account;
  std::string to_account;
};
// Moves the lines of the selected bookings by one mapping, in one statement: each line on a
// move's from_account to its to_account, each line once (a from_account named twice moves by
// its first move). Answers the lines changed. Checks nothing, as move_selected_lines.
core::Result<std::int64_t> move_selected_lines_by_account(db::Executor& ex,
                                                          std::string_view company_id,
                                                          const BookingSelection& selection,
                                                          const std::vector<LineMove>& moves);

// Deletes the bookings whose ids `selected_ids` (a SELECT of booking ids) answers, lines first.
// ?1 of the parameters is the company; the rest are the selection's own.
core::Status delete_selected_bookings(db::Executor& ex, std::string_view selected_ids,
                                      db::Params params);

// Deletes every booking of the company with its lines, lines first.
core::Status delete_company_bookings(db::Executor& ex, std::string_view company_id);

// The booking's private mark (a stored value that is not an integer reads as none).
struct PrivateMark {
  std::optional<std::int64_t> is_private;
};
// Flips the mark in one statement and answers the new one; none for an unknown booking.
core::Result<std::optional<PrivateMark>> flip_private(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int64_t id);

// A booking header stored exactly as given: no number drawn, nothing checked.
struct BookingRow {
  std::string company_id;
  std::int64_t id = 0;
  std::string journal_id;
  std::string description;
  int period_number = 0;
  int fiscal_year = 0;
  std::string date;
  bool is_posted = true;
  std::string currency;
  std::optional<std::int64_t> reverses_id;
};
// A booking line stored exactly as given.
struct BookingLineRow {
  std::string company_id;
  std::int64_t transaction_id = 0;
  int line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  std::string effective_date;
  std::string description;
  std::string amount;
  std::string debit_credit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<std::string> base_amount;
};
// Inserts the row; answers the rows changed, or the database's own error.
db::DbResult<std::int64_t> insert_booking_row(db::Executor& ex, const BookingRow& row);
db::DbResult<std::int64_t> insert_booking_line_row(db::Executor& ex, const BookingLineRow& row);

}  // namespace korvanta::journal::storage
