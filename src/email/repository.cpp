/*
 * Holds the SQL behind the weekly and monthly mails and the reminder markers. The row_schema
 * specialisations tie selected columns to record fields, and the db helpers use them to turn rows
 * into records. The booking reads share one filter against opening journals and hand their lines
 * one by one to a callback, leaving the sums to the caller. The two writes at the end store
 * markers as settings rows.
 */
#include "email/repository.h"

#include <fmt/format.h>

#include "db/fetch.h"

namespace korvanta {
namespace es = email::storage;
// These specialisations stand ahead of the functions because C++ requires an explicit
// specialisation to be declared before the first use that would instantiate the template.
template <>
inline constexpr auto db::row_schema<es::CompanyId> = db::row(db::req(&es::CompanyId::id, "id"));
template <>
inline constexpr auto db::row_schema<es::MailIntake> =
    db::row(db::req(&es::MailIntake::received, "received"),
            db::req(&es::MailIntake::pending, "pending"));
// The streamed lines: each statement below selects these columns in this order.
template <>
inline constexpr auto db::row_schema<es::WeekDebit> =
    db::row(db::req(&es::WeekDebit::amount, "amount"));
// The amount is optional here, so a line with neither a base amount nor an amount can still be
// read; WeekDebit and MonthPlLine require one.
template <>
inline constexpr auto db::row_schema<es::WeekPlLine> =
    db::row(db::req(&es::WeekPlLine::debit_credit, "debit_credit"),
            db::opt(&es::WeekPlLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<es::MonthPlLine> =
    db::row(db::req(&es::MonthPlLine::account_id, "account_id"),
            db::req(&es::MonthPlLine::description, "description"),
            db::req(&es::MonthPlLine::debit_credit, "debit_credit"),
            db::req(&es::MonthPlLine::amount, "amount"));
}  // namespace korvanta

namespace korvanta::email::storage {

namespace {

// The IS NULL half is what keeps bookings without a journal row: the LEFT JOIN gives them a NULL
// type, and NULL <> 'Opening' is not true in SQL. Each statement using this must name journals j.
constexpr std::string_view kNotOpening = "(j.journal_type IS NULL OR j.journal_type <> 'Opening')";

}  // namespace

// No ORDER BY, so callers cannot count on an order of the ids.
core::Result<std::vector<CompanyId>> company_ids(db::Executor& ex) {
  return db::fetch_records<CompanyId>(ex, "SELECT id FROM companies");
}

core::Result<std::int64_t> week_booking_count(db::Executor& ex, std::string_view company_id,
                                              std::string_view from, std::string_view to) {
  // DISTINCT counts a booking once even if the join were to yield several rows for it. The dates
  // compare as text, which matches calendar order for ISO dates.
  return db::fetch_count(
      ex,
      fmt::format("SELECT COUNT(DISTINCT t.id) FROM transactions t LEFT JOIN journals j ON "
                  "j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = "
                  "?1 AND t.date >= ?2 AND t.date <= ?3 AND {}",
                  kNotOpening),
      {company_id, from, to});
}

core::Status each_week_debit(db::Executor& ex, std::string_view company_id, std::string_view from,
                             std::string_view to,
                             const std::function<bool(const WeekDebit&)>& on_line) {
  // ledger_accounts is not joined, so debit lines count whatever the type of their account.
  return db::each_record<WeekDebit>(
      ex,
      fmt::format("SELECT COALESCE(tl.base_amount, tl.amount) FROM transactions t JOIN "
                  "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = "
                  "t.id LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = "
                  "t.journal_id WHERE t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND "
                  "tl.debit_credit = 'Debit' AND {}",
                  kNotOpening),
      {company_id, from, to}, on_line);
}

core::Status each_week_pl_line(db::Executor& ex, std::string_view company_id,
                               std::string_view from, std::string_view to,
                               const std::function<bool(const WeekPlLine&)>& on_line) {
  // The join to ledger_accounts is an inner one: a line whose account has no row there drops out,
  // while a booking without a journal row stays in.
  return db::each_record<WeekPlLine>(
      ex,
      fmt::format("SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
                  "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                  "t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
                  "tl.company_id AND la.id = tl.account_id LEFT JOIN journals j ON j.company_id "
                  "= tl.company_id AND j.id = t.journal_id WHERE tl.company_id = ?1 AND t.date "
                  ">= ?2 AND t.date <= ?3 AND la.account_type = 'ProfitLoss' AND {}",
                  kNotOpening),
      {company_id, from, to}, on_line);
}

core::Result<MailIntake> mail_intake(db::Executor& ex, std::string_view company_id,
                                     std::string_view from, std::string_view to) {
  // The upper bound gets a time of day because the comparison is textual: "2024-05-05T09:00:00"
  // sorts after "2024-05-05", so the last day's mails would be lost without it. The pending count
  // ignores from and to and covers the company's whole mailbox.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT (SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND "
                        "received_at >= ?2 AND received_at <= ?3 || 'T23:59:59') AS received, "
                        "(SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status "
                        "= 'pending') AS pending",
                        {company_id, from, to})));
  return db::read_row<MailIntake>(row);
}

core::Status each_month_pl_line(db::Executor& ex, std::string_view company_id, std::int32_t year,
                                unsigned month,
                                const std::function<bool(const MonthPlLine&)>& on_line) {
  // Selects by fiscal year and period number, not by date, so a booking dated in another calendar
  // month counts where its period puts it. Rows come in no set order; monthly_pl_figures sorts
  // them through its map.
  return db::each_record<MonthPlLine>(
      ex,
      fmt::format("SELECT la.id as account_id, la.description, tl.debit_credit, "
                  "COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl JOIN "
                  "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
                  "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
                  "tl.account_id LEFT JOIN journals j ON j.company_id = tl.company_id AND j.id = "
                  "t.journal_id WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND "
                  "t.period_number = ?3 AND la.account_type = 'ProfitLoss' AND {}",
                  kNotOpening),
      {company_id, year, static_cast<int>(month)}, on_line);
}

db::DbResult<std::int64_t> mark_weekly_sent(db::Executor& ex, std::string_view company_id,
                                            std::string_view at) {
  // ON CONFLICT needs a unique key over (company_id, key). There is one row per company, and a
  // later send overwrites the time.
  return ex.execute(
      "INSERT INTO settings (company_id, key, value, description) VALUES (?1, "
      "'weekly_summary_last_sent_at', ?2, 'Last weekly summary send (ISO timestamp)') ON "
      "CONFLICT(company_id, key) DO UPDATE SET value = excluded.value",
      {company_id, at});
}

db::DbResult<std::int64_t> mark_reminder_sent(db::Executor& ex, std::string_view marker) {
  // The marker itself is the settings key, and all markers sit under 'default', so its text alone
  // has to tell one reminder from another. Unlike the upsert above, REPLACE rewrites the whole
  // row, description included.
  return ex.execute(
      "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES ('default', "
      "?1, 'true', 'Auto-set by notification')",
      {marker});
}

}  // namespace korvanta::email::storage
