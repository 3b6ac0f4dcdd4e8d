/*
 * Works out which quarterly return falls due next and mails the installation's notification
 * address about it. run_deadline_reminder passes today's local date to due_return, then checks the
 * window and the return's marker in settings before it sends. The marker is written after a
 * successful send, so a failed one is tried again at the next turn.
 */
#include "email/deadline_reminder.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/settings_store.h"
#include "email/repository.h"
#include "smtp/send_email.h"

namespace korvanta::email {

DueReturn due_return(core::Date today) {
  DueReturn r;
  const unsigned m = today.month();
  if (m == 1) {
    r = {4, today.year() - 1, *core::Date::from_ymd(today.year(), 1, 31), 0};
  } else if (m >= 11) {
    r = {4, today.year(), *core::Date::from_ymd(today.year() + 1, 1, 31), 0};
  } else {
    // February-April: Q1, May-July: Q2, August-October: Q3; each due at the end of the month
    // after its quarter.
    const unsigned q = (m + 1) / 3;
    // Integer division groups the months: February gives 3/3 = 1, April 5/3 = 1, May 6/3 = 2 and
    // October 11/3 = 3. Month 3q + 1 is then April, July or October.
    r = {q, today.year(), core::Date::from_ymd(today.year(), 3 * q + 1, 1)->last_of_month(), 0};
  }
  r.days_left = r.deadline.days_since_epoch() - today.days_since_epoch();
  return r;
}

void run_deadline_reminder(db::Pool& pool, const master_key::Key& key) {
  const std::string to = db::get_setting(pool, "default", "notification_email", "");
  if (to.empty()) return;
  if (db::get_setting(pool, "default", "smtp_host", "").empty()) return;
  const DueReturn due = due_return(core::today_local());
  // Both ends count: a deadline of 30 April is mailed from 31 March (30 days left) through 30
  // April (0 days left).
  if (due.days_left < 0 || due.days_left > 30) return;
  const std::string marker = fmt::format("ob_deadline_notified_{}_Q{}", due.year, due.quarter);
  if (db::get_setting(pool, "default", marker, "false") == "true") return;

  const std::string subject =
      fmt::format("Korvanta - OB-aangifte deadline Q{} {}", due.quarter, due.year);
  const std::string body = fmt::format(
      "De deadline voor de OB-aangifte Q{} {} is over {} dagen ({:02}-{:02}-{:04}).\n\nLog in om "
      "de aangifte te controleren.",
      due.quarter, due.year, due.days_left, due.deadline.day(), due.deadline.month(),
      due.deadline.year());
  auto log = core::logger("korvanta::email::deadline_reminder");
  // Returning before the marker is written keeps this return open for the next turn.
  if (auto sent = smtp::send_email(pool, key, to, subject, body); !sent) {
    log->error("Failed to send OB deadline email: {}", sent.error().text());
    return;
  }
  log->info("OB deadline reminder sent to {}", to);
  // A marker that cannot be written only means the reminder goes out again next turn.
  (void)storage::mark_reminder_sent(pool, marker);
}

}  // namespace korvanta::email
