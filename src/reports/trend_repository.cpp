/*
 * Reads the rows behind the trend, forecast, missing-bookings and dashboard reports. The schemas
 * map result columns to structs, and the each_ functions pass every row to the caller's handler,
 * while templates and the intake count come back as values. No query sums amounts: a line goes out
 * with its amount and its debit or credit side, and the adding is left to the caller. Every query
 * is bound to one company, and those on ledger lines take posted bookings only. The three cash
 * reads share one filter through cash_lines.
 */
#include "reports/trend_repository.h"

#include "db/fetch.h"

namespace korvanta {
// next_run_date can be required because recurring_templates selects only rows that have one; the
// interval and the day may be null.
template <>
inline constexpr auto db::row_schema<reports::storage::RecurringTemplateRow> =
    db::row(db::req(&reports::storage::RecurringTemplateRow::id, "id"),
            db::req(&reports::storage::RecurringTemplateRow::lines, "lines"),
            db::opt(&reports::storage::RecurringTemplateRow::recurrence_interval,
                    "recurrence_interval"),
            db::opt(&reports::storage::RecurringTemplateRow::recurring_day, "recurring_day"),
            db::req(&reports::storage::RecurringTemplateRow::next_run_date, "next_run_date"));
// The quoted names are the aliases in the SELECT lists: "amount" is COALESCE(base_amount, amount),
// so renaming an alias in a query means renaming it here.
template <>
inline constexpr auto db::row_schema<reports::storage::PeriodLine> =
    db::row(db::req(&reports::storage::PeriodLine::period_number, "period_number"),
            db::req(&reports::storage::PeriodLine::debit_credit, "debit_credit"),
            db::req(&reports::storage::PeriodLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<reports::storage::SideLine> =
    db::row(db::req(&reports::storage::SideLine::debit_credit, "debit_credit"),
            db::req(&reports::storage::SideLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<reports::storage::OpenItemLine> =
    db::row(db::req(&reports::storage::OpenItemLine::account_id, "account_id"),
            db::req(&reports::storage::OpenItemLine::invoice_ref, "invoice_ref"),
            db::req(&reports::storage::OpenItemLine::debit_credit, "debit_credit"),
            db::req(&reports::storage::OpenItemLine::amount, "amount"),
            db::opt(&reports::storage::OpenItemLine::effective_date, "effective_date"));
// period_number is null for a journal without a counted booking, since the LEFT JOIN then finds no
// transaction.
template <>
inline constexpr auto db::row_schema<reports::storage::JournalPeriodCount> =
    db::row(db::req(&reports::storage::JournalPeriodCount::journal_id, "journal_id"),
            db::opt(&reports::storage::JournalPeriodCount::description, "description"),
            db::req(&reports::storage::JournalPeriodCount::journal_type, "journal_type"),
            db::opt(&reports::storage::JournalPeriodCount::period_number, "period_number"),
            db::req(&reports::storage::JournalPeriodCount::tx_count, "tx_count"));
}  // namespace korvanta

namespace korvanta::reports::storage {

namespace {

// The join orders are pinned (CROSS JOIN), so that the plan does not depend on the statistics
// of the moment: the lines of one year are read through that year's bookings, the lines of every
// year up to a moment through the cash accounts. Led by the company's lines instead, a read takes
// every line of every year.
constexpr std::string_view kYearBookings =
    "FROM transactions t "
    "CROSS JOIN transaction_lines tl ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id ";
constexpr std::string_view kCashAccounts =
    "FROM ledger_accounts la "
    "CROSS JOIN transaction_lines tl ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id ";
// The account test goes by text prefix, not by number: 10, 1000 and 1199 all match, 1200 does not.
// ?1 is taken by the company, so added conditions start at ?2.
constexpr std::string_view kCashLines =
    "WHERE tl.company_id = ?1 AND t.is_posted = 1 AND (la.id LIKE '10%' OR la.id LIKE '11%') ";

// The arguments become SQL text, so they must be constants, with values bound as parameters. from
// has to supply the aliases t, tl and la, and condition must begin with AND because it follows the
// shared WHERE.
std::string cash_lines(std::string_view from, std::string_view columns,
                       std::string_view condition) {
  std::string sql = "SELECT ";
  // Only columns gets its space here; the from texts and kCashLines end in their own.
  sql.append(columns).append(" ").append(from).append(kCashLines).append(condition);
  return sql;
}

}  // namespace

core::Status each_trend_line(db::Executor& ex, std::string_view company_id, std::int32_t year,
                             std::string_view prefix, const LineHandler<PeriodLine>& on_line) {
  // The prefix is bound and its LIKE wildcards escaped: it is a plain text, never a pattern.
  std::string pattern;
  // The prefix 4_1 becomes 4\_1%, which matches 4_10 but not 4010. An empty prefix gives % alone
  // and so matches every account. The backslash is escaped too, or one at the end of the prefix
  // would turn the closing % into a plain character.
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  // The journal is joined with LEFT JOIN and its null type accepted, so a booking without a
  // journal row still counts; the <> test alone yields null for it and would drop it.
  return db::each_record<PeriodLine>(
      ex,
      "SELECT t.period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount "
      "FROM transactions t CROSS JOIN transaction_lines tl "
      "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
      "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
      "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
      "AND la.account_type = 'ProfitLoss' AND t.period_number BETWEEN 1 AND 12 "
      "AND (j.journal_type IS NULL OR j.journal_type <> 'Opening') "
      "AND la.id LIKE ?3 ESCAPE '\\'",
      {company_id, year, pattern}, on_line);
}

// Earlier years count in full and the given year only with period 0. For 2025, period 12 of 2024
// and period 0 of 2025 are in, while period 1 of 2025 is left to each_cash_movement.
core::Status each_cash_opening_line(db::Executor& ex, std::string_view company_id,
                                    std::int32_t year, const LineHandler<SideLine>& on_line) {
  // Built once, at the first call, and shared afterwards, which works because it holds no caller's
  // values. The outer brackets around the OR are needed: AND binds tighter, and without them the
  // second branch would escape the company and posted tests.
  static const std::string sql =
      cash_lines(kCashAccounts, "tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount",
                 "AND (t.fiscal_year < ?2 OR (t.fiscal_year = ?2 AND t.period_number = 0))");
  return db::each_record<SideLine>(ex, sql, {company_id, year}, on_line);
}

// Period 0 stays out because each_cash_opening_line already counts it; taking it here too would
// add it twice.
core::Status each_cash_movement(db::Executor& ex, std::string_view company_id, std::int32_t year,
                                const LineHandler<PeriodLine>& on_line) {
  static const std::string sql = cash_lines(
      kYearBookings,
      "t.period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount",
      "AND t.fiscal_year = ?2 AND t.period_number BETWEEN 1 AND 12");
  return db::each_record<PeriodLine>(ex, sql, {company_id, year}, on_line);
}

// The day until itself is included. It is compared with the date column as text, so it has to be
// written in the same form.
core::Status each_cash_line_until(db::Executor& ex, std::string_view company_id,
                                  std::string_view until, const LineHandler<SideLine>& on_line) {
  static const std::string sql =
      cash_lines(kCashAccounts, "tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount",
                 "AND t.date <= ?2");
  return db::each_record<SideLine>(ex, sql, {company_id, until}, on_line);
}

// There is no year filter, so an invoice and a payment booked in a later year both come through;
// matching them by account and invoice_ref is left to the caller. Openings are kept out by two
// tests, period 0 and journal type, as either alone would let through a booking marked only the
// other way.
core::Status each_open_item_line(db::Executor& ex, std::string_view company_id,
                                 const LineHandler<OpenItemLine>& on_line) {
  return db::each_record<OpenItemLine>(
      ex,
      "SELECT la.id AS account_id, tl.invoice_ref, tl.debit_credit, "
      "COALESCE(tl.base_amount, tl.amount) AS amount, tl.effective_date "
      "FROM transaction_lines tl "
      "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
      "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
      "WHERE tl.company_id = ?1 AND t.is_posted = 1 AND (la.id LIKE '13%' OR la.id LIKE '16%') "
      "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND t.period_number <> 0 "
      "AND (j.journal_type IS NULL OR j.journal_type <> 'Opening')",
      {company_id}, on_line);
}

// The rows come in no set order and whatever their next run date is, past or future.
core::Result<std::vector<RecurringTemplateRow>> recurring_templates(db::Executor& ex,
                                                                    std::string_view company_id) {
  return db::fetch_records<RecurringTemplateRow>(
      ex,
      "SELECT id, lines, recurrence_interval, recurring_day, next_run_date FROM booking_templates "
      "WHERE company_id = ?1 AND is_recurring = 1 AND next_run_date IS NOT NULL",
      {company_id});
}

// The year, posted and period tests stand in the ON clause; in the WHERE they would remove
// journals without bookings. Three bookings in period 2 and one in period 5 give the rows (2, 3)
// and (5, 1), and the empty periods give no row, so the caller has to find the gaps. A journal
// without bookings gives one row with a null period and 0, because COUNT(t.id) skips nulls where
// COUNT(*) would say 1.
core::Status each_journal_period_count(db::Executor& ex, std::string_view company_id,
                                       std::int32_t year,
                                       const LineHandler<JournalPeriodCount>& on_count) {
  return db::each_record<JournalPeriodCount>(
      ex,
      "SELECT j.id AS journal_id, j.description, j.journal_type, t.period_number, "
      "COUNT(t.id) AS tx_count FROM journals j "
      "LEFT JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
      "AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND 12 "
      "WHERE j.company_id = ?1 AND j.journal_type IN ('Bank', 'Purchase', 'Sales', 'Cash') "
      "GROUP BY j.id, t.period_number",
      {company_id, year}, on_count);
}

core::Result<std::int64_t> pending_intake_count(db::Executor& ex, std::string_view company_id) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending'",
      {company_id});
}

}  // namespace korvanta::reports::storage
