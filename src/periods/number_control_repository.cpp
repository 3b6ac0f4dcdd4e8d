#include "periods/number_control_repository.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "periods/standing_booking.h"

namespace korvanta::periods::storage {

core::Result<IdRange> transaction_id_range(db::Executor& ex, std::string_view company_id) {
  // An aggregate without GROUP BY answers one row, also for a company without bookings.
  KORVANTA_TRY(range, db::fetch_record<IdRange>(ex,
                                                "SELECT MIN(id) AS min_id, MAX(id) AS max_id, "
                                                "COUNT(*) AS cnt FROM transactions WHERE "
                                                "company_id = ?1",
                                                {company_id}));
  return range.value_or(IdRange{});
}

core::Result<std::vector<IdRun>> transaction_id_gaps(db::Executor& ex,
                                                     std::string_view company_id, int limit) {
  return db::fetch_records<IdRun>(
      ex,
      "SELECT (t.id + 1) AS gap_start, (SELECT MIN(n.id) FROM transactions n WHERE n.company_id "
      "= ?1 AND n.id > t.id) - 1 AS gap_end FROM transactions t WHERE t.company_id = ?1 AND "
      "t.id < (SELECT MAX(id) FROM transactions WHERE company_id = ?1) AND NOT EXISTS (SELECT 1 "
      "FROM transactions x WHERE x.company_id = ?1 AND x.id = t.id + 1) ORDER BY gap_start "
      "LIMIT ?2",
      {company_id, limit});
}

core::Result<std::vector<RefRow>> invoice_ref_rows(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year) {
  // Every reference of the year counts in the series, a held or rejected booking's too; only
  // the count of the bookings that use it leaves a rejected one out, so that the booking which
  // mends it is no duplicate.
  static const std::string sql = fmt::format(
      "SELECT t.journal_id AS journal_id, j.journal_type AS journal_type, l.invoice_ref AS "
      "invoice_ref, COUNT(DISTINCT CASE WHEN {} THEN l.transaction_id END) AS tx_cnt FROM "
      "transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
      "l.transaction_id JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
      "WHERE l.company_id = ?1 AND t.fiscal_year = ?2 AND l.invoice_ref IS NOT NULL AND "
      "TRIM(l.invoice_ref) <> '' AND j.journal_type IN ('Sales', 'Purchase') GROUP BY "
      "t.journal_id, l.invoice_ref ORDER BY t.journal_id, l.invoice_ref",
      standing_booking_condition("t"));
  return db::fetch_records<RefRow>(ex, sql, {company_id, fiscal_year});
}

}  // namespace korvanta::periods::storage
