/*
 * Keeps the marks that say a VAT return was filed, where the presence of a row is the mark itself.
 * A period is identified by company, fiscal year, period type and number; marking writes that row
 * and withdrawing deletes it by the same four values. The box figures pass through as plain text
 * and are not parsed here.
 */
#include "vat/return_status_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<vat::storage::FiledRow> =
    db::row(db::req(&vat::storage::FiledRow::period_type, "period_type"),
            db::req(&vat::storage::FiledRow::period_number, "period_number"),
            db::req(&vat::storage::FiledRow::filed_at, "filed_at"),
            db::opt(&vat::storage::FiledRow::filed_by, "filed_by"),
            db::opt(&vat::storage::FiledRow::reference, "reference"),
            db::opt(&vat::storage::FiledRow::rubrieken_json, "rubrieken_json"));
}  // namespace korvanta

namespace korvanta::vat::storage {

// Sorting the type as text puts "month" before "quarter" before "year", so month 12 comes ahead of
// quarter 1.
core::Result<std::vector<FiledRow>> list_filed(db::Executor& ex, std::string_view company_id,
                                               std::int32_t fiscal_year) {
  return db::fetch_records<FiledRow>(
      ex,
      "SELECT period_type, period_number, filed_at, filed_by, reference, rubrieken_json "
      "FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 "
      "ORDER BY period_type, period_number",
      {company_id, static_cast<std::int64_t>(fiscal_year)});
}

// Replacement keeps nothing of the earlier row: a period first marked with reference "ack" and
// then marked again without one ends up with a NULL reference. The database supplies filed_at in
// UTC, so callers cannot set it.
core::Status mark_filed(db::Executor& ex, std::string_view company_id, const FiledPeriod& p,
                        const std::optional<std::string>& filed_by,
                        const std::optional<std::string>& reference,
                        const std::optional<std::string>& rubrieken_json) {
  return db::run(ex,
                 "INSERT OR REPLACE INTO vat_return_status (company_id, fiscal_year, "
                 "period_type, period_number, filed_at, filed_by, reference, rubrieken_json) "
                 "VALUES (?1, ?2, ?3, ?4, datetime('now'), ?5, ?6, ?7)",
                 {company_id, static_cast<std::int64_t>(p.fiscal_year), p.period_type,
                  p.period_number, filed_by, reference, rubrieken_json});
}

// All four values are needed in the condition, as quarter 1 and month 1 of one year differ only in
// their type.
core::Status delete_filed(db::Executor& ex, std::string_view company_id, const FiledPeriod& p) {
  return db::run(ex,
                 "DELETE FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 "
                 "AND period_type = ?3 AND period_number = ?4",
                 {company_id, static_cast<std::int64_t>(p.fiscal_year), p.period_type,
                  p.period_number});
}

}  // namespace korvanta::vat::storage
