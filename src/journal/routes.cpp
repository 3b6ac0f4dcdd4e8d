/*
 * Serves the booking and journal routes by handing each request to the journal service or
 * repository. A handler gets the Call, with its pool, company and user, plus a decoded query and,
 * for writes, a decoded body; it returns a record, a finished response or the error of the
 * function it called. Company scope comes from the call alone: a Transaction or Journal body has
 * its company_id overwritten before use, so the value a client sends never decides where a write
 * lands. The two table functions at the end tie method, path, permission and handler together.
 */
#include "journal/routes.h"

#include "journal/answer_records.h"
#include "journal/booking_records.h"
#include "journal/booking_service.h"
#include "journal/bookings.h"
#include "journal/journal_repository.h"
#include "journal/query_records.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::journal {

namespace {

using routes::Call;
using TransactionIdQuery = queries::OptionalRowIdCompanyQuery;
using JournalIdQuery = queries::IdCompanyQuery;

// The person a review mark is recorded for (a session's user, an API key's user); "system"
// without one.
std::string reviewer_id(const Call& call) { return call.user().value_or("system"); }

// ---- /api/v1/transactions

core::Result<db::PaginatedResult<Transaction>> transaction_list(const Call& call,
                                                                const TransactionListQuery& q) {
  // Only these four conditions come from the query; date_from, date_to and posted_only keep the
  // defaults of TransactionFilter.
  TransactionFilter filter{.journal_id = q.journal_id,
                           .search = q.search,
                           .fiscal_year = q.fiscal_year,
                           .period_number = q.period_number};
  // Sort texts pass through as given, since the repository's list query maps them to fixed SQL: an
  // unknown column sorts by t.id, and a direction other than "asc" sorts descending. Without
  // paging parameters the answer is page 1 with 50 bookings.
  db::ListParams params{.sort_by = q.sort_by,
                        .sort_dir = q.sort_dir,
                        .page = q.page.value_or(1),
                        .per_page = q.per_page.value_or(50)};
  return list_transactions(call.state.pool, call.company, filter, params);
}

core::Result<YearsAnswer> transaction_years(const Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(years, fiscal_years(call.state.pool, call.company));
  YearsAnswer answer;
  // The repository's year query returns distinct years in ascending order, so the ends are the
  // extremes: 2021, 2022, 2024 gives min 2021 and max 2024. A company without bookings skips this,
  // because front() and back() are undefined on an empty vector.
  if (!years.empty()) {
    answer.min = years.front();
    answer.max = years.back();
  }
  // Moved only after min and max are read, as the vector's content can't be relied on afterwards.
  answer.years = std::move(years);
  return answer;
}

core::Result<http::Response> transaction_get(const Call& call, const TransactionIdQuery& q) {
  // A missing id becomes 0, which matches no booking numbered by the sequence, as that starts at
  // 1. The detail arrives as finished JSON text and goes out without another encoding step.
  KORVANTA_TRY(text, transaction_detail(call.state.pool, call.company, q.id.value_or(0)));
  return http::Response::json(200, std::move(text));
}

core::Result<UpdatedAnswer> transaction_update(const Call& call, const routes::None&,
                                               const Transaction& body) {
  // The body is const, so the company is set on a copy. The booking to change is named by the id
  // inside the body, not by a query parameter.
  Transaction tx = body;
  tx.company_id = call.company;
  return edit_transaction(call.state.pool, std::move(tx), call.user());
}

core::Result<StatusAnswer> transaction_delete(const Call& call, const TransactionIdQuery& q) {
  // An error from the service returns here, so "deleted" is answered only after the delete
  // succeeded.
  KORVANTA_CHECK(delete_transaction(call.state.pool, call.company,
                                    q.id.value_or(0)));
  return StatusAnswer{"deleted"};
}

core::Result<ReversedAnswer> transaction_reverse(const Call& call, const routes::None&,
                                                 const ReverseBody& body) {
  // The user stays optional here, unlike in the two review handlers below, which need a name and
  // fall back to "system".
  return reverse_transaction(call.state.pool, call.company, body.id, body.reason, call.user());
}

core::Result<ReviewAnswer> transaction_review(const Call& call, const routes::None&,
                                              const ReviewBody& body) {
  return review_transaction(call.state.pool, call.company, body, reviewer_id(call));
}

core::Result<BulkAnswer> transaction_bulk(const Call& call, const routes::None&,
                                          const BulkBody& body) {
  // One body can ask for a delete or a status change, so the route table picks the permission from
  // the body before this handler runs. A new bulk action needs its key in bulk_permission_key and
  // in kBulkKeys as well.
  return bulk_transactions(call.state.pool, call.company, body, reviewer_id(call));
}

// ---- /api/v1/journals

core::Result<std::vector<Journal>> journal_list(const Call& call, const queries::CompanyQuery&) {
  // Reads straight from the repository, whereas the journal writes below go through functions that
  // take the whole record or its id.
  db::Pool& pool = call.state.pool;
  return storage::list_journals(pool, call.company);
}

core::Result<http::Response> journal_create(const Call& call, const routes::None&,
                                            const Journal& body) {
  Journal journal = body;
  journal.company_id = call.company;
  // The result is turned into a response here, not returned as a record as in the update and
  // delete handlers.
  KORVANTA_TRY(answer, add_journal(call.state.pool, journal, call.user()));
  return routes::json_answer(answer);
}

core::Result<StatusAnswer> journal_update(const Call& call, const routes::None&,
                                          const Journal& body) {
  Journal journal = body;
  journal.company_id = call.company;
  KORVANTA_CHECK(change_journal(call.state.pool, journal));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> journal_delete(const Call& call, const JournalIdQuery& q) {
  KORVANTA_CHECK(remove_journal(call.state.pool, call.company, q.id.value_or("")));
  return StatusAnswer{"deleted"};
}

core::Result<http::Response> journal_book(const Call& call, const ForceQuery& q,
                                          const Transaction& body) {
  Transaction tx = body;
  tx.company_id = call.company;
  // The force flag travels in the query, so the body remains a plain Transaction and the flag
  // reaches book_entry as a separate argument. tx is moved, so it must not be read after this
  // call.
  KORVANTA_TRY(answer, book_entry(call.state.pool, std::move(tx), q.force, call.user()));
  return routes::json_answer(answer);
}

}  // namespace

// A bulk delete asks the delete key, every status change the review key.
constexpr routes::Permission kBulkKeys[] = {routes::key("booking.delete"),
                                            routes::key("booking.review")};

// Paths are relative to the mount point, so "/years" answers at /api/v1/transactions/years. The
// quick-book table shares that prefix, so a path added here must not clash with "/quick-book".
http::Router routes_transactions(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<TransactionListQuery>(
              "/", routes::no_key("every member of the company reads its bookings"),
              transaction_list),
          routes::get<queries::CompanyQuery>(
              "/years", routes::no_key("every member of the company reads its bookings"),
              transaction_years),
          routes::get<TransactionIdQuery>(
              "/get", routes::no_key("every member of the company reads its bookings"),
              transaction_get),
          routes::put<routes::None, Transaction>("/update", routes::key("booking.update"),
                                                 transaction_update),
          routes::del<TransactionIdQuery>("/delete", routes::key("booking.delete"),
                                          transaction_delete),
          routes::post<routes::None, ReverseBody>("/reverse", routes::key("booking.reverse"),
                                                  transaction_reverse),
          routes::post<routes::None, ReviewBody>("/review", routes::key("booking.review"),
                                                 transaction_review),
          // The key follows the action the body names.
          routes::post<routes::None, BulkBody>("/bulk", routes::one_of(kBulkKeys),
                                               routes::key_by(bulk_permission_key),
                                               transaction_bulk),
      });
}

// "/" appears twice and is told apart by method: GET lists for every member, POST needs
// journal.manage. Booking into a journal asks booking.create instead, so the right to book doesn't
// bring the right to manage journals.
http::Router routes_entries(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<queries::CompanyQuery>(
              "/", routes::no_key("every member of the company reads its journals"),
              journal_list),
          routes::post<routes::None, Journal>("/", routes::key("journal.manage"), journal_create),
          routes::put<routes::None, Journal>("/update", routes::key("journal.manage"),
                                             journal_update),
          routes::del<JournalIdQuery>("/delete", routes::key("journal.manage"), journal_delete),
          routes::post<ForceQuery, Transaction>("/book", routes::key("booking.create"),
                                                journal_book),
      });
}

}  // namespace korvanta::journal
