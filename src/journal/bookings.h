#pragma once
// What the booking and journal routes do, over the booking service: entry with its duplicate
// search, checks and approval gate; reversal; update; delete; review marks and bulk actions;
// the journals themselves. The routes settle the company and the caller's rights first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "journal/answer_records.h"
#include "journal/booking_records.h"
#include "journal/transaction.h"

namespace korvanta::journal {

// Earlier bookings of the company within 3 days of the date whose largest Debit line (the last
// of equal ones) has the same account and the same amount text, and whose debit total equals
// this one's; newest first, at most three. None when the debit total is zero.
core::Result<std::vector<DuplicateCandidate>> find_duplicate_candidates(db::Executor& ex,
                                                                        std::string_view company,
                                                                        const Transaction& tx);

using BookEntryAnswer = std::variant<DuplicateWarningAnswer, BookingCreatedAnswer>;
// `tx.company_id` is the settled company.
// The person a change is made for (a session's user, an API key's user): kept on the approval
// requests it opens; none for runs that no person started.
using Requester = std::optional<std::string_view>;

core::Result<BookEntryAnswer> book_entry(db::Pool& pool, Transaction tx, bool force,
                                         Requester requested_by);

// The lines of a reversal: each source line on the other side, amounts kept, dated `date`.
std::vector<TransactionLine> mirror_lines(const std::vector<TransactionLine>& lines,
                                          core::Date date);
core::Result<ReversedAnswer> reverse_transaction(db::Pool& pool, std::string_view company,
                                                 std::int64_t id,
                                                 const std::optional<std::string>& reason,
                                                 Requester requested_by);

// `tx.company_id` is the settled company.
core::Result<UpdatedAnswer> edit_transaction(db::Pool& pool, Transaction tx,
                                             Requester requested_by);

// The booking's own members followed by its review state, as one JSON object text.
core::Result<std::string> transaction_detail(db::Pool& pool, std::string_view company,
                                             std::int64_t id);

// A review mark by `reviewer` (the caller's user, or "system").
core::Result<ReviewAnswer> review_transaction(db::Pool& pool, std::string_view company,
                                              const ReviewBody& body, std::string_view reviewer);
// The key that a bulk action needs, after the body's own refusals (no ids, too many, unknown
// action).
core::Result<std::string_view> bulk_permission_key(const BulkBody& body);
BulkAnswer bulk_transactions(db::Pool& pool, std::string_view company, const BulkBody& body,
                             std::string_view reviewer);

using JournalCreateAnswer = std::variant<JournalCreatedAnswer, JournalPendingAnswer>;
core::Result<JournalCreateAnswer> add_journal(db::Pool& pool, const Journal& journal,
                                              Requester requested_by);
core::Status change_journal(db::Pool& pool, const Journal& journal);
core::Status remove_journal(db::Pool& pool, std::string_view company, std::string_view id);

}  // namespace korvanta::journal
