/*
 * Each function sends one SQL statement to the executor it is handed and opens no transaction
 * itself, so grouping several calls into one unit is the caller's job. Nothing is kept between
 * calls. Rows become FiscalPeriod through its row_schema, and a row that fails there turns the
 * whole read into an error. Closing goes one way here: no statement sets a status back to Open.
 */
#include "periods/fiscal_period_repository.h"

#include "db/fetch.h"

namespace korvanta::periods::storage {

// Both sums are optional so that a NULL from SUM can be read at all. The type stands at namespace
// scope because the row_schema specialization below has to name it.
struct StatusCountsRow {
  std::optional<std::int64_t> open, closed;
};

}  // namespace korvanta::periods::storage

namespace korvanta {

// The column names must match the AS aliases in the SELECT of period_status_counts. The
// specialization stands in korvanta because C++ allows one only in a namespace that encloses the
// template.
template <>
inline constexpr auto db::row_schema<periods::storage::StatusCountsRow> =
    db::row(db::opt(&periods::storage::StatusCountsRow::open, "open_periods"),
            db::opt(&periods::storage::StatusCountsRow::closed, "closed_periods"));

}  // namespace korvanta

namespace korvanta::periods::storage {

core::Result<std::optional<FiscalPeriod>> get_period(db::Executor& ex, std::string_view company_id,
                                                     std::int32_t fiscal_year,
                                                     std::uint8_t period_number) {
  return db::fetch_record<FiscalPeriod>(
      ex,
      "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
      "period_number = ?3",
      {company_id, fiscal_year, static_cast<int>(period_number)});
}

core::Result<std::vector<FiscalPeriod>> list_periods(db::Executor& ex, std::string_view company_id,
                                                     std::int32_t fiscal_year) {
  return db::fetch_records<FiscalPeriod>(
      ex,
      "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY "
      "period_number",
      {company_id, fiscal_year});
}

core::Result<bool> close_period(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, std::uint8_t period_number) {
  // The WHERE clause does not test the status. SQLite counts a matched row as changed even when
  // its value stays the same, so closing a period twice answers true both times and only a missing
  // row answers false. With a status = 'Open' condition, a repeat would look like a missing
  // period.
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 "
                            "AND fiscal_year = ?2 AND period_number = ?3",
                            {company_id, fiscal_year, static_cast<int>(period_number)})));
  return changed > 0;
}

core::Result<std::int64_t> count_closed_periods(db::Executor& ex, std::string_view company_id) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Closed'",
      {company_id});
}

core::Result<std::pair<std::int64_t, std::int64_t>> period_status_counts(
    db::Executor& ex, std::string_view company_id, std::int32_t fiscal_year) {
  // An aggregate answers one row; its sums are NULL for a year without periods.
  KORVANTA_TRY(row, db::fetch_record<StatusCountsRow>(
                        ex,
                        "SELECT SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END) AS open_periods, "
                        "SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) AS closed_periods "
                        "FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
                        {company_id, fiscal_year}));
  // A failed read has already returned above, so (0, 0) stands for a year without periods and
  // never for an error.
  const StatusCountsRow counts = row.value_or(StatusCountsRow{});
  return std::pair<std::int64_t, std::int64_t>(counts.open.value_or(0),
                                               counts.closed.value_or(0));
}

core::Result<bool> insert_period_if_missing(db::Executor& ex, const FiscalPeriod& period) {
  // OR IGNORE skips a period whose key is taken, so the stored row keeps its description, dates
  // and status. It does not silence a foreign key failure, which still comes back as an error. The
  // status of the argument is not written; the column's default applies.
  KORVANTA_TRY(written,
               db::storage_result(ex.execute(
                   "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, "
                   "description, start_date, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   {period.company_id, period.fiscal_year,
                    static_cast<int>(period.period_number), period.description,
                    period.start_date.to_string(), period.end_date.to_string()})));
  return written > 0;
}

// Only rows that exist now are closed; a year without periods matches nothing and still succeeds.
// No row is written to closed_years.
core::Status close_fiscal_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year) {
  return db::run(
      ex, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2",
      {company_id, fiscal_year});
}

}  // namespace korvanta::periods::storage
