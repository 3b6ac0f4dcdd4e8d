/*
 * Connects the HTTP paths of the margin register to the functions that do the work. Each handler
 * only unpacks the call: it passes on the pool, the company held by the call and the query or body
 * already read into a record. Results and errors go back unchanged. The table at the end pairs
 * every path with its handler and the access it needs.
 */
#include "margin/routes.h"

#include "margin/margin.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::margin {

namespace {

using routes::Call;

core::Result<std::vector<MarginGood>> goods(const Call& call, const GoodsListQuery& q) {
  return list_goods(call.state.pool, call.company, q);
}

core::Result<MarginGood> good(const Call& call, const queries::CompanyIdQuery& q) {
  return get_good(call.state.pool, call.company, q.id);
}

// The company comes from the call and not from the company_id in the body, here and in the other
// handlers. routes::None fills the query's place for a route that takes only a body.
core::Result<GoodCreated> create(const Call& call, const routes::None&,
                                 const CreateGoodBody& body) {
  return create_good(call.state.pool, call.company, body);
}

core::Result<GoodSold> sell(const Call& call, const routes::None&, const SellGoodBody& body) {
  return sell_good(call.state.pool, call.company, body);
}

core::Result<GoodWrittenOff> write_off_good(const Call& call, const routes::None&,
                                            const WriteOffBody& body) {
  return write_off(call.state.pool, call.company, body);
}

// The query is passed whole because the quarter may be absent, and report needs to see that.
core::Result<MarginReportResponse> margin_report(const Call& call, const MarginReportQuery& q) {
  return report(call.state.pool, call.company, q);
}

core::Result<std::vector<PeriodTotalRow>> totals(const Call& call,
                                                 const queries::FiscalYearQuery& q) {
  return period_totals(call.state.pool, call.company, q.fiscal_year);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto manage = routes::key("ledger.manage");
  // Reading needs no key, but the reason has to be written out. The four GET routes use this
  // entry, while the three that change data use the ledger.manage key.
  const auto read = routes::no_key("every member of the company reads its margin register");
  return routes::table(
      state, {
                 routes::get<GoodsListQuery>("/goods", read, goods),
                 routes::post<routes::None, CreateGoodBody>("/goods", manage, create),
                 routes::get<queries::CompanyIdQuery>("/goods/get", read, good),
                 routes::post<routes::None, SellGoodBody>("/goods/sell", manage, sell),
                 routes::post<routes::None, WriteOffBody>("/goods/write-off", manage,
                                                          write_off_good),
                 routes::get<MarginReportQuery>("/report", read, margin_report),
                 routes::get<queries::FiscalYearQuery>("/period-totals", read, totals),
             });
}

}  // namespace korvanta::margin
