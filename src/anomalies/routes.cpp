/*
 * Serves the anomaly list and the dismissal of one finding, turning the results of detect and
 * dismiss into JSON records. A dismissal passes known_type before dismiss_one runs, and errors
 * from either call go back to the router unchanged.
 */
#include "anomalies/routes.h"

#include "anomalies/anomalies.h"
#include "anomalies/anomaly_records.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::anomalies {

struct AnomalyList {
  std::vector<AnomalyItem> items;
  std::int64_t total = 0;
};
struct Dismissed {
  std::string status;
};

}  // namespace korvanta::anomalies

namespace korvanta {

// The schemas live in the outer namespace because they specialise a template of json, and they
// precede the route table that needs them.
template <>
inline constexpr auto json::schema<anomalies::AnomalyList> =
    json::record("AnomalyList", json::req(&anomalies::AnomalyList::items, "items"),
                 json::req(&anomalies::AnomalyList::total, "total"));
template <>
inline constexpr auto json::schema<anomalies::Dismissed> =
    json::record("AnomalyDismissed", json::req(&anomalies::Dismissed::status, "status"));

}  // namespace korvanta

namespace korvanta::anomalies {

namespace {

using queries::CompanyQuery;

core::Result<AnomalyList> list(const routes::Call& call, const CompanyQuery&) {
  auto items = detect(call.state.pool, call.company);
  if (!items) return core::fail(std::move(items.error()));
  // Counted before the items are moved into the answer: the fields are initialised in order, so
  // calling size() after the move would read a moved-from vector.
  const auto total = static_cast<std::int64_t>(items->size());
  return AnomalyList{std::move(*items), total};
}

// An unknown type is refused before anything else is looked at.
core::Status known_type(const DismissBody& body) {
  if (!is_anomaly_type(body.anomaly_type))
    return core::fail(core::DomainError::validation("error.invalid_anomaly_type"));
  return {};
}

// Relies on known_type having accepted the type already. The person making the call is passed on
// as the one who dismisses.
core::Result<Dismissed> dismiss_one(const routes::Call& call, const CompanyQuery&,
                                    const DismissBody& body) {
  if (auto ok = dismiss(call.state.pool, call.company, body.transaction_id, body.anomaly_type,
                        call.person());
      !ok)
    return core::fail(std::move(ok.error()));
  return Dismissed{"dismissed"};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<CompanyQuery>(
              "/", routes::no_key("every member of the company sees its anomalies"), list),
          // Dismissing hides findings the accountant relies on: only reviewers may.
          routes::post<CompanyQuery, DismissBody>("/dismiss", routes::key("booking.review"),
                                                  routes::checked_first(known_type),
                                                  dismiss_one),
      });
}

}  // namespace korvanta::anomalies
