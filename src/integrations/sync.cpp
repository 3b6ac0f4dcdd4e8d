#include "integrations/sync.h"

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "core/log.h"
#include "db/storage_text.h"
#include "integrations/confirm.h"
#include "integrations/store.h"

namespace korvanta::integrations::sync {

std::expected<SyncResult, IntegrationError> run_sync(const IntegrationsContext& ctx,
                                                     std::string_view integration_id,
                                                     std::string_view company_id,
                                                     std::string_view trigger) {
  db::Pool& pool = ctx.pool;
  auto found = store::get(pool, integration_id, company_id);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(IntegrationError::not_found(std::string(integration_id)));
  const Integration& integration = **found;
  if (!integration.enabled) return std::unexpected(IntegrationError::config("integration disabled"));
  if (!ctx.providers) return std::unexpected(IntegrationError::unknown_provider(integration.provider));
  auto provider = ctx.providers->require(integration.provider);
  if (!provider) return std::unexpected(provider.error());
  auto credentials = store::load_credentials(ctx, integration.id);
  if (!credentials) return std::unexpected(credentials.error());

  const std::string started_at = integration_timestamp();
  SyncContext sync_ctx{pool,
                       integration.id,
                       std::string(company_id),
                       integration.config,
                       *credentials,
                       integration.last_cursor ? std::optional<std::string_view>(*integration.last_cursor)
                                               : std::nullopt,
                       integration.sandbox,
                       std::chrono::steady_clock::now() + kRunDeadline};
  auto outcome = (*provider)->sync(sync_ctx);

  auto log = core::logger("integrations");
  std::string status;
  std::optional<std::string> error_key;
  std::optional<std::string> new_cursor;
  std::uint64_t events = 0;
  if (outcome) {
    status = outcome->events_processed == 0 ? "no_changes" : "ok";
    new_cursor = outcome->new_cursor;
    events = outcome->events_processed;
  } else {
    log->error("sync {} ({}) failed: {}", integration.id, integration.provider,
               outcome.error().text());
    status = "error";
    error_key = std::string(outcome.error().i18n_key());
  }

  const std::string last_sync_at = integration_timestamp();
  if (auto r = store::update_sync_status(pool, integration.id, last_sync_at, status, error_key,
                                         new_cursor);
      !r)
    log->error("sync {}: recording the sync state failed: {}", integration.id, r.error().text());
  const std::string finished_at = integration_timestamp();
  if (auto r = store::insert_run(pool, {integration.id, company_id, started_at, finished_at, status,
                                        events, error_key, trigger});
      !r)
    log->error("sync {}: recording the run failed: {}", integration.id, r.error().text());

  if (trigger == "scheduled") {
    std::string details = "outcome=" + status + ", events=" + std::to_string(events);
    if (error_key) details += ", error=" + *error_key;
    audit::write_entry(pool, company_id, "integration.sync", "integration", integration.id,
                       details);
  }

  if (status != "error") {
    auto booked = confirm::auto_confirm_pending(pool, company_id, integration.id);
    if (booked > 0)
      log->info("auto-confirmed {} drafts for integration {}", booked, integration.id);
  }
  return outcome;
}

std::size_t run_due(const IntegrationsContext& ctx) {
  if (!ctx.providers || ctx.providers->kinds().empty()) return 0;
  auto log = core::logger("integrations");
  auto rows = store::enabled_integrations(ctx.pool);
  if (!rows) {
    log->error("integrations_loop: listing integrations failed: {}",
               db::storage_text(rows.error()));
    return 0;
  }
  const core::Instant now = core::now();
  std::size_t started = 0;
  for (const auto& row : *rows) {
    if (!row.readable) continue;
    if (row.last_sync_at) {
      auto at = core::parse_rfc3339(*row.last_sync_at);
      // A last run that cannot be read counts as never run.
      if (at && now < *at + std::chrono::minutes(row.sync_interval_minutes)) continue;
    }
    ++started;
    auto r = run_sync(ctx, row.id, row.company_id, "scheduled");
    if (!r) log->warn("integrations_loop: sync {} failed: {}", row.id, r.error().text());
  }
  return started;
}

}  // namespace korvanta::integrations::sync
