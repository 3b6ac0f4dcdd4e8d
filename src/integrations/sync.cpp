#include "integrations/sync.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "core/log.h"
#include "integrations/confirm.h"
#include "integrations/payments/events.h"
#include "integrations/store.h"
#include "journal/booking_service.h"

namespace korvanta::integrations::sync {

core::Status check_sync_journal(db::Executor& ex, std::string_view company_id,
                                const std::optional<std::string>& journal_id) {
  if (!journal_id) return {};
  return journal::require_journal(ex, company_id, *journal_id, "sync_journal_id");
}

namespace {

// What a run that failed in a way nobody foresaw keeps as its error.
constexpr std::string_view kUnexpectedFailure = "error.internal";

// The outcome on the integration (status, last run, cursor) and as a run of its own; a
// scheduled run is audited.
void record_run(db::Pool& pool, const Integration& integration, std::string_view company_id,
                std::string_view trigger, const std::string& started_at, const std::string& status,
                const std::optional<std::string>& error_key,
                const std::optional<std::string>& new_cursor, std::uint64_t events,
                const std::vector<SkippedLine>* lines_skipped, std::uint64_t lines_skipped_more) {
  auto log = core::logger("integrations");
  const std::string last_sync_at = integration_timestamp();
  if (auto r = store::update_sync_status(pool, integration.id, last_sync_at, status, error_key,
                                         new_cursor);
      !r)
    log->error("sync {}: recording the sync state failed: {}", integration.id, r.error().text());
  const std::string finished_at = integration_timestamp();
  if (auto r = store::insert_run(pool, {integration.id, company_id, started_at, finished_at, status,
                                        events, error_key, trigger, lines_skipped,
                                        lines_skipped_more});
      !r)
    log->error("sync {}: recording the run failed: {}", integration.id, r.error().text());

  if (trigger == "scheduled") {
    std::string details = "outcome=" + status + ", events=" + std::to_string(events);
    if (error_key) details += ", error=" + *error_key;
    audit::write_entry(pool, company_id, "integration.sync", "integration", integration.id,
                       details);
  }
}

}  // namespace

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

  const std::string started_at = integration_timestamp();
  // A run that cannot start (no such provider, credentials that no longer open) is recorded as
  // any failed run, so that the integration waits its interval and its status names the error.
  const auto failed_to_start = [&](IntegrationError e) {
    core::logger("integrations")
        ->error("sync {} ({}) failed: {}", integration.id, integration.provider, e.text());
    record_run(pool, integration, company_id, trigger, started_at, "error", e.stored_key(),
               std::nullopt, 0, nullptr, 0);
    return std::unexpected(std::move(e));
  };
  if (!ctx.providers) return failed_to_start(IntegrationError::unknown_provider(integration.provider));
  auto provider = ctx.providers->require(integration.provider);
  if (!provider) return failed_to_start(provider.error());
  auto credentials = store::load_credentials(ctx, integration.id);
  if (!credentials) return failed_to_start(credentials.error());

  SyncContext sync_ctx{pool,
                       integration.id,
                       std::string(company_id),
                       integration.config,
                       *credentials,
                       integration.last_cursor ? std::optional<std::string_view>(*integration.last_cursor)
                                               : std::nullopt,
                       integration.sandbox,
                       std::chrono::steady_clock::now() + kRunDeadline,
                       provider_account_mark(ctx.master_key, integration.provider, *credentials)};
  // A run whose drafts could not be booked fails as a whole, recorded and logged like any other
  // failed run, so that the integration's status names the journal to mend.
  std::expected<SyncResult, IntegrationError> outcome;
  if (auto journal = check_sync_journal(pool, company_id, integration.sync_journal_id); !journal) {
    const auto* refused = journal.error().get_if<core::DomainError::Validation>();
    outcome = std::unexpected(refused ? IntegrationError::config(refused->text)
                                      : IntegrationError::storage(journal.error()));
  } else {
    try {
      outcome = (*provider)->sync(sync_ctx);
    } catch (const std::exception& e) {
      // A provider reader with a bug: the run is still recorded as failed, so that the
      // integration waits its interval like any other, and the caller is told.
      core::logger("integrations")
          ->error("sync {} ({}) failed unexpectedly: {}", integration.id, integration.provider,
                  e.what());
      record_run(pool, integration, company_id, trigger, started_at, "error",
                 std::string(kUnexpectedFailure), std::nullopt, 0, nullptr, 0);
      throw;
    }
  }

  auto log = core::logger("integrations");
  std::string status;
  std::optional<std::string> error_key;
  std::optional<std::string> new_cursor;
  std::uint64_t events = 0;
  if (outcome) {
    status = outcome->events_processed == 0 ? "no_changes" : "ok";
    new_cursor = outcome->new_cursor;
    events = outcome->events_processed;
    for (const auto& skipped : outcome->lines_skipped)
      log->warn("sync {} ({}): line {} left out: {}", integration.id, integration.provider,
                skipped.provider_id, skipped.reason);
    if (outcome->lines_skipped_more > 0)
      log->warn("sync {} ({}): {} more lines left out", integration.id, integration.provider,
                outcome->lines_skipped_more);
  } else {
    log->error("sync {} ({}) failed: {}", integration.id, integration.provider,
               outcome.error().text());
    status = "error";
    error_key = outcome.error().stored_key();
  }

  record_run(pool, integration, company_id, trigger, started_at, status, error_key, new_cursor,
             events, outcome ? &outcome->lines_skipped : nullptr,
             outcome ? outcome->lines_skipped_more : 0);

  if (status != "error") {
    auto booked = confirm::auto_confirm_pending(pool, company_id, integration.id);
    if (booked > 0)
      log->info("auto-confirmed {} drafts for integration {}", booked, integration.id);
  }
  return outcome;
}

bool is_due(std::optional<std::string_view> last_sync_at, std::int64_t interval_minutes,
            core::Instant now) {
  if (!last_sync_at) return true;
  auto at = core::parse_rfc3339(*last_sync_at);
  if (!at) return true;  // a last run that cannot be read counts as never run
  // Whole seconds, then whole minutes, both truncated toward zero.
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
  return seconds / 60 >= interval_minutes;
}

std::size_t run_due(const IntegrationsContext& ctx, spdlog::logger& log) {
  if (!ctx.providers || ctx.providers->kinds().empty()) return 0;
  // One row that does not read leaves the whole list alone: which ones are due cannot be known.
  auto enabled = store::list_due(ctx.pool);
  if (!enabled) {
    log.warn("integrations_loop: list_due failed: {}", enabled.error().text());
    return 0;
  }
  const core::Instant now = core::now();
  std::vector<const Integration*> due;
  for (const auto& integration : *enabled)
    if (is_due(integration.last_sync_at, integration.sync_interval_minutes, now))
      due.push_back(&integration);
  if (due.empty()) return 0;
  log.info("integrations_loop: {} integratie(s) due voor sync", due.size());
  // Each integration is settled on its own: whatever one of them does, the next one runs.
  for (const Integration* integration : due) {
    try {
      auto r = run_sync(ctx, integration->id, integration->company_id, "scheduled");
      if (!r)
        log.warn("integrations_loop: sync {} ({}) failed: {}", integration->id,
                 integration->provider, r.error().text());
    } catch (const std::exception& e) {
      log.error("integrations_loop: sync {} ({}) failed unexpectedly: {}", integration->id,
                integration->provider, e.what());
    }
  }
  return due.size();
}

}  // namespace korvanta::integrations::sync
