/*
 * Turns last week's figures of a company into a Dutch plain-text mail and sends it.
 * run_weekly_summaries picks the companies whose switch, weekday and marker allow a mail and hands
 * each to deliver_weekly_summary, which finds the recipient, gathers the figures, writes the text,
 * sends it and stores the marker. The mail route calls deliver_weekly_summary directly, past those
 * three checks, yet its mail stores the marker too and so holds the cycle back for 23 hours.
 */
#include "email/weekly_summary.h"

#include <array>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "db/storage_text.h"
#include "email/monthly_pl.h"
#include "email/repository.h"
#include "perf/perf.h"
#include "smtp/send_email.h"

namespace korvanta::email {

namespace {

std::shared_ptr<spdlog::logger> cycle_log() {
  return core::logger("korvanta::email::weekly_summary");
}

std::string label_line(std::string_view label, std::string_view value) {
  return fmt::format("  {}: {}\n", pad_right(label, 24), value);
}

std::string dmy(const core::Date& d) {
  return fmt::format("{:02}-{:02}-{:04}", d.day(), d.month(), d.year());
}

}  // namespace

std::pair<core::Date, core::Date> previous_week(core::Date today) {
  // Back to this week's Monday, then seven days more. Wednesday 15-05-2024 has weekday 3, so 2 + 7
  // = 9 days back gives Monday 06-05, and the week ends on Sunday 12-05. A Monday goes back 7
  // days, a Sunday 13.
  const core::Date start = today.add_days(-static_cast<std::int64_t>(today.weekday() - 1) - 7);
  return {start, start.add_days(6)};
}

unsigned summary_weekday(std::string_view value) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::string lower = core::to_lower(value);
  // Index 0 is Monday, so "friday" at index 4 answers 5, which the cycle compares with
  // Date::weekday().
  for (unsigned i = 0; i < kDays.size(); ++i)
    if (lower == kDays[i]) return i + 1;
  return 1;
}

bool marker_allows_mail(std::string_view marker, core::Instant now) {
  if (marker.empty()) return true;
  auto at = core::parse_rfc3339(marker);
  // Letting the mail go also repairs the marker, as a successful delivery writes a new one;
  // holding it back would silence the cycle for this company.
  if (!at) return true;
  // A marker in the future holds the mail back as a recent one does.
  return now - *at >= std::chrono::hours(23);
}

std::pair<std::string, std::string> weekly_summary_text(std::string_view company_name,
                                                        const WeeklySummary& s) {
  std::string subject = fmt::format("Weekoverzicht {:02}-{:02} t/m {} — {}", s.week_start.day(),
                                    s.week_start.month(), dmy(s.week_end), company_name);
  std::string body = "Beste,\n\n";
  body += fmt::format("Kort weekoverzicht voor {} ({} t/m {}):\n\n", company_name,
                      dmy(s.week_start), dmy(s.week_end));
  body += "BOEKINGEN\n---------\n";
  body += label_line("Aantal boekingen", std::to_string(s.transaction_count));
  body += label_line("Totaal debet", "€ " + format_amount_nl(s.total_debit));
  body += "\nMAILBOX (BONNEN)\n----------------\n";
  body += label_line("Ontvangen deze week", std::to_string(s.mails_received));
  body += label_line("Wachtend op verwerking", std::to_string(s.mails_pending));
  body += "\nWINST & VERLIES (week)\n----------------------\n";
  body += label_line("Opbrengsten", "€ " + format_amount_nl(s.revenue));
  body += label_line("Kosten", "€ " + format_amount_nl(s.costs));
  // A result of zero is labelled as profit.
  body += label_line(s.result.is_negative() ? "Resultaat (verlies)" : "Resultaat (winst)",
                     "€ " + format_amount_nl(s.result));
  body += "\nAutomatisch verzonden door Korvanta.\n";
  return {std::move(subject), std::move(body)};
}

