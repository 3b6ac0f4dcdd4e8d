#include <algorithm>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "integrations/api_error.h"
#include "integrations/context.h"
#include "integrations/integration_records.h"
#include "integrations/query_records.h"
#include "integrations/confirm.h"
#include "integrations/routes.h"
#include "json/json.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::integrations {

namespace draft_handlers {

using json = nlohmann::ordered_json;
using queries::CompanyIdQuery;
using queries::CompanyQuery;

constexpr std::string_view kDraftColumns =
    "e.id, e.integration_id, e.provider, e.external_id, e.event_type, e.match_confidence, "
    "e.match_reasons_json, e.suggested_lines_json, e.matched_invoice_id, e.matched_relation_id, "
    "e.match_status, e.processed_at, e.transaction_id, i.name as integration_name";

core::Result<http::Response> answer(const json& value) {
  return http::Response::json(200, value.dump());
}

core::DomainError storage(const db::DbError& e) { return db::to_storage_error(e); }

// A nullable text column: the text, or null when NULL or not a text.
json text_or_null(const db::Row& row, std::string_view column) {
  auto v = row.opt_text(column);
  if (!v || !*v) return json();
  return **v;
}

json text_of(const db::Row& row, std::string_view column) {
  auto v = row.text(column);
  return v ? json(*v) : json();
}

// One complete JSON text, or none.
std::optional<json> parsed(const db::Row& row, std::string_view column) {
  auto v = row.opt_text(column);
  if (!v || !*v) return std::nullopt;
  auto value = json::parse(**v, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

json draft_json(const db::Row& row) {
  json out;
  out["id"] = text_of(row, "id");
  out["integration_id"] = text_of(row, "integration_id");
  out["integration_name"] = text_or_null(row, "integration_name");
  out["provider"] = text_of(row, "provider");
  out["external_id"] = text_of(row, "external_id");
  out["event_type"] = text_of(row, "event_type");
  out["match_confidence"] = text_or_null(row, "match_confidence");
  out["matched_invoice_id"] = text_or_null(row, "matched_invoice_id");
  out["matched_relation_id"] = text_or_null(row, "matched_relation_id");
  out["match_status"] = text_or_null(row, "match_status");
  out["processed_at"] = text_of(row, "processed_at");
  out["transaction_id"] = text_or_null(row, "transaction_id");
  out["suggestion"] = parsed(row, "suggested_lines_json").value_or(json());
  return out;
}

core::Result<http::Response> list(const routes::Call& call, const IntegrationRunsQuery& q) {
  const std::string status = q.status.value_or("pending_review");
  const std::int64_t limit = q.limit ? std::clamp<std::int64_t>(*q.limit, 1, 1000) : 200;
  db::DbResult<db::Rows> rows;
  const std::string head = "SELECT " + std::string(kDraftColumns) +
                           " FROM integration_events e JOIN integrations i ON i.id = "
                           "e.integration_id WHERE e.company_id = ?1 AND e.match_status = ?2";
  if (q.integration_id)
    rows = call.state.pool.fetch_all(
        head + " AND e.integration_id = ?3 ORDER BY e.processed_at DESC LIMIT ?4",
        {call.company, status, *q.integration_id, limit});
  else
    rows = call.state.pool.fetch_all(head + " ORDER BY e.processed_at DESC LIMIT ?3",
                                     {call.company, status, limit});
  if (!rows) return core::fail(storage(rows.error()));
  json items = json::array();
  for (const auto& row : *rows) items.push_back(draft_json(row));
  return answer({{"items", items}});
}

core::Result<http::Response> count(const routes::Call& call, const CompanyQuery&) {
  // Joined with the integrations like the list: drafts of a deleted integration are not counted.
  auto row = call.state.pool.fetch_one(
      "SELECT COALESCE(SUM(CASE WHEN e.match_status = 'pending_review' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN e.match_confidence = 'high' AND e.match_status = 'pending_review' "
      "THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN e.match_confidence = 'medium' AND "
      "e.match_status = 'pending_review' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN "
      "e.match_confidence IN ('low', 'none') AND e.match_status = 'pending_review' THEN 1 ELSE 0 "
      "END), 0), COALESCE(SUM(CASE WHEN e.match_status = 'auto_booked' AND e.processed_at >= "
      "datetime('now','-7 days') THEN 1 ELSE 0 END), 0) FROM integration_events e JOIN "
      "integrations i ON i.id = e.integration_id WHERE e.company_id = ?1",
      {call.company});
  if (!row) return core::fail(storage(row.error()));
  json out;
  const char* names[] = {"pending_total", "pending_high", "pending_medium", "pending_low_or_none",
                         "auto_booked_last_7d"};
  for (std::size_t i = 0; i < 5; ++i) {
    auto n = row->i64(i);
    if (!n) return core::fail(storage(n.error()));
    out[names[i]] = *n;
  }
  return answer(out);
}

core::Result<http::Response> get(const routes::Call& call, const CompanyIdQuery& q) {
  auto row = call.state.pool.fetch_optional(
      "SELECT " + std::string(kDraftColumns) +
          ", e.payload_json FROM integration_events e JOIN integrations i ON i.id = "
          "e.integration_id WHERE e.id = ?1 AND e.company_id = ?2",
      {q.id, call.company});
  if (!row) return core::fail(storage(row.error()));
  if (!*row) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  json out = draft_json(**row);
  out["payload"] = parsed(**row, "payload_json").value_or(json());
  out["match_reasons"] = parsed(**row, "match_reasons_json").value_or(json::array());
  return answer(out);
}

core::Result<http::Response> confirm_route(const routes::Call& call, const CompanyIdQuery& q,
                                           const ConfirmBody& body) {
  auto user = call.user();
  auto done = confirm::confirm_draft(
      call.state.pool,
      {q.id, call.company,
       body.journal_id ? std::optional<std::string_view>(*body.journal_id) : std::nullopt, false,
       user ? std::optional<std::string_view>(*user) : std::nullopt});
  if (!done) return std::unexpected(to_api_error(done.error()));
  return answer({{"status", "confirmed"}, {"transaction_id", done->transaction_id}});
}

core::Result<http::Response> reject(const routes::Call& call, const CompanyIdQuery& q) {
  auto changed = call.state.pool.execute(
      "UPDATE integration_events SET match_status = 'rejected' WHERE id = ?1 AND company_id = ?2 "
      "AND match_status = 'pending_review'",
      {q.id, call.company});
  if (!changed) return core::fail(storage(changed.error()));
  if (*changed == 0) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  return answer({{"status", "rejected"}});
}

core::Result<http::Response> update(const routes::Call& call, const CompanyIdQuery& q,
                                    const UpdateBody& body) {
  std::optional<std::string> suggestion;
  if (body.suggestion) suggestion = suggestion_to_json(*body.suggestion);
  auto changed = call.state.pool.execute(
      "UPDATE integration_events SET suggested_lines_json = COALESCE(?1, suggested_lines_json), "
      "matched_invoice_id = COALESCE(?2, matched_invoice_id), matched_relation_id = "
      "COALESCE(?3, matched_relation_id) WHERE id = ?4 AND company_id = ?5 AND match_status = "
      "'pending_review'",
      {suggestion, body.matched_invoice_id, body.matched_relation_id, q.id, call.company});
  if (!changed) return core::fail(storage(changed.error()));
  // A draft that is not there, or no longer waiting for review, was not updated: say so.
  if (*changed == 0) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  return answer({{"status", "updated"}});
}

}  // namespace draft_handlers

http::Router draft_routes(const state::AppState& state) {
  using queries::CompanyIdQuery;
  using queries::CompanyQuery;
  const auto reads = routes::no_key("every member of the company reads its drafts");
  const auto decide = routes::key("integration.confirm");
  return routes::table(state, {
                                  routes::get<IntegrationRunsQuery>("/", reads, draft_handlers::list),
                                  routes::get<CompanyQuery>("/count", reads, draft_handlers::count),
                                  routes::get<CompanyIdQuery>("/get", reads, draft_handlers::get),
                                  routes::post<CompanyIdQuery, ConfirmBody>("/confirm", decide,
                                                                            draft_handlers::confirm_route),
                                  routes::post<CompanyIdQuery>("/reject", decide, draft_handlers::reject),
                                  routes::post<CompanyIdQuery, UpdateBody>("/update", decide,
                                                                           draft_handlers::update),
                              });
}

}  // namespace korvanta::integrations
