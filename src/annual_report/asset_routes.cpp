// The routes of the fixed-asset register: the assets, their depreciation and the investment
// deduction.
#include "annual_report/data.h"
#include "annual_report/depreciation.h"
#include "annual_report/fixed_assets.h"
#include "annual_report/kia.h"
#include "annual_report/query_records.h"
#include "annual_report/route_tables.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;
using routes::None;

// ---- fixed assets

core::Result<std::vector<fixed_assets::FixedAsset>> list_assets(const Call& call,
                                                                const CategoryYearQuery& q) {
  // Listing, the depreciation calculation and the kia route take their company from the query
  // through query_company; the routes that change data use call.company.
  db::Pool& pool = call.state.pool;
  return fixed_assets::list(pool, query_company(q.company_id), q.category, q.year);
}

core::Result<IdDone> create_asset(const Call& call, const None&, const CreateFixedAssetBody& body) {
  db::Pool& pool = call.state.pool;
  // The id comes from fixed_assets::create and is moved into the answer, so it is not usable after
  // the return.
  KORVANTA_TRY(id, fixed_assets::create(pool, call.company, body));
  return IdDone{"created", std::move(id)};
}

core::Result<IdDone> update_asset(const Call& call, const None&, const UpdateFixedAssetBody& body) {
  db::Pool& pool = call.state.pool;
  // The update yields no id of its own, so the answer repeats the one from the body.
  KORVANTA_CHECK(fixed_assets::update(pool, call.company, body));
  return IdDone{"updated", body.id};
}

core::Result<StatusDone> delete_asset(const Call& call, const RequiredIdCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_CHECK(fixed_assets::remove(pool, call.company, q.id));
  return StatusDone{"deleted"};
}

// Returns the body from fixed_assets unchanged with status 200. The route is a POST but is
// registered with kReads, unlike the posting route below.
core::Result<http::Response> calculate_depreciation(const Call& call, const YearCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  KORVANTA_TRY(body,
               fixed_assets::calculate_depreciation(pool, query_company(q.company_id), q.year));
  return http::Response::json(200, std::move(body));
}

// Besides company and year this passes on call.user(), which the calculation above does without.
core::Result<http::Response> post_depreciation(const Call& call, const YearCompanyQuery& q) {
  KORVANTA_TRY(
      body, fixed_assets::post_depreciation(call.state.pool, call.company, q.year, call.user()));
  return http::Response::json(200, std::move(body));
}

// Hands the result of kia::compute through, errors included.
core::Result<kia::KiaAnswer> kia_route(const Call& call, const YearCompanyQuery& q) {
  db::Pool& pool = call.state.pool;
  return kia::compute(pool, query_company(q.company_id), q.year);
}

}  // namespace

// Binds each path to its method, its permission and its handler. Reads ask for kReads and changes
// to the register for kManage, while posting depreciation asks for the "booking.create" key, so
// the right to manage assets is not what opens that route. The body and query types in the
// template arguments must match the handler's parameters. Only the create route wraps its body
// type in checked_first, with fixed_assets::check_create as the check.
http::Router asset_routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<CategoryYearQuery>("/fixed-assets", kReads, list_assets),
          routes::post<None, CreateFixedAssetBody>(
              "/fixed-assets", kManage,
              routes::checked_first<CreateFixedAssetBody>(fixed_assets::check_create),
              create_asset),
          routes::put<None, UpdateFixedAssetBody>("/fixed-assets/update", kManage, update_asset),
          routes::del<RequiredIdCompanyQuery>("/fixed-assets/delete", kManage, delete_asset),
          routes::post<YearCompanyQuery>("/fixed-assets/calculate-depreciation", kReads,
                                         calculate_depreciation),
          routes::post<YearCompanyQuery>("/fixed-assets/post-depreciation",
                                         routes::key("booking.create"), post_depreciation),
          routes::get<YearCompanyQuery>("/fixed-assets/kia", kReads, kia_route),
      });
}

}  // namespace korvanta::annual_report