namespace {

// The figures of the week. The booking count and the debit total read as zero when their
// query fails; the intake and the profit-and-loss figures fail the mail.
core::Result<WeeklySummary> gather(db::Executor& ex, std::string_view company_id,
                                   core::Date start, core::Date end) {
  WeeklySummary s;
  s.week_start = start;
  s.week_end = end;
  const std::string from = start.to_string(), to = end.to_string();
  s.transaction_count = storage::week_booking_count(ex, company_id, from, to).value_or(0);

  core::Decimal debit;
  // Keeps an overflow of the sum apart from a failed query: the first fails the mail, the second
  // leaves the total at zero.
  bool debit_ok = true;
  auto read =
      storage::each_week_debit(ex, company_id, from, to, [&](const storage::WeekDebit& line) {
        debit_ok = perf::accumulate(debit, perf::parse_decimal_or_zero(line.amount));
        return debit_ok;
      });
  if (!debit_ok) return core::fail(perf::amount_overflow());
  // Taken over only after a complete read, so that a sum broken off halfway is not mailed as the
  // week's total.
  if (read) s.total_debit = debit;

  KORVANTA_TRY(intake, storage::mail_intake(ex, company_id, from, to));
  s.mails_received = intake.received;
  s.mails_pending = intake.pending;

  std::vector<perf::SideAmount> lines;
  KORVANTA_CHECK(
      storage::each_week_pl_line(ex, company_id, from, to, [&](const storage::WeekPlLine& line) {
        lines.push_back({line.debit_credit, line.amount});
        return true;
      }));
  KORVANTA_TRY(totals, perf::sum_debit_credit(std::move(lines)));
  // Credit lines are revenue and debit lines costs: 1500 credit and 1200 debit give a result of
  // 300.
  s.revenue = totals.credit;
  s.costs = totals.debit;
  KORVANTA_TRY(result, perf::difference(s.revenue, s.costs));
  s.result = result;
  return s;
}

}  // namespace

std::optional<std::string> weekly_recipient(const db::Pool& pool, std::string_view company_id,
                                            std::optional<std::string_view> to) {
  // Comes before `to` is looked at, so the pseudo-company gets no mail even when an address is
  // named.
  if (is_pseudo_company_system(company_id)) return std::nullopt;
  if (to && !to->empty()) return std::string(*to);
  // The first key with a value wins. The mail route's permission check lists the same two keys; a
  // key added only here would make naming that recipient in a request need the settings right as
  // well.
  for (std::string_view key : {"weekly_summary_recipient", "accountant_email"})
    if (std::string configured = db::get_setting(pool, company_id, key, ""); !configured.empty())
      return configured;
  return std::nullopt;
}

core::Result<std::string> deliver_weekly_summary(db::Pool& pool, const master_key::Key& key,
                                                 std::string_view company_id, core::Date today,
                                                 std::optional<std::string_view> to) {
  auto recipient = weekly_recipient(pool, company_id, to);
  // An internal error here, because the route has already asked weekly_recipient itself and
  // answered a missing recipient as a validation error.
  if (!recipient) return core::fail(core::DomainError::internal(std::string(kNoWeeklyRecipient)));
  const std::string company_name = db::get_setting(pool, company_id, "company_name", company_id);
  const auto [start, end] = previous_week(today);
  KORVANTA_TRY(summary, gather(pool, company_id, start, end));
  auto [subject, body] = weekly_summary_text(company_name, summary);
  // A failed send returns here, before the marker is written, so the next hourly turn tries again
  // as long as it is still the company's day.
  KORVANTA_CHECK(smtp::send_email(pool, key, *recipient, subject, body));
  // A marker that cannot be written only lets the cycle mail again an hour later.
  (void)storage::mark_weekly_sent(pool, company_id, core::rfc3339_utc(core::now()));
  return *recipient;
}

void run_weekly_summaries(db::Pool& pool, const master_key::Key& key) {
  if (db::get_setting(pool, "default", "smtp_host", "").empty()) return;
  auto companies = storage::company_ids(pool);
  if (!companies) {
    cycle_log()->warn("weekly_summary_loop: failed to list companies: {}",
                      db::storage_text(companies.error()));
    return;
  }
  // Read once for the whole turn, so that every company is judged by the same moment and local
  // day, even when sending runs past midnight.
  const core::Instant now = core::now();
  const core::Date today = core::to_local(now).date;
  for (const auto& company : *companies) {
    const std::string* id = &company.id;
    if (is_pseudo_company_system(*id)) continue;
    // Switched on for every company that has not set the key itself when default has it on.
    if (db::get_setting(pool, *id, "weekly_summary_enabled", "false") != "true") continue;
    if (summary_weekday(db::get_setting(pool, *id, "weekly_summary_day", "monday")) !=
        today.weekday())
      continue;
    // Without this each hourly turn of the chosen day would mail again: after a mail at 09:00, the
    // turn at 10:00 finds a marker one hour old and skips the company.
    if (!marker_allows_mail(db::get_setting(pool, *id, "weekly_summary_last_sent_at", ""), now))
      continue;
    // No named recipient, so the company's settings decide. A failure is logged and the loop goes
    // on with the next company.
    auto sent = deliver_weekly_summary(pool, key, *id, today, std::nullopt);
    if (sent)
      cycle_log()->info("weekly_summary_loop: company={} sent to {}", *id, *sent);
    else
      cycle_log()->warn("weekly_summary_loop: company={} send failed: {}", *id,
                        sent.error().text());
  }
}

}  // namespace korvanta::email
