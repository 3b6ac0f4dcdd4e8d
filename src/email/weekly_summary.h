#pragma once
// The weekly summary: a short Dutch plain-text overview of the previous Monday-to-Sunday week
// of one company (bookings, the debit total, the receipt intake, revenue, costs and result),
// sent by the hourly cycle on the company's chosen day or at once through the mail route.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::email {

struct WeeklySummary {
  std::int64_t transaction_count = 0;
  core::Decimal total_debit;
  std::int64_t mails_received = 0;
  std::int64_t mails_pending = 0;
  core::Decimal revenue;
  core::Decimal costs;
  core::Decimal result;  // revenue - costs
  core::Date week_start, week_end;
};

// The Monday-to-Sunday week before the week that holds `today`.
std::pair<core::Date, core::Date> previous_week(core::Date today);

// The weekday of "weekly_summary_day" (1 Monday .. 7 Sunday): the English day name in any case,
// anything else Monday.
unsigned summary_weekday(std::string_view setting_value);

// Whether the marker "weekly_summary_last_sent_at" lets another mail go at `now`: an empty or
// unreadable marker does; a readable one only once 23 hours have passed since it.
bool marker_allows_mail(std::string_view marker, core::Instant now);

// (subject, body).
std::pair<std::string, std::string> weekly_summary_text(std::string_view company_name,
                                                        const WeeklySummary& summary);

inline constexpr std::string_view kNoWeeklyRecipient = "error.weekly_summary.no_recipient";

// The recipient of the summary: `to` when given and not empty, else weekly_summary_recipient,
// else accountant_email, each as it holds for the company (its own row, else company
// default's); none when none is there (the pseudo-company system has none).
std::optional<std::string> weekly_recipient(const db::Pool& pool, std::string_view company_id,
                                            std::optional<std::string_view> to);

// Gathers the previous week's figures of the company, mails them to `to` (when given and not
// empty), else weekly_summary_recipient, else accountant_email, and records the moment of
// sending. Answers the recipient. Errors: Internal kNoWeeklyRecipient, the figures' error, or
// smtp::send_email's.
core::Result<std::string> deliver_weekly_summary(
    db::Pool& pool, const master_key::Key& key, std::string_view company_id,
    core::Date today, std::optional<std::string_view> to);

// One hourly turn: every company whose summary is switched on, whose day it is and whose last
// mail is at least 23 hours old gets it. Failures are logged.
void run_weekly_summaries(db::Pool& pool, const master_key::Key& key);

}  // namespace korvanta::email
