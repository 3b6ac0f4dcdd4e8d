/*
 * Answers a request for a booking with its voucher as a PDF. The handler loads the booking within
 * the caller's company, looks up the company's name, renders the voucher and wraps the bytes in a
 * response; a failure at any of these steps ends it early with that error.
 */
#include "journal/voucher_routes.h"

#include <fmt/format.h>

#include "core/date.h"
#include "journal/transaction_repository.h"
#include "journal/voucher.h"
#include "journal/voucher_repository.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::journal {
namespace {

core::Result<http::Response> transaction_pdf(const routes::Call& call,
                                             const queries::OptionalRowIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  // A request without an id looks up 0, and if nothing is found the error names that number.
  const std::int64_t id = q.id.value_or(0);
  KORVANTA_TRY(booking, storage::get_transaction(pool, call.company, id));
  if (!booking) return core::fail(core::DomainError::not_found("Transaction", std::to_string(id)));
  KORVANTA_TRY(name, company_name(pool, call.company));
  // A company without a name row gets its id printed instead.
  KORVANTA_TRY(voucher, render_voucher(*booking, name.value_or(call.company),
                                       core::format_local(core::now(), "%Y-%m-%d %H:%M")));
  http::Response r(200);
  r.set_body(std::move(voucher));
  r.set_header("Content-Type", "application/pdf");
  // "inline" asks the browser to show the voucher; the file name is used when it is saved.
  r.set_header("Content-Disposition", fmt::format("inline; filename=\"boeking-{}.pdf\"", id));
  return r;
}

}  // namespace

http::Router routes_voucher(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<queries::OptionalRowIdCompanyQuery>(
                     "/pdf", routes::no_key("every member of the company reads its bookings"),
                     transaction_pdf),
             });
}

}  // namespace korvanta::journal
