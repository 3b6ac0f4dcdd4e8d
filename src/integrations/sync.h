#pragma once
// One synchronisation of one integration: the provider fetches what is new since the stored
// cursor, the outcome is recorded on the integration and as a run, scheduled runs are audited,
// and the drafts the integration's auto-confirm mode admits are booked.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

#include "integrations/context.h"
#include "integrations/error.h"
#include "integrations/provider.h"

namespace spdlog {
class logger;
}

namespace korvanta::integrations::sync {

// How long one run may take; providers stop between requests once it has passed.
inline constexpr std::chrono::minutes kRunDeadline{15};

// The journal an integration's drafts are booked into, when it names one, must be a journal of
// the company: refused where the integration is saved (Validation naming sync_journal_id), and
// a stored one the company no longer has fails the run before the provider is asked.
core::Status check_sync_journal(db::Executor& ex, std::string_view company_id,
                                const std::optional<std::string>& journal_id);

// `trigger`: "manual" (the sync route) or "scheduled" (the integrations loop; audited).
std::expected<SyncResult, IntegrationError> run_sync(const IntegrationsContext& ctx,
                                                     std::string_view integration_id,
                                                     std::string_view company_id,
                                                     std::string_view trigger);

// Whether a scheduled run is due at `now`: never run, a last run that does not read as RFC 3339,
// or at least `interval_minutes` whole minutes since the last run. The minutes are signed and
// truncated toward zero, so a last run in the future is due only for an interval at most that
// negative, and an interval of zero or less is due whenever the last run is not in the future.
bool is_due(std::optional<std::string_view> last_sync_at, std::int64_t interval_minutes,
            core::Instant now);

// One turn of the integrations loop, logged to the loop's own `log`: the enabled integrations
// are listed (a failed list or any row that does not read ends the turn, nothing is run), and
// each one that is due is run with the trigger "scheduled", one after another; a failed run is
// logged and the turn goes on. Answers how many runs were started.
std::size_t run_due(const IntegrationsContext& ctx, spdlog::logger& log);

}  // namespace korvanta::integrations::sync
