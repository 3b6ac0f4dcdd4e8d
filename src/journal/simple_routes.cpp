/*
 * Exposes quick-book, batch booking and entry import as POST routes, all behind the booking.create
 * key. The handlers only pass on the call's pool, company and user with the decoded body; amounts,
 * dates and rows are judged in the functions they call.
 */
#include "journal/simple_routes.h"

#include "journal/booking_records.h"
#include "journal/simple_bookings.h"
#include "routes/route.h"

namespace korvanta::journal {
namespace {

using routes::Call;

core::Result<QuickBookAnswer> quick_book_route(const Call& call, const routes::None&,
                                               const QuickBookBody& body) {
  // May be empty; it reaches the approval gate as requested_by.
  auto who = call.user();
  return quick_book(call.state.pool, call.company, body, who);
}

core::Result<BatchAnswer> book_batch_route(const Call& call, const routes::None&,
                                           const BatchBody& body) {
  auto who = call.user();
  return book_batch(call.state.pool, call.company, body, who);
}

core::Result<ImportAnswer> import_entries_route(const Call& call, const routes::None&,
                                                const ImportEntriesBody& body) {
  auto who = call.user();
  return import_entries(call.state.pool, call.company, body, who);
}

// A kind other than "income" or "expense" is refused before the guards, whatever company the
// body names.
core::Status known_kind(const QuickBookBody& body) {
  // quick_book tests only for "income" and books anything else as a purchase, so without this
  // check a mistyped "incme" would become an expense. The match is exact, so "Income" is refused
  // too.
  if (body.kind != "income" && body.kind != "expense")
    return core::fail(core::DomainError::validation("error.quickbook.invalid_kind"));
  return {};
}

}  // namespace

// checked_first makes known_kind run ahead of the permission check, so a bad kind gets its
// validation error first.
http::Router routes_quick_book(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::post<routes::None, QuickBookBody>(
                     "/quick-book", routes::key("booking.create"), routes::checked_first(known_kind),
                     quick_book_route),
             });
}

http::Router routes_entry_batches(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::post<routes::None, BatchBody>("/book-batch", routes::key("booking.create"),
                                                       book_batch_route),
                 routes::post<routes::None, ImportEntriesBody>(
                     "/import-entries", routes::key("booking.create"), import_entries_route),
             });
}

}  // namespace korvanta::journal
