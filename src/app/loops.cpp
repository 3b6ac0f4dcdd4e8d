#include "app/loops.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/supervisor.h"
#include "auth/session_store.h"
#include "core/date.h"
#include "core/log.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "db/statistics.h"

#include <spdlog/spdlog.h>
#include "backup/scheduled_backup.h"
#include "email/deadline_reminder.h"
#include "email/weekly_summary.h"
#include "integrations/context.h"
#include "integrations/sync.h"
#include "integrity/integrity.h"
#include "mailbox/mail_loop.h"
#include "templates/recurring.h"

namespace korvanta::app {

using std::chrono::seconds;

namespace {

constexpr seconds kHour{3600};
// After a turn that failed unexpectedly, as long as the supervisor waits before a restart.
constexpr seconds kFailedTurnWait{60};
// Waits are capped so that a huge setting can never overflow a timer.
constexpr seconds kLongestWait{10LL * 366 * 24 * 3600};

std::shared_ptr<spdlog::logger> loop_log() { return core::logger("korvanta::app::loops"); }

// The key the stored secrets (mail and mailbox passwords, the backup password) are under.
master_key::Key mail_key(const LoopInputs& in) {
  std::optional<master_key::Key> loaded;
  if (in.integrations) loaded = in.integrations->master_key;
  return master_key::given_or_stored(loaded, in.pool);
}

seconds backup_cycle(const LoopInputs& in) {
  backup::run_scheduled_backup(in.pool, mail_key(in));
  // Read after the turn, so that a change made meanwhile spaces the next one.
  return backup_wait(db::get_setting(in.pool, "default", "backup_interval_hours", "24"));
}

seconds recurring_cycle(const LoopInputs& in) {
  templates::run_recurring_sweep(in.pool);
  return kHour;  // counted from the end of the sweep
}

seconds session_cleanup_cycle(const LoopInputs& in) {
  // A failed clean-up is tried again at the next turn; nothing to report.
  if (auto n = cleanup_expired_sessions(in.pool); n && *n > 0)
    loop_log()->info("Cleaned up {} expired sessions", *n);
  // The planner's statistics catch up within the hour once the bookings have grown by half: a
  // new installation books its first thousands of bookings long before the daily refresh.
  if (auto r = db::refresh_statistics_if_grown(in.pool); !r)
    loop_log()->warn("Planner statistics not refreshed: {}", r.error().text());
  return kHour;
}

seconds notification_cycle(const LoopInputs& in) {
  email::run_deadline_reminder(in.pool, mail_key(in));
  return seconds(21600);
}

// The mail loop keeps its companies' times and its poll threads from turn to turn; they go
// with the loop.
std::function<seconds(const LoopInputs&)> mailbox_cycle() {
  return [loop = std::make_shared<mailbox::MailLoop>()](const LoopInputs& in) {
    return loop->turn(in.pool, mail_key(in), in.speedup);
  };
}

seconds integrity_cycle(const LoopInputs& in) {
  integrity::check_all_companies(in.pool);
  // Once a day the planner's statistics catch up with what the day's bookings added.
  db::refresh_statistics_logged(in.pool, db::kLedgerTables);
  return seconds(86400);  // counted from the end of the pass
}

seconds weekly_summary_cycle(const LoopInputs& in) {
  email::run_weekly_summaries(in.pool, mail_key(in));
  return kHour;
}

seconds integrations_cycle(const LoopInputs& in) {
  // Without registered providers there is nothing to sync (run_due does nothing then).
  if (in.integrations) integrations::sync::run_due(*in.integrations, *loop_log());
  return seconds(300);
}

}  // namespace

seconds backup_wait(std::string_view value) {
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t hours = 24;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return 24 * kHour;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), hours);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 24 * kHour;
  hours = std::max<std::uint64_t>(hours, 1);
  if (hours > static_cast<std::uint64_t>(kLongestWait / kHour)) return kLongestWait;
  return static_cast<std::int64_t>(hours) * kHour;
}

std::vector<LoopSpec> loop_schedule() {
  return {
      {"backup_loop", seconds(0), backup_cycle},
      {"recurring_loop", seconds(10), recurring_cycle},
      {"session_cleanup_loop", kHour, session_cleanup_cycle},
      {"notification_loop", seconds(300), notification_cycle},
      {"mailbox_loop", seconds(60), mailbox_cycle()},
      {"integrity_loop", seconds(300), integrity_cycle},
      {"weekly_summary_loop", seconds(300), weekly_summary_cycle},
      {"integrations_loop", seconds(60), integrations_cycle},
  };
}

void run_loop(const LoopSpec& spec, const LoopInputs& inputs, std::stop_token stop) {
  const unsigned speedup = std::max(inputs.speedup, 1u);
  auto scaled = [&](seconds wait) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(wait) / speedup;
  };
  if (!sleep_for(stop, scaled(spec.first_delay))) return;
  while (true) {
    // A turn that fails in a way nobody foresaw is logged and the loop goes on with its next
    // turn: the loop keeps what it holds from turn to turn (the mail loop's companies), which a
    // restart would drop.
    seconds wait = kFailedTurnWait;
    try {
      wait = spec.cycle(inputs);
    } catch (const std::exception& e) {
      loop_log()->error("{}: turn failed: {} — next turn in {}s", spec.name, e.what(),
                        kFailedTurnWait.count());
    }
    if (!sleep_for(stop, scaled(wait))) return;
  }
}

void start_background_loops(Supervisor& supervisor, const LoopInputs& inputs) {
  supervisor.set_speedup(inputs.speedup);
  for (auto& spec : loop_schedule()) {
    std::string name(spec.name);
    supervisor.supervise(std::move(name), [spec = std::move(spec), inputs](std::stop_token stop) {
      run_loop(spec, inputs, stop);
    });
  }
}

core::Result<std::int64_t> cleanup_expired_sessions(const db::Pool& pool) {
  const core::Instant now = core::now();
  // One write transaction: a session extended between the read and the delete is not lost.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(sessions, auth::store::session_expiries(tx));
  std::int64_t deleted = 0;
  for (const auto& s : sessions) {
    if (!s.id || !s.expires_at) continue;
    auto at = core::parse_rfc3339(*s.expires_at);
    if (!at || *at >= now) continue;  // an expiry that cannot be read is not ours to judge
    KORVANTA_CHECK(auth::store::delete_session(tx, *s.id));
    ++deleted;  // under the write lock the row read is still there
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return deleted;
}

}  // namespace korvanta::app
