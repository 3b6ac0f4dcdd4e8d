#include "integrations/payments/events.h"

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "core/uuid.h"
#include "integrations/payments/matching.h"
#include "integrations/config_records.h"
#include "integrations/store.h"
#include "integrations/suggestion.h"

namespace korvanta::integrations {

std::string provider_account(std::string_view provider, const nlohmann::ordered_json& credentials) {
  return core::sha256_hex("integration account\n" + std::string(provider) + "\n" +
                          credentials.dump());
}

std::expected<void, IntegrationError> insert_page(const SyncContext& ctx, std::string_view provider,
                                                  const std::vector<EventRow>& rows,
                                                  SyncResult& result) {
  auto tx = ctx.pool.begin_immediate();
  if (!tx) return std::unexpected(IntegrationError::storage(tx.error().text()));
  SyncResult counted;
  const std::optional<std::string> accounts = config_accounts_json(provider, ctx.config);
  const std::string account = provider_account(provider, ctx.credentials);
  for (auto r : rows) {
    // Booked already through another integration of the same provider account (one deleted and
    // made again with the same key): stored as an event, not proposed again.
    if (r.suggestion) {
      auto booked = tx->fetch_optional(
          "SELECT transaction_id FROM integration_events WHERE company_id = ?1 AND provider = ?2 "
          "AND external_id = ?3 AND event_type = ?4 AND integration_id <> ?5 AND match_status IN "
          "('confirmed', 'auto_booked') AND json_valid(suggested_lines_json) AND "
          "json_extract(suggested_lines_json, '$.account') = ?6 LIMIT 1",
          {ctx.company_id, provider, r.external_id, r.event_type, ctx.integration_id, account});
      if (!booked) return std::unexpected(IntegrationError::storage(booked.error().text()));
      if (*booked) {
        auto transaction = (*booked)->opt_text("transaction_id");
        r.reasons = reasons_json({{"match.reason.already_booked",
                                   transaction ? *transaction : std::optional<std::string>()}});
        r.suggestion.reset();
        r.status.reset();
        r.confidence.reset();
      }
    }
    auto n = tx->execute(
        "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
        "external_id, event_type, payload_json, processed_at, match_confidence, "
        "match_reasons_json, suggested_lines_json, matched_invoice_id, matched_relation_id, "
        "match_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {core::new_uuid_v4(), ctx.integration_id, ctx.company_id, provider, r.external_id,
         r.event_type, r.payload, integration_timestamp(), r.confidence, r.reasons,
         r.suggestion ? std::optional(with_links(*r.suggestion, {accounts, r.staging_line, account}))
                      : std::nullopt,
         r.invoice, r.relation, r.status});
    if (!n) return std::unexpected(IntegrationError::storage(n.error().text()));
    (*n == 1 ? counted.events_processed : counted.events_skipped) += 1;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(IntegrationError::storage(c.error().text()));
  // Counted once the page is stored: a page rolled back counts nowhere.
  result.events_processed += counted.events_processed;
  result.events_skipped += counted.events_skipped;
  return {};
}

}  // namespace korvanta::integrations
