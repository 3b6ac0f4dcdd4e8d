#include "email/weekly_summary.h"

#include <array>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "db/settings_store.h"
#include "email/monthly_pl.h"
#include "perf/perf.h"
#include "smtp/send_email.h"

namespace korvanta::email {

namespace {

std::shared_ptr<spdlog::logger> cycle_log() {
  return core::logger("korvanta::email::weekly_summary");
}

// Bookings of the company dated in the week, opening journals left out; a booking whose
// journal row is missing still counts.
constexpr std::string_view kNotOpening = "(j.journal_type IS NULL OR j.journal_type <> 'Opening')";

std::string label_line(std::string_view label, std::string_view value) {
  return fmt::format("  {}: {}\n", pad_right(label, 24), value);
}

std::string dmy(const core::Date& d) {
  return fmt::format("{:02}-{:02}-{:04}", d.day(), d.month(), d.year());
}

}  // namespace

std::pair<core::Date, core::Date> previous_week(core::Date today) {
  const core::Date start = today.add_days(-static_cast<std::int64_t>(today.weekday() - 1) - 7);
  return {start, start.add_days(6)};
}

unsigned summary_weekday(std::string_view value) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  const std::string lower = core::to_lower(value);
  for (unsigned i = 0; i < kDays.size(); ++i)
    if (lower == kDays[i]) return i + 1;
  return 1;
}

bool marker_allows_mail(std::string_view marker, core::Instant now) {
  if (marker.empty()) return true;
  auto at = core::parse_rfc3339(marker);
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
  body += label_line(s.result.is_negative() ? "Resultaat (verlies)" : "Resultaat (winst)",
                     "€ " + format_amount_nl(s.result));
  body += "\nAutomatisch verzonden door Korvanta.\n";
  return {std::move(subject), std::move(body)};
}

namespace {

// The figures of the week. The booking count and the debit total read as zero when their
// query fails; the intake and the profit-and-loss figures fail the mail.
std::expected<WeeklySummary, std::string> gather(const db::Pool& pool, std::string_view company_id,
                                                 core::Date start, core::Date end) {
  WeeklySummary s;
  s.week_start = start;
  s.week_end = end;
  const std::string from = start.to_string(), to = end.to_string();
  db::Pool ex = pool;

  if (auto row = ex.fetch_one(
          fmt::format("SELECT COUNT(DISTINCT t.id) FROM transactions t LEFT JOIN journals j ON "
                      "j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = "
                      "?1 AND t.date >= ?2 AND t.date <= ?3 AND {}",
                      kNotOpening),
          {company_id, from, to})) {
    s.transaction_count = row->i64(0).value_or(0);
  }

  core::Decimal debit;
  bool debit_ok = true;
  auto read = ex.each_row(
      fmt::format("SELECT COALESCE(tl.base_amount, tl.amount) FROM transactions t JOIN "
                  "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = "
                  "t.id LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = "
                  "t.journal_id WHERE t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND "
                  "tl.debit_credit = 'Debit' AND {}",
                  kNotOpening),
      {company_id, from, to}, [&](const db::RowView& row) {
        debit_ok = perf::accumulate(debit, perf::parse_decimal_or_zero(row.text(0)));
        return debit_ok;
      });
  if (!debit_ok) return std::unexpected(perf::amount_overflow().text());
  if (read) s.total_debit = debit;

  auto intake = ex.fetch_one(
      "SELECT (SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND received_at >= ?2 "
      "AND received_at <= ?3 || 'T23:59:59') AS received, (SELECT COUNT(*) FROM mailbox_messages "
      "WHERE company_id = ?1 AND status = 'pending') AS pending",
      {company_id, from, to});
  if (!intake) return std::unexpected(db::to_storage_error(std::move(intake.error())).text());
  s.mails_received = intake->i64("received").value_or(0);
  s.mails_pending = intake->i64("pending").value_or(0);

  std::vector<perf::SideAmount> lines;
  auto pl = ex.each_row(
      fmt::format("SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
                  "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                  "t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
                  "tl.company_id AND la.id = tl.account_id LEFT JOIN journals j ON j.company_id "
                  "= tl.company_id AND j.id = t.journal_id WHERE tl.company_id = ?1 AND t.date "
                  ">= ?2 AND t.date <= ?3 AND la.account_type = 'ProfitLoss' AND {}",
                  kNotOpening),
      {company_id, from, to}, [&](const db::RowView& row) {
        auto amount = row.opt_text(1);
        lines.push_back({std::string(row.text(0)),
                         amount ? std::optional<std::string>(*amount) : std::nullopt});
        return true;
      });
  if (!pl) return std::unexpected(db::to_storage_error(std::move(pl.error())).text());
  auto totals = perf::sum_debit_credit(std::move(lines));
  if (!totals) return std::unexpected(totals.error().text());
  s.revenue = totals->credit;
  s.costs = totals->debit;
  auto result = perf::difference(s.revenue, s.costs);
  if (!result) return std::unexpected(result.error().text());
  s.result = *result;
  return s;
}

}  // namespace

