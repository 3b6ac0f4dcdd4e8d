#include "journal/simple_routes.h"

#include "journal/booking_records.h"
#include "journal/simple_bookings.h"
#include "permissions/caller.h"
#include "routes/route.h"

namespace korvanta::journal {
namespace {

using routes::Call;

// The person the booking is made for, as the approval requests keep it.
std::optional<std::string> booked_for(const Call& call) {
  auto caller = permissions::kept_caller(call.request);
  if (caller && !caller->user_id.empty()) return caller->user_id;
  return std::nullopt;
}

core::Result<QuickBookAnswer> quick_book_route(const Call& call, const routes::None&,
                                               const QuickBookBody& body) {
  auto who = booked_for(call);
  return quick_book(call.state.pool, call.company, body, who);
}

core::Result<BatchAnswer> book_batch_route(const Call& call, const routes::None&,
                                           const BatchBody& body) {
  auto who = booked_for(call);
  return book_batch(call.state.pool, call.company, body, who);
}

core::Result<ImportAnswer> import_entries_route(const Call& call, const routes::None&,
                                                const ImportEntriesBody& body) {
  auto who = booked_for(call);
  return import_entries(call.state.pool, call.company, body, who);
}

// A kind other than "income" or "expense" is refused before the guards, whatever company the
// body names.
routes::RouteRow kind_first(routes::RouteRow row) {
  row.bind = [bind = std::move(row.bind)](const state::AppState& state, routes::Permission p,
                                          routes::RouteSettings s) -> http::Handler {
    return [inner = bind(state, p, s)](http::Request& req) -> http::Response {
      auto body = routes::read_request_body<QuickBookBody>(req);
      if (!body) return std::move(body.error());
      if (body->kind != "income" && body->kind != "expense")
        return routes::error_to_response(
            core::DomainError::validation("error.quickbook.invalid_kind"));
      return inner(req);
    };
  };
  return row;
}

}  // namespace

http::Router routes_quick_book(const state::AppState& state) {
  return routes::table(
      state, {
                 kind_first(routes::post<routes::None, QuickBookBody>(
                     "/quick-book", routes::key("booking.create"), quick_book_route)),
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
