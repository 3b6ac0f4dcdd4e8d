/*
 * Carries out booking and journal operations from first check to answer. A new booking passes the
 * company check, the exchange rate and, unless forced, the duplicate search before it is stored; a
 * reversal builds a mirrored booking and stores it the same way. Approval gates are handed down as
 * callbacks that run on the storing transaction's executor, and the notices they collect go out
 * only after that work has succeeded. KORVANTA_TRY and KORVANTA_CHECK leave a function at its
 * first failure, while the bulk action collects failures per id and goes on.
 */
#include "journal/bookings.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/log.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "journal/approval_gate.h"
#include "journal/booking_service.h"
#include "journal/booking_warnings.h"
#include "journal/exchange_rate.h"
#include "journal/filing.h"
#include "journal/journal_repository.h"
#include "json/json.h"

namespace korvanta::journal {

namespace {

std::shared_ptr<spdlog::logger> log() {
  static auto l = core::logger("korvanta_api::routes::journal");
  return l;
}

// Applied in bulk_permission_key: 500 ids pass, 501 are refused.
constexpr std::size_t kMaxBulkIds = 500;

// The debit total of a booking; none when it does not fit the decimal type.
std::optional<core::Decimal> debit_total(const Transaction& tx) {
  core::Decimal total;
  for (const auto& l : tx.lines) {
    if (l.debit_credit != DebitCredit::Debit) continue;
    // One overflow gives up the whole total, since a partial sum could match the wrong bookings;
    // find_duplicate_candidates then answers an empty list.
    auto next = total.checked_add(l.amount);
    if (!next) return std::nullopt;
    total = *next;
  }
  return total;
}

// What a bulk item reports for a failure: the domain's own texts, never a database's.
std::string bulk_error_text(const core::DomainError& e, std::int64_t id) {
  if (e.is<core::DomainError::NotFound>()) return "not_found";
  if (e.is<core::DomainError::Storage>() || e.is<core::DomainError::Internal>()) {
    // The log line keeps the id and the full text, the only place where the cause of a
    // "storage_error" can be looked up.
    log()->error("bulk action on tx {} failed: {}", id, e.text());
    return "storage_error";
  }
  return e.text();
}

}  // namespace

core::Result<std::vector<DuplicateCandidate>> find_duplicate_candidates(db::Executor& ex,
                                                                        std::string_view company,
                                                                        const Transaction& tx) {
  std::vector<DuplicateCandidate> out;
  auto total = debit_total(tx);
  // No usable total is not an error here: the empty list lets book_entry go on to store the
  // booking.
  if (!total || total->is_zero()) return out;
  const TransactionLine* reference = nullptr;
  // With >= a later equal amount replaces the earlier: debits of 50, 80 and 80 make the third line
  // the reference.
  for (const auto& l : tx.lines)
    if (l.debit_credit == DebitCredit::Debit && (!reference || l.amount >= reference->amount))
      reference = &l;
  // A date of 10 March gives 7 to 13 March. Where the calendar type cannot hold one of the ends,
  // no search is made.
  auto from = tx.date.checked_add_days(-3), to = tx.date.checked_add_days(3);
  if (!reference || !from || !to) return out;
  KORVANTA_TRY(lines, storage::lookalike_debit_lines(ex, company, from->to_string(),
                                                     to->to_string(), reference->account_id,
                                                     reference->amount.to_string()));
  // Each booking's lines come together; its debit total is their exact sum, a text that is no
  // decimal adding nothing.
  for (std::size_t i = 0; i < lines.size() && out.size() < 3;) {
    const auto& first = lines[i];
    core::Decimal sum;
    // Moves `i` past the whole booking, which is why the outer loop has no step of its own. Rows
    // with ids 7, 7, 9 give one sum for 7 and then one for 9; rows of a booking that were not
    // adjacent would be summed apart.
    for (; i < lines.size() && lines[i].id == first.id; ++i)
      if (lines[i].amount)
        if (auto next = sum.checked_add(*lines[i].amount)) sum = *next;
    if (sum != *total) continue;
    out.push_back({first.id, first.date, first.description, first.journal_id,
                   total->to_string()});
  }
  return out;
}

// Answers either a duplicate warning, with nothing stored, or the created booking. `force` skips
// the separate storable check along with the duplicate search; the company check, the rate and the
// approval gate apply in both cases.
core::Result<BookEntryAnswer> book_entry(db::Pool& pool, Transaction tx, bool force,
                                         Requester requested_by) {
  KORVANTA_CHECK(require_company(pool, tx.company_id));
  KORVANTA_CHECK(apply_exchange_rate(pool, tx));
  if (!force) {
    // A booking that could not be stored is refused as such, never offered to be saved anyway
    // as a duplicate.
    KORVANTA_CHECK(check_storable(pool, tx));
    KORVANTA_TRY(candidates, find_duplicate_candidates(pool, tx.company_id, tx));
    if (!candidates.empty()) {
      DuplicateWarningAnswer warning;
      warning.candidates = std::move(candidates);
      return warning;
    }
  }
  // Both are filled by reference while create_transaction runs and read after it, so they must be
  // declared outside the callback.
  CreateResult approval;
  std::vector<storage::AccountName> accounts;
  // The gate runs in the booking's own transaction: a booking whose gate cannot decide is not
  // stored at all, rather than stored unjudged.
  // The store hands back the accounts it checked, with the descriptions the warnings read.
  auto gate = [&](db::Executor& ex, std::int64_t new_id) -> core::Status {
    KORVANTA_TRY(result, approval_gate_booking(ex, tx.company_id, new_id, tx, requested_by));
    approval = result;
    return {};
  };
  KORVANTA_TRY(id, create_transaction(pool, tx, {}, gate, &accounts));
  // Set before the warnings are sought, because the registered checks are promised a booking that
  // has its new id.
  tx.id = id;
  approvals::notify_after_commit(pool, tx.company_id, approval.notices);
  BookingCreatedAnswer created;
  created.id = id;
  // Runs on the pool after the booking is stored, so nothing found here can undo it.
  created.warnings = booking_warnings(pool, tx.company_id, tx, accounts);
  created.approval = approval;
  return created;
}

// Amounts keep their sign and only the side changes: Debit 100 becomes Credit 100 on the same
// account, so the two cancel out. Fields not set below are copied from the source line, and the
// order of lines stays.
std::vector<TransactionLine> mirror_lines(const std::vector<TransactionLine>& lines,
                                          core::Date date) {
  std::vector<TransactionLine> out;
  out.reserve(lines.size());
  for (const auto& l : lines) {
    TransactionLine m = l;
    m.description = "Storno — " + l.description;
    m.effective_date = date;
    m.debit_credit = l.debit_credit == DebitCredit::Debit ? DebitCredit::Credit : DebitCredit::Debit;
    out.push_back(std::move(m));
  }
  return out;
}

// Leaves the original's own entry standing and stores a second booking that points to it through
// reverses_id. That link is what bars a reversal from being reversed in turn.
core::Result<ReversedAnswer> reverse_transaction(db::Pool& pool, std::string_view company,
                                                 std::int64_t id,
                                                 const std::optional<std::string>& reason,
                                                 Requester requested_by) {
  KORVANTA_TRY(original, storage::get_transaction(pool, company, id));
  if (!original)
    return core::fail(core::DomainError::not_found("Transaction", std::to_string(id)));
  if (original->reverses_id)
    return core::fail(core::DomainError::validation("error.cannot_reverse_reversal"));

  // Read once, so the booking, its lines and the answer bear the same date even when midnight
  // passes during the call.
  const core::Date today = core::today_local();
  Transaction reversal;
  reversal.company_id = std::string(company);
  reversal.journal_id = original->journal_id;
  // A reason of blanks counts as none, and booking 42 then gets "Storno van boeking #42". A real
  // reason is stored untrimmed.
  reversal.description = reason && !core::trim(*reason).empty()
                             ? *reason
                             : fmt::format("Storno van boeking #{}", id);
  // Filed by today's date in the company's own periods, when it is stored.
  reversal.date = today;
  reversal.lines = mirror_lines(original->lines, today);
  reversal.currency = original->currency;
  // Taken from the original instead of calling apply_exchange_rate as book_entry does: a different
  // rate today would keep the reversal from cancelling the original.
  reversal.exchange_rate = original->exchange_rate;
  reversal.reverses_id = id;

  // The test for an earlier reversal runs in the reversal's own write transaction, so two
  // reversals of one booking sent at the same moment cannot both be stored. A reversed bank
  // booking gives its bank lines back to the inbox in that same transaction.
  auto not_yet_reversed = [&](db::Executor& tx, std::int64_t) -> core::Status {
    // Counted before the bank lines are reopened, so a refused second reversal does not reach
    // them.
    KORVANTA_TRY(count, storage::count_reversals(tx, company, id));
    if (count > 0) return core::fail(core::DomainError::validation("error.already_reversed"));
    return storage::reopen_bank_lines(tx, company, id);
  };
  std::vector<approvals::Notice> notices;
  auto gate = [&](db::Executor& tx, std::int64_t new_id) -> core::Status {
    KORVANTA_TRY(result, approval_gate_booking(tx, company, new_id, reversal, requested_by));
    // Only the notices are kept, as ReversedAnswer carries no approval state.
    notices = std::move(result.notices);
    return {};
  };
  KORVANTA_TRY(reversal_id,
               create_filed_transaction(pool, reversal, not_yet_reversed, gate, nullptr,
                                        BaseAmounts::Mirrored));
  approvals::notify_after_commit(pool, company, notices);

  // Two entries, one under each booking's id, so the trail of either leads to the other.
  audit::write_entry(pool, company, "reverse", "transaction", std::to_string(id),
                     fmt::format("Storno geboekt als #{}: {}", reversal_id, reversal.description));
  audit::write_entry(pool, company, "reversed_from", "transaction", std::to_string(reversal_id),
                     fmt::format("Draait boeking #{} terug", id));
  return ReversedAnswer{"reversed", id, reversal_id, today.to_string(), reversal.description};
}

core::Result<UpdatedAnswer> edit_transaction(db::Pool& pool, Transaction tx,
                                             Requester requested_by) {
  KORVANTA_CHECK(require_company(pool, tx.company_id));
  KORVANTA_CHECK(apply_exchange_rate(pool, tx));
  CreateResult approval;
  // Dismissals and the approval re-evaluation commit with the new state, or not at all.
  KORVANTA_CHECK(update_transaction(
      pool, tx, [&](db::Executor& ex, std::int64_t id) -> core::Status {
        // Both steps must use `ex`, the update's own executor; through the pool they would fall
        // outside its transaction.
        KORVANTA_CHECK(storage::delete_anomaly_dismissals(ex, tx.company_id, id));
        KORVANTA_TRY(result, approval_cancel_on_edit(ex, tx.company_id, tx, requested_by));
        approval = result;
        return {};
      }));
  approvals::notify_after_commit(pool, tx.company_id, approval.notices);
  return UpdatedAnswer{"updated", approval};
}

core::Result<std::string> transaction_detail(db::Pool& pool, std::string_view company,
                                             std::int64_t id) {
  KORVANTA_TRY(tx, storage::get_transaction(pool, company, id));
  if (!tx) return core::fail(core::DomainError::not_found("Transaction", std::to_string(id)));
  std::string text = json::to_text(*tx);
  auto stored = storage::get_review(pool, company, id);
  // A booking without a review, or one whose review could not be read, is answered with its own
  // members alone.
  if (!stored || !*stored) return text;
  const storage::StoredReview& r = **stored;
  ReviewState review;
  if (r.review_status) review.review_status = *r.review_status;
  review.review_note = r.review_note;
  review.reviewed_at = r.reviewed_at;
  review.reviewed_by = r.reviewed_by;
  // The name falls back from display name to username to the stored reviewer id, so a reviewer
  // without a name still shows as something.
  review.reviewed_by_name = r.reviewer_display_name;
  if (!review.reviewed_by_name) review.reviewed_by_name = r.reviewer_username;
  if (!review.reviewed_by_name) review.reviewed_by_name = review.reviewed_by;
  // The review members follow the booking's own, in one object.
  std::string members = json::to_text(review);
  // Joins two objects as text: {"a":1} loses its closing brace, gains a comma, and takes {"b":2}
  // from its second character, giving {"a":1,"b":2}. This needs both texts to be non-empty objects
  // without surrounding blanks, and no member name in both.
  text.pop_back();
  text += ',';
  text.append(members, 1);
  return text;
}

core::Result<ReviewAnswer> review_transaction(db::Pool& pool, std::string_view company,
                                              const ReviewBody& body, std::string_view reviewer) {
  const std::string& status = body.status;
  // These are the stored words, compared exactly: "approve", the bulk action's word, is refused
  // here.
  if (status != "open" && status != "question" && status != "approved")
    return core::fail(core::DomainError::validation("error.review.invalid_status"));
  // For "open" both stay unset, so a reopened booking is marked without a reviewer or a time.
  db::Param at, by;
  if (status != "open") {
    by = db::Param(reviewer);
    at = db::Param(core::rfc3339_utc(core::now()));
  }
  KORVANTA_TRY(changed, db::storage_result(
                            storage::set_review(pool, company, body.id, status, body.note, at, by)));
  // An update that touches no row is how an unknown id shows itself; there is no lookup
  // beforehand.
  if (changed == 0)
    return core::fail(core::DomainError::not_found("Transaction", std::to_string(body.id)));
  return ReviewAnswer{"ok", status};
}

// The returned views point at string literals, so they stay valid after `body` is gone.
core::Result<std::string_view> bulk_permission_key(const BulkBody& body) {
  if (body.ids.empty()) return core::fail(core::DomainError::validation("error.bulk.no_ids"));
  if (body.ids.size() > kMaxBulkIds)
    return core::fail(
        core::DomainError::validation(fmt::format("error.bulk.too_many|max={}", kMaxBulkIds)));
  if (body.action == "delete") return std::string_view("booking.delete");
  if (body.action == "open" || body.action == "approve" || body.action == "question")
    return std::string_view("booking.review");
  return core::fail(core::DomainError::validation("error.bulk.invalid_action"));
}

// Expects a body that bulk_permission_key has accepted: an action other than "delete" is used as a
// review status without another test. Ids are handled one by one in their given order, so a
// failure leaves earlier successes standing, and an id named twice is handled and reported twice.
BulkAnswer bulk_transactions(db::Pool& pool, std::string_view company, const BulkBody& body,
                             std::string_view reviewer) {
  BulkAnswer answer;
  answer.action = body.action;
  auto fail = [&](std::int64_t id, std::string error) {
    answer.failed.push_back({id, std::move(error)});
  };
  if (body.action == "delete") {
    for (std::int64_t id : body.ids) {
      auto done = delete_transaction(pool, company, id);
      if (done) answer.succeeded.push_back(id);
      else fail(id, bulk_error_text(done.error(), id));
    }
  } else {
    // Only "approve" differs from its stored word; "open" and "question" pass through as they are.
    const std::string status = body.action == "approve" ? "approved" : body.action;
    db::Param at, by;
    if (status != "open") {
      by = db::Param(reviewer);
      // Taken once before the loop, so the marks of one call share the same time.
      at = db::Param(core::rfc3339_utc(core::now()));
    }
    for (std::int64_t id : body.ids) {
      auto changed = storage::set_review(pool, company, id, status, body.note, at, by);
      // Three outcomes are told apart: a database error, logged and reported by a fixed code; no
      // row changed, meaning an unknown id; and success.
      if (!changed) {
        log()->error("bulk review of tx {} failed: {}", id, changed.error().text());
        fail(id, "storage_error");
      } else if (*changed == 0) {
        fail(id, "not_found");
      } else {
        answer.succeeded.push_back(id);
      }
    }
  }
  answer.succeeded_count = static_cast<std::int64_t>(answer.succeeded.size());
  answer.failed_count = static_cast<std::int64_t>(answer.failed.size());
  return answer;
}

// The gate decides inside the write scope whether the journal is inserted now or waits for
// approval; the answer's variant tells which.
core::Result<JournalCreateAnswer> add_journal(db::Pool& pool, const Journal& journal,
                                              Requester requested_by) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  KORVANTA_TRY(gate, approval_gate_journal_create(*scope, journal.company_id,
                                                  json::to_text(journal), requested_by));
  if (!gate.pending) KORVANTA_CHECK(storage::insert_journal(*scope, journal));
  // Commits in the pending case too, though no journal was inserted, so that what the gate wrote
  // on this scope is kept.
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  approvals::notify_after_commit(pool, journal.company_id, gate.notices);
  if (gate.pending) return JournalPendingAnswer{"pending_approval", gate.pending_change_id};
  return JournalCreatedAnswer{"created", journal.id};
}

core::Status change_journal(db::Pool& pool, const Journal& journal) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  // Looked up on the same scope as the update, so an unknown id is answered as not found and not
  // as a change that did nothing.
  KORVANTA_TRY(found, storage::get_journal(*scope, journal.company_id, journal.id));
  if (!found) return core::fail(core::DomainError::not_found("Journal", journal.id));
  KORVANTA_CHECK(storage::update_journal(*scope, journal));
  return db::storage_status(scope.commit());
}

core::Status remove_journal(db::Pool& pool, std::string_view company, std::string_view id) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
  // The same lookup before the write as in change_journal: removing an unknown journal is an
  // error, not a silent success.
  KORVANTA_TRY(found, storage::get_journal(*scope, company, id));
  if (!found) return core::fail(core::DomainError::not_found("Journal", std::string(id)));
  KORVANTA_CHECK(storage::delete_journal(*scope, company, id));
  return db::storage_status(scope.commit());
}

}  // namespace korvanta::journal