std::optional<std::string> weekly_recipient(const db::Pool& pool, std::string_view company_id,
                                            std::optional<std::string_view> to) {
  if (is_pseudo_company_system(company_id)) return std::nullopt;
  if (to && !to->empty()) return std::string(*to);
  for (std::string_view key : {"weekly_summary_recipient", "accountant_email"})
    if (std::string own = db::get_own_setting(pool, company_id, key, ""); !own.empty()) return own;
  return std::nullopt;
}

std::expected<std::string, std::string> deliver_weekly_summary(const db::Pool& pool,
                                                               const master_key::Key& key,
                                                               std::string_view company_id,
                                                               core::Date today,
                                                               std::optional<std::string_view> to) {
  auto recipient = weekly_recipient(pool, company_id, to);
  if (!recipient) return std::unexpected(std::string(kNoWeeklyRecipient));
  const std::string company_name = db::get_setting(pool, company_id, "company_name", company_id);
  const auto [start, end] = previous_week(today);
  auto summary = gather(pool, company_id, start, end);
  if (!summary) return std::unexpected(summary.error());
  auto [subject, body] = weekly_summary_text(company_name, *summary);
  if (auto sent = smtp::send_email(pool, key, *recipient, subject, body); !sent)
    return std::unexpected(sent.error());
  // A marker that cannot be written only lets the cycle mail again an hour later.
  (void)pool.execute(
      "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
      "'weekly_summary_last_sent_at', ?2, 'Last weekly summary send (ISO timestamp)') ON "
      "CONFLICT(company_id, key) DO UPDATE SET value = excluded.value",
      {company_id, core::rfc3339_utc(core::now())});
  return *recipient;
}

void run_weekly_summaries(const db::Pool& pool, const master_key::Key& key) {
  if (db::get_setting(pool, "default", "smtp_host", "").empty()) return;
  auto companies = pool.fetch_all("SELECT id FROM companies");
  if (!companies) {
    cycle_log()->warn("weekly_summary_loop: failed to list companies: {}",
                      companies.error().text());
    return;
  }
  const core::Instant now = core::now();
  const core::Date today = core::to_local(now).date;
  for (const auto& row : *companies) {
    auto id = row.text(0);
    if (!id || is_pseudo_company_system(*id)) continue;
    if (db::get_own_setting(pool, *id, "weekly_summary_enabled", "false") != "true") continue;
    if (summary_weekday(db::get_setting(pool, *id, "weekly_summary_day", "monday")) !=
        today.weekday())
      continue;
    if (!marker_allows_mail(db::get_setting(pool, *id, "weekly_summary_last_sent_at", ""), now))
      continue;
    auto sent = deliver_weekly_summary(pool, key, *id, today, std::nullopt);
    if (sent)
      cycle_log()->info("weekly_summary_loop: company={} sent to {}", *id, *sent);
    else
      cycle_log()->warn("weekly_summary_loop: company={} send failed: {}", *id, sent.error());
  }
}

}  // namespace korvanta::email
