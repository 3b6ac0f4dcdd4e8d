#include "periods/fiscal_period_repository.h"

#include "db/fetch.h"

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
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), SUM(CASE WHEN "
                        "status = 'Closed' THEN 1 ELSE 0 END) FROM fiscal_periods WHERE "
                        "company_id = ?1 AND fiscal_year = ?2",
                        {company_id, fiscal_year})));
  KORVANTA_TRY(open, db::storage_result(row.opt_i64(0)));
  KORVANTA_TRY(closed, db::storage_result(row.opt_i64(1)));
  return std::pair<std::int64_t, std::int64_t>(open.value_or(0), closed.value_or(0));
}

core::Status close_fiscal_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year) {
  return db::run(
      ex, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2",
      {company_id, fiscal_year});
}

}  // namespace korvanta::periods::storage
