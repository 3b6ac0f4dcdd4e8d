#include "vat/kor_routes.h"

#include "queries/query_records.h"
#include "routes/route.h"
#include "vat/kor.h"
#include "vat/answer_records.h"
#include "vat/vat_records.h"

namespace korvanta::vat::kor {

namespace {

using routes::Call;

core::Result<vat::KorStatus> status(const Call& call, const queries::OptionalYearQuery& q) {
  return vat::kor_status(call.state.pool, call.company, q.year);
}

// The switches work on the company the guard resolved from the body, and ask admin.settings
// in that company, so the administrator of one company cannot switch another's scheme.
core::Result<vat::KorEnabled> enable(const Call& call, const routes::None&,
                                     const vat::EnableBody& body) {
  return vat::kor_enable(call.state.pool, call.company, body.start_date, body.threshold);
}

core::Result<vat::StatusAnswer> disable(const Call& call, const routes::None&,
                                           const vat::DisableBody& body) {
  KORVANTA_CHECK(vat::kor_disable(call.state.pool, call.company, body.reason));
  return vat::StatusAnswer{"disabled"};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto manage = routes::key("admin.settings");
  return routes::table(
      state, {
                 routes::get<queries::OptionalYearQuery>(
                     "/status", routes::no_key("every member of the company reads the status"),
                     status),
                 routes::post<routes::None, vat::EnableBody>("/enable", manage, enable),
                 routes::post<routes::None, vat::DisableBody>("/disable", manage, disable),
             });
}

}  // namespace korvanta::vat::kor
