/*
 * Binds two GET routes to the number control queries: each handler takes the pool from the app
 * state and the admitted company from the call, and hands the answer or error back unchanged.
 */
#include "periods/routes.h"

#include "periods/number_control.h"
#include "queries/query_records.h"
#include "routes/route.h"
#include "state/app_state.h"

namespace korvanta::periods {

namespace {

using routes::Call;

// The query record is unnamed because nothing is read from it; the company comes from the call, as
// in the other handler.
core::Result<GapsAnswer> get_number_gaps(const Call& call, const queries::CompanyQuery&) {
  db::Pool& pool = call.state.pool;
  return number_gaps(pool, call.company);
}

core::Result<InvoiceRefsAnswer> get_invoice_refs(const Call& call,
                                                 const queries::FiscalYearQuery& q) {
  db::Pool& pool = call.state.pool;
  return invoice_refs(pool, call.company, q.fiscal_year);
}

constexpr auto kNumberReads =
    routes::no_key("the checks only read the books of the admitted company");

}  // namespace

http::Router number_control_routes(const state::AppState& state) {
  return routes::table(
      state, {
                 routes::get<queries::CompanyQuery>("/gaps", kNumberReads, get_number_gaps),
                 routes::get<queries::FiscalYearQuery>("/invoice-refs", kNumberReads,
                                                       get_invoice_refs),
             });
}

}  // namespace korvanta::periods
