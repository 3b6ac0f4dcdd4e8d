/*
 * Serves the HTTP calls on integration drafts: listing, counting and reading them, and confirming,
 * rejecting or editing one. draft_routes binds each path to a handler in draft_handlers, which
 * hands call.company to the store, confirm or webshop function along with the request's values.
 * Rows leave as JSON through draft_json and answer. The calls that decide on a draft need a key
 * that the reading calls do not, and an edit is written in one transaction together with its
 * webshop follow-up.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "integrations/api_error.h"
#include "integrations/context.h"
#include "integrations/integration_records.h"
#include "integrations/provider_http.h"
#include "integrations/query_records.h"
#include "integrations/confirm.h"
#include "integrations/routes.h"
#include "integrations/store.h"
#include "integrations/webshops/reversals.h"
#include "json/json.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::integrations {

namespace draft_handlers {

using json = nlohmann::ordered_json;
using queries::CompanyIdQuery;
using queries::CompanyQuery;

core::Result<http::Response> answer(const json& value) {
  return http::Response::json(200, value.dump());
}

// An absent column becomes JSON null, so the member is still there for the client; an empty string
// stays an empty string.
json text_or_null(const std::optional<std::string>& v) {
  if (!v) return json();
  return *v;
}

// One complete JSON text within the bound of outside answers (a payload is a provider's), or none.
std::optional<json> parsed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return read_stored_answer(*v);
}

// Shared by list and get, so a member added here appears in both answers. The ordered JSON type
// keeps members in the order they are assigned.
json draft_json(const store::DraftListRow& row) {
  json out;
  out["id"] = text_or_null(row.id);
  out["integration_id"] = text_or_null(row.integration_id);
  out["integration_name"] = text_or_null(row.integration_name);
  out["provider"] = text_or_null(row.provider);
  out["external_id"] = text_or_null(row.external_id);
  out["event_type"] = text_or_null(row.event_type);
  out["match_confidence"] = text_or_null(row.match_confidence);
  out["matched_invoice_id"] = text_or_null(row.matched_invoice_id);
  out["matched_relation_id"] = text_or_null(row.matched_relation_id);
  out["match_status"] = text_or_null(row.match_status);
  out["processed_at"] = text_or_null(row.processed_at);
  out["transaction_id"] = text_or_null(row.transaction_id);
  // A suggestion that is absent or does not parse is answered as null, so one unreadable row does
  // not fail the whole list.
  out["suggestion"] = parsed(row.suggested_lines_json).value_or(json());
  return out;
}

core::Result<http::Response> list(const routes::Call& call, const IntegrationRunsQuery& q) {
  const std::string status = q.status.value_or("pending_review");
  // A limit outside 1 to 1000 is pulled to the nearest end rather than refused: 0 becomes 1 and
  // 5000 becomes 1000, while no limit at all gives 200.
  const std::int64_t limit = q.limit ? std::clamp<std::int64_t>(*q.limit, 1, 1000) : 200;
  KORVANTA_TRY(rows,
               store::draft_rows(call.state.pool, call.company, status,
                                 q.integration_id ? std::optional<std::string_view>(*q.integration_id)
                                                  : std::nullopt,
                                 limit));
  // Started as an array because a default JSON value is null: with no rows the client gets [] and
  // not null.
  json items = json::array();
  for (const auto& row : rows) items.push_back(draft_json(row));
  return answer({{"items", items}});
}

core::Result<http::Response> count(const routes::Call& call, const CompanyQuery&) {
  // Joined with the integrations like the list: drafts of a deleted integration are not counted.
  KORVANTA_TRY(counts, store::draft_counts(call.state.pool, call.company));
  json out;
  out["pending_total"] = counts.pending_total;
  out["pending_high"] = counts.pending_high;
  out["pending_medium"] = counts.pending_medium;
  out["pending_low_or_none"] = counts.pending_low_or_none;
  out["auto_booked_last_7d"] = counts.auto_booked_last_7d;
  return answer(out);
}

core::Result<http::Response> get(const routes::Call& call, const CompanyIdQuery& q) {
  KORVANTA_TRY(row, store::draft_row(call.state.pool, q.id, call.company));
  if (!row) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  json out = draft_json(*row);
  out["payload"] = parsed(row->payload_json).value_or(json());
  out["match_reasons"] = parsed(row->match_reasons_json).value_or(json::array());
  return answer(out);
}

core::Result<http::Response> confirm_route(const routes::Call& call, const CompanyIdQuery& q,
                                           const ConfirmBody& body) {
  // The request below holds only a view of this text, so the local has to outlive the confirm
  // call.
  auto user = call.user();
  auto done = confirm::confirm_draft(
      call.state.pool,
      {q.id, call.company,
       body.journal_id ? std::optional<std::string_view>(*body.journal_id) : std::nullopt, false,
       user ? std::optional<std::string_view>(*user) : std::nullopt});
  // A storage failure is the server's, not the draft's: 500 error.storage, logged where it is
  // answered, and the draft stays pending to be confirmed again.
  if (!done && done.error().kind() == IntegrationError::Kind::Storage)
    return core::fail(core::DomainError::storage(done.error().detail()));
  // Storage has to be taken out before this point: to_api_error answers a storage failure that is
  // not a busy database with 400, as a refusal.
  if (!done) return std::unexpected(to_api_error(done.error()));
  return answer({{"status", "confirmed"}, {"transaction_id", done->transaction_id}});
}

core::Result<http::Response> reject(const routes::Call& call, const CompanyIdQuery& q) {
  // A webshop sale's refunds are rejected with it.
  KORVANTA_TRY(changed, webshops::reject_with_reversals(call.state.pool, q.id, call.company));
  if (changed == 0) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  return answer({{"status", "rejected"}});
}

core::Result<http::Response> update(const routes::Call& call, const CompanyIdQuery& q,
                                    const UpdateBody& body) {
  // Stays none when the body has no suggestion, so that update_draft gets no new text and the
  // draft keeps its own.
  std::optional<std::string> suggestion;
  if (body.suggestion) {
    // The edit keeps what the draft was made with and the bank line it books.
    KORVANTA_TRY(stored, store::draft_row(call.state.pool, q.id, call.company));
    // Remains empty when the draft is missing or has no suggestion yet; a missing draft is
    // answered further down, where the update changes no row.
    DraftLinks links;
    if (stored && stored->suggested_lines_json) links = draft_links(*stored->suggested_lines_json);
    // The body's suggestion has no place for the links, so storing it bare would drop made_with
    // and bank_line from the draft.
    suggestion = with_links(suggestion_to_json(*body.suggestion), links);
  }
  // The write lock is taken at the start, so no other writer comes between the update and the
  // follow-up on the sale. A return before the commit leaves the edit uncommitted.
  auto tx = call.state.pool.begin_immediate();
  if (!tx) return core::fail(db::to_storage_error(tx.error()));
  KORVANTA_TRY(changed,
               store::update_draft(*tx, q.id, call.company,
                                   {suggestion, body.matched_invoice_id, body.matched_relation_id}));
  // A draft that is not there, or no longer waiting for review, was not updated: say so.
  if (changed == 0) return core::fail(core::DomainError::not_found("IntegrationDraft", q.id));
  // A webshop refund's draft follows its sale as confirming does, in the same write: an edit
  // made while the sale waits is stored carrying sale_not_booked again.
  KORVANTA_CHECK(webshops::follow_sale_in(*tx, call.company, q.id));
  if (auto c = tx->commit(); !c) return core::fail(db::to_storage_error(c.error()));
  return answer({{"status", "updated"}});
}

}  // namespace draft_handlers

// Paths are relative to where the router is mounted: "/" here is GET /api/v1/integrations/drafts,
// and "/get" is /drafts/get under the same prefix.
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
