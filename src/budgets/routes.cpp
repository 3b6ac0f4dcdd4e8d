#include "budgets/routes.h"

#include <nlohmann/json.hpp>

#include "budgets/alerts.h"
#include "budgets/grid.h"
#include "budgets/variance.h"
#include "core/date.h"
#include "state/app_state.h"
#include "json/json.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::budgets {

namespace {

using nlohmann::ordered_json;
using routes::Call;

http::Response json_answer(const ordered_json& body) {
  return http::Response::json(200, body.dump());
}

ordered_json rows_json(const std::vector<BudgetAlertRow>& rows) {
  ordered_json items = ordered_json::array();
  for (const auto& r : rows)
    items.push_back({{"account_id", r.account_id},
                     {"description", r.description},
                     {"budget", r.budget.to_string()},
                     {"actual", r.actual.to_string()},
                     {"pct_used", r.pct_used.to_string()}});
  return items;
}

core::Result<YearGrid> list_year(const Call& call, const queries::YearQuery& q) {
  return list(call.state.pool, call.company, q.year);
}

core::Result<http::Response> save_cell(const Call& call, const routes::None&,
                                       const UpsertBody& body) {
  KORVANTA_CHECK(upsert(call.state.pool, call.company, body));
  return json_answer({{"status", "saved"}});
}

core::Result<http::Response> save_cells(const Call& call, const routes::None&,
                                        const BulkBody& body) {
  KORVANTA_TRY(count, bulk(call.state.pool, call.company, body));
  return json_answer({{"status", "saved"}, {"count", count}});
}

core::Result<http::Response> delete_cell(const Call& call, const BudgetMonthQuery& q) {
  KORVANTA_CHECK(remove(call.state.pool, call.company, q));
  return json_answer({{"status", "deleted"}});
}

core::Result<VarianceDocument> year_variance(const Call& call, const BudgetAccountQuery& q) {
  BudgetAccountQuery scoped = q;
  scoped.company_id = call.company;
  return variance(call.state.pool, scoped);
}

core::Result<http::Response> copy_year(const Call& call, const routes::None&,
                                       const CopyFromBody& body) {
  KORVANTA_TRY(out, copy_from(call.state.pool, call.company, body));
  return json_answer({{"status", "copied"},
                      {"source_year", body.source_year},
                      {"target_year", body.target_year},
                      {"source_count", out.source_count},
                      {"copied", out.copied},
                      {"multiplier", out.multiplier.to_string()}});
}

core::Result<http::Response> send_alerts(const Call& call, const routes::None&,
                                         const AlertParams& body) {
  const unsigned through =
      body.through_month ? *body.through_month : core::today_utc().month();
  if (body.dry_run) {
    KORVANTA_TRY(rows, variance_rows(call.state.pool, call.company, body.year, through,
                                     alert_threshold(call.state.pool, call.company)));
    return json_answer(
        {{"status", "preview"}, {"count", rows.size()}, {"items", rows_json(rows)}});
  }
  std::optional<std::string_view> to;
  if (body.to) to = *body.to;
  const auto key = state::master_key_of(call.state);
  KORVANTA_TRY(out, check_alerts(call.state.pool, key, call.company, body.year, through, to));
  return json_answer({{"status", out.recipient ? "sent" : "nothing_to_alert"},
                      {"count", out.rows.size()},
                      {"to", out.recipient ? ordered_json(*out.recipient) : ordered_json(nullptr)},
                      {"items", rows_json(out.rows)}});
}

}  // namespace

http::Router routes(const state::AppState& state) {
  const auto view = routes::key("report.view");
  const auto manage = routes::key("ledger.manage");
  return routes::table(state, {
      routes::get<queries::YearQuery>("/", view, list_year),
      routes::post<routes::None, UpsertBody>("/", manage, save_cell),
      routes::post<routes::None, BulkBody>("/bulk", manage, save_cells),
      routes::del<BudgetMonthQuery>("/delete", manage, delete_cell),
      routes::get<BudgetAccountQuery>("/variance", view, year_variance),
      routes::post<routes::None, CopyFromBody>("/copy-from", manage, copy_year),
      // Previews count against the mail allowance too: they cost the same queries.
      routes::post<routes::None, AlertParams>(
          "/send-alerts", manage, send_alerts,
          {.rate_limit = routes::RateLimit{"email_send", "error.export.rate_limited"}}),
  });
}

}  // namespace korvanta::budgets
