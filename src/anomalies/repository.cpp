/*
 * Reads from the database what the anomaly scan works on, one company at a time, and writes back
 * the kept count and the dismissals. The row schemas tie result columns to record fields by column
 * name, so a renamed column or alias has to change in both places. The generation that kept_count
 * reads is the one to hand to keep_count, which leaves an existing row alone once its generation
 * has moved on. The other functions run on the executor they are given, while keep_count goes to
 * the pool itself.
 */
#include "anomalies/repository.h"

#include <utility>

#include "db/fetch.h"

namespace korvanta {
// Must stand before each_scan_line, the first use that would instantiate the template. The names
// are those of the result columns of kLines, its aliases "amount", "account_description" and
// "relation_name" included. The account and relation details come from LEFT JOINs and are NULL
// when no row matches, hence opt.
template <>
inline constexpr auto db::row_schema<anomalies::ScanLine> =
    db::row(db::req(&anomalies::ScanLine::transaction_id, "transaction_id"),
            db::req(&anomalies::ScanLine::account_id, "account_id"),
            db::opt(&anomalies::ScanLine::relation_id, "relation_id"),
            db::opt(&anomalies::ScanLine::invoice_ref, "invoice_ref"),
            db::req(&anomalies::ScanLine::amount, "amount"),
            db::req(&anomalies::ScanLine::date, "date"),
            db::req(&anomalies::ScanLine::description, "description"),
            db::req(&anomalies::ScanLine::journal_id, "journal_id"),
            db::req(&anomalies::ScanLine::fiscal_year, "fiscal_year"),
            db::req(&anomalies::ScanLine::period_number, "period_number"),
            db::opt(&anomalies::ScanLine::account_type, "account_type"),
            db::opt(&anomalies::ScanLine::account_description, "account_description"),
            db::opt(&anomalies::ScanLine::relation_name, "relation_name"));
// The three counted columns are optional because a company's row can hold a generation before a
// count has been kept with it.
template <>
inline constexpr auto db::row_schema<anomalies::KeptCount> =
    db::row(db::req(&anomalies::KeptCount::generation, "generation"),
            db::opt(&anomalies::KeptCount::counted_generation, "counted_generation"),
            db::opt(&anomalies::KeptCount::counted_from_year, "counted_from_year"),
            db::opt(&anomalies::KeptCount::counted_items, "counted_items"));
}  // namespace korvanta

namespace korvanta::anomalies {

namespace {

// The posted ledger of the window: held and rejected bookings, opening entries (period 0, or a
// journal of type Opening, whoever wrote them: a year's carried open items repeat the invoices'
// references) and the closing booking a closed year names take no part at all, neither as a
// finding nor as a partner or a reference amount of another booking's.
constexpr std::string_view kLines =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, t.date, t.description, t.journal_id, "
    "t.fiscal_year, t.period_number, la.account_type, la.description AS account_description, "
    "r.name AS relation_name FROM transaction_lines tl JOIN transactions t ON t.company_id = "
    "tl.company_id AND t.id = tl.transaction_id LEFT JOIN ledger_accounts la ON la.company_id = "
    "tl.company_id AND la.id = tl.account_id LEFT JOIN relations r ON r.company_id = "
    "tl.company_id AND r.id = tl.relation_id WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 "
    "AND t.reverses_id IS NULL AND t.id NOT IN ( SELECT reverses_id FROM transactions WHERE "
    "company_id = ?1 AND reverses_id IS NOT NULL) AND t.is_posted = 1 AND t.period_number <> 0 "
    "AND t.journal_id NOT IN (SELECT id FROM journals WHERE company_id = ?1 AND journal_type = "
    "'Opening') AND t.id NOT IN (SELECT closing_transaction_id FROM closed_years WHERE "
    "company_id = ?1)";

}  // namespace

// One record per VAT code, in no set order: codes that share an account repeat it, and either side
// of a code may be absent.
core::Result<std::vector<VatCodeAccounts>> vat_code_accounts(db::Executor& ex,
                                                             std::string_view company) {
  return db::fetch_records<VatCodeAccounts>(
      ex, "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1",
      {company});
}

// The filter on 'quarter' is what lets period_number be read as the quarter: 3 means the third
// quarter here, while under another period type the same number could mean something else.
core::Result<std::vector<FiledQuarter>> filed_quarters(db::Executor& ex, std::string_view company) {
  return db::fetch_records<FiledQuarter>(
      ex,
      "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 AND "
      "period_type = 'quarter'",
      {company});
}

// A dismissal is the pair of booking and type, so dismissing one type leaves other findings on the
// same booking without a record.
core::Result<std::vector<Dismissal>> dismissals(db::Executor& ex, std::string_view company) {
  return db::fetch_records<Dismissal>(
      ex, "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1",
      {company});
}

// Streamed: the rows are read one at a time as they are stepped, never loaded whole.
core::Status each_scan_line(db::Executor& ex, std::string_view company, std::int32_t first_year,
                            const std::function<void(const ScanLine&)>& on_line) {
  // The callback returns true for each row, as on_line has no way to end the scan early. The
  // statement has no ORDER BY, so on_line must not rely on the order of the lines, nor on a
  // booking's lines arriving together. Its inner query on reverses_id drops NULLs for a reason: in
  // SQL a single NULL in a NOT IN list keeps the test from ever being true, and no line would come
  // back.
  return db::each_record<ScanLine>(ex, kLines, {company, first_year}, [&](const ScanLine& line) {
    on_line(line);
    return true;
  });
}

core::Result<KeptCount> kept_count(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(row, db::fetch_record<KeptCount>(
                        ex,
                        "SELECT generation, counted_generation, counted_from_year, counted_items "
                        "FROM anomaly_generations WHERE company_id = ?1",
                        {company}));
  // Without a row the default stands in: generation 0 and no count. Handing that 0 to keep_count
  // then inserts the company's first row.
  return row ? *row : KeptCount{};
}

core::Status keep_count(const db::Pool& pool, std::string_view company, std::int64_t generation,
                        std::int32_t from_year, std::int64_t items) {
  // ?2 fills both generation and counted_generation when the row is new. On conflict only the
  // counted columns are set, so this statement does not move an existing generation. With the row
  // at generation 5, a count made at 5 is stored; had a change raised it to 6 meanwhile, 6 = 5
  // fails and the row stays as it was, which SQL does not treat as an error.
  return db::storage_status(pool.try_write_now(
      "INSERT INTO anomaly_generations (company_id, generation, counted_generation, "
      "counted_from_year, counted_items) VALUES (?1, ?2, ?2, ?3, ?4) ON CONFLICT (company_id) DO "
      "UPDATE SET counted_generation = excluded.counted_generation, counted_from_year = "
      "excluded.counted_from_year, counted_items = excluded.counted_items WHERE "
      "anomaly_generations.generation = excluded.counted_generation",
      {company, generation, from_year, items}));
}

// The type is stored as given, without a check here; the dismiss route tests it beforehand.
// datetime('now') is UTC in SQLite, and a replaced row takes the new time and user together.
core::Status store_dismissal(db::Executor& ex, std::string_view company,
                             std::int64_t transaction_id, std::string_view type,
                             const std::optional<std::string>& user) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, "
                 "anomaly_type, dismissed_at, dismissed_by) VALUES (?1, ?2, ?3, datetime('now'), "
                 "?4)",
                 {company, transaction_id, type, user});
}

}  // namespace korvanta::anomalies
