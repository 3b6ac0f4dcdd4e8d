#pragma once
// The bookings of a company: the per-company booking number, insert and update of a booking
// with its lines (one database transaction each), delete, get, the filtered and sorted list,
// and the line read that get and list share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/paging.h"
#include "journal/transaction.h"

namespace korvanta::journal {

// Filters of the booking list; each applies only when given.
struct TransactionFilter {
  std::optional<std::string> journal_id = std::nullopt;
  std::optional<std::string> search =
      std::nullopt;  // description contains it (LIKE, ASCII case-blind)
  std::optional<std::int32_t> fiscal_year = std::nullopt;
  std::optional<std::uint8_t> period_number = std::nullopt;
  std::optional<core::Date> date_from = std::nullopt;  // inclusive
  std::optional<core::Date> date_to = std::nullopt;    // inclusive
  bool posted_only = false;
};

}  // namespace korvanta::journal

namespace korvanta::journal::storage {

// Draws the company's next booking number. There is one sequence per company: the journal
// and the fiscal year select nothing. A number is never handed out twice, nor given back.
core::Result<std::int64_t> next_sequence_value(db::Executor& ex, std::string_view company_id,
                                               std::string_view journal_id,
                                               std::int32_t fiscal_year);
// Stores the booking under a newly drawn number (the record's own id is not read) and answers
// that number. The number is drawn in the booking's write transaction (its own, or the
// caller's), so a failed insert uses no number.
core::Result<std::int64_t> insert_transaction(db::Executor& ex,
                                              const Transaction& tx);
// Rewrites the header and replaces the lines as a whole, in one database transaction (its own,
// or the caller's). Analysis tags of lines that are gone
// or that now name another account, side or amount are removed with them.
core::Status update_transaction(db::Executor& ex, const Transaction& tx);
// The lines and the booking's other dependent rows go with it; the bank lines it booked are
// open again (in one write transaction with the delete).
core::Status delete_transaction(db::Executor& ex, std::string_view company_id, std::int64_t id);
// Sets the bank inbox lines that booking `id` booked back to unbooked, so that they can be
// booked anew once the booking is gone or reversed.
core::Status reopen_bank_lines(db::Executor& ex, std::string_view company_id, std::int64_t id);
core::Result<std::optional<Transaction>> get_transaction(db::Executor& ex,
                                                                      std::string_view company_id,
                                                                      std::int64_t id);
// Sortable on "description", "journal_id" and "date" (else by number); ascending only for
// sort_dir "asc", so the default is the newest number first.
core::Result<db::PaginatedResult<Transaction>> list_transactions(
    db::Executor& ex, std::string_view company_id, const TransactionFilter& filter,
    const db::ListParams& params);
// The lines of one booking, ascending by line number.
core::Result<std::vector<TransactionLine>> load_transaction_lines(
    db::Executor& ex, std::string_view company_id, std::int64_t id);

// Counts the booking in the books (1) or holds it out of them (0) for the approval gate and its
// decisions; answers the number of rows changed.
core::Result<std::int64_t> set_posted(db::Executor& ex, std::string_view company_id,
                                      std::int64_t id, bool posted);

// The review state of a booking as stored, with the reviewer's display and user names; each
// column that is NULL or unreadable is none.
struct StoredReview {
  std::optional<std::string> review_status;
  std::optional<std::string> review_note;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> reviewer_display_name;
  std::optional<std::string> reviewer_username;
};
core::Result<std::optional<StoredReview>> get_review(db::Executor& ex, std::string_view company_id,
                                                     std::int64_t id);
// Sets the review status, note, time and reviewer; answers the number of rows changed, or the
// database's own error.
db::DbResult<std::int64_t> set_review(db::Executor& ex, std::string_view company_id,
                                      std::int64_t id, std::string_view status,
                                      const std::optional<std::string>& note, const db::Param& at,
                                      const db::Param& by);

// The debit lines of the company's bookings dated from..to (inclusive) that have a Debit line on
// `account` whose amount text is `amount`: of at most ten such bookings, newest first (date,
// then number), each booking's debit lines one after the other; a rejected booking is none. The
// amount is none for a text that is not a decimal.
struct DebitLineOfBooking {
  std::int64_t id = 0;
  std::string date;
  std::string description;
  std::string journal_id;
  std::optional<core::Decimal> amount;
};
core::Result<std::vector<DebitLineOfBooking>> lookalike_debit_lines(
    db::Executor& ex, std::string_view company_id, std::string_view from, std::string_view to,
    std::string_view account, std::string_view amount);

// The fiscal year and period a booking is filed under; none for a number the company does not
// have.
struct FiledUnder {
  std::int64_t fiscal_year = 0;
  std::int64_t period_number = 0;
};
core::Result<std::optional<FiledUnder>> filed_under(db::Executor& ex,
                                                    std::string_view company_id,
                                                    std::int64_t id);

// The distinct fiscal years of the company's bookings, ascending.
core::Result<std::vector<std::int64_t>> fiscal_years(db::Executor& ex,
                                                     std::string_view company_id);

// The number of the company's bookings that reverse booking `id`.
core::Result<std::int64_t> count_reversals(db::Executor& ex, std::string_view company_id,
                                           std::int64_t id);

// Drops the anomaly dismissals of a booking whose content changed.
core::Status delete_anomaly_dismissals(db::Executor& ex, std::string_view company_id,
                                       std::int64_t id);

// The latest exchange rate from `from` to `to` on or before the date, none when there is none;
// its text is none when the stored value does not read as text.
struct StoredRate {
  std::optional<std::string> rate;
};
core::Result<std::optional<StoredRate>> latest_rate(db::Executor& ex, std::string_view from,
                                                    std::string_view to, std::string_view date);

}  // namespace korvanta::journal::storage
