#include "annual_report/routes.h"

#include <nlohmann/json.hpp>

#include "annual_report/rules.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::annual_report {

namespace {

using routes::Call;

core::Result<http::Response> suggest_mappings(const Call& call, const queries::CompanyQuery& q) {
  db::Pool pool = call.state.pool;
  KORVANTA_TRY(list, rules::suggest_mappings(pool, q.company_id.value_or("default")));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (auto& s : list)
    out[s.account_id] = nlohmann::ordered_json{{"section_id", s.section_id},
                                               {"section_label", std::move(s.section_label)},
                                               {"confidence", std::move(s.confidence)},
                                               {"reason", std::move(s.reason)}};
  return http::Response::json(
      200, out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto reads = routes::no_key("every member of the company reads its annual report");
  return routes::table(state, {
      routes::get<queries::CompanyQuery>("/suggest-mappings", reads, suggest_mappings),
  });
}

}  // namespace korvanta::annual_report
