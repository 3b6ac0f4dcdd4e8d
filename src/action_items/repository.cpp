#include "action_items/repository.h"

#include <span>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::action_items::storage {

namespace {

auto storage_log() { return core::logger("korvanta::action_items"); }

// The single integer of a COUNT(*) statement; 0 when it fails, which is logged.
std::int64_t count_rows(db::Executor& ex, std::string_view sql, std::vector<db::Param> params) {
  auto rows = ex.fetch_all(sql, std::span<const db::Param>(params));
  if (!rows || rows->empty()) {
    if (!rows) storage_log()->warn("action items: a count failed and counts as zero: {}", rows.error().text());
    return 0;
  }
  return rows->rows[0].i64(0).value_or(0);
}

// The first column of the first row as text (a number in its decimal form); none when the
// statement finds nothing or fails, which is logged naming `what`.
std::optional<std::string> first_text(db::Executor& ex, std::string_view sql,
                                      std::vector<db::Param> params, std::string_view what) {
  auto row = ex.fetch_all(sql, std::span<const db::Param>(params));
  if (!row) {
    storage_log()->warn("action items: the {} could not be read: {}", what, row.error().text());
    return std::nullopt;
  }
  if (row->empty() || row->rows[0].is_null(0)) return std::nullopt;
  auto text = row->rows[0].text(0);
  if (text) return std::move(*text);
  auto number = row->rows[0].i64(0);
  if (number) return std::to_string(*number);
  return std::nullopt;
}

}  // namespace

std::int64_t unbooked_bank_lines(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = "
                    "'unbooked'",
                    {company_id});
}

std::int64_t pending_mail(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = "
                    "'pending'",
                    {company_id});
}

std::int64_t review_questions(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND review_status = "
                    "'question'",
                    {company_id});
}

std::int64_t overdue_open_periods(db::Executor& ex, std::string_view company_id,
                                  std::int32_t from_year) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = "
                    "'Open' AND fiscal_year >= ?2 AND end_date < date('now', 'start of month', "
                    "'-1 month')",
                    {company_id, from_year});
}

std::int64_t closed_years(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex, "SELECT COUNT(*) FROM fiscal_years WHERE company_id = ?1 AND closed = 1",
                    {company_id});
}

std::optional<std::string> first_unclosed_booked_year(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int32_t through_year) {
  return first_text(ex,
                    "SELECT fy.year FROM fiscal_years fy WHERE fy.company_id = ?1 AND fy.closed "
                    "= 0 AND fy.year <= ?2 AND EXISTS (SELECT 1 FROM transactions t WHERE "
                    "t.company_id = fy.company_id AND t.fiscal_year = fy.year) ORDER BY fy.year "
                    "LIMIT 1",
                    {company_id, through_year}, "unclosed year");
}

std::int64_t bookings_in_periods(db::Executor& ex, std::string_view company_id,
                                 std::int32_t year, std::int32_t first, std::int32_t last) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 "
                    "AND period_number BETWEEN ?3 AND ?4",
                    {company_id, year, first, last});
}

std::int64_t filed_quarter_returns(db::Executor& ex, std::string_view company_id,
                                   std::int32_t year, std::int32_t quarter) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year "
                    "= ?2 AND period_type = 'quarter' AND period_number = ?3",
                    {company_id, year, quarter});
}

std::optional<std::string> latest_bank_booking(db::Executor& ex, std::string_view company_id) {
  return first_text(ex,
                    "SELECT MAX(t.date) FROM transactions t JOIN journals j ON j.company_id = "
                    "t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND "
                    "j.journal_type = 'Bank'",
                    {company_id}, "latest bank booking");
}

}  // namespace korvanta::action_items::storage
