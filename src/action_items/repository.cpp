#include "action_items/repository.h"

#include <span>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/fetch.h"
#include "db/storage_text.h"

namespace korvanta::action_items::storage {

// The single value of a statement, as text or as a number; anything else reads as none.
struct FirstValueRow {
  std::optional<std::string> text;
  std::optional<std::int64_t> number;
};

struct YearPeriodsRow {
  std::optional<std::int64_t> year, open, closed;
};

}  // namespace korvanta::action_items::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<action_items::storage::YearPeriodsRow> =
    db::row(db::tolerant(&action_items::storage::YearPeriodsRow::year, "fiscal_year"),
            db::tolerant(&action_items::storage::YearPeriodsRow::open, "open_periods"),
            db::tolerant(&action_items::storage::YearPeriodsRow::closed, "closed_periods"));
template <>
inline constexpr auto db::row_schema<action_items::storage::FirstValueRow> =
    db::row(db::tolerant(&action_items::storage::FirstValueRow::text, "value"),
            db::tolerant(&action_items::storage::FirstValueRow::number, "value"));
}  // namespace korvanta

namespace korvanta::action_items::storage {

namespace {

auto storage_log() { return core::logger("korvanta::action_items"); }

// The single integer of a COUNT(*) statement; 0 when it fails, which is logged.
std::int64_t count_rows(db::Executor& ex, std::string_view sql, std::vector<db::Param> params) {
  auto count = db::fetch_count(ex, sql, std::span<const db::Param>(params));
  if (!count) {
    storage_log()->warn("action items: a count failed and counts as zero: {}",
                        db::storage_text(count.error()));
    return 0;
  }
  return *count;
}

// The column "value" of the first row as text (a number in its decimal form); none when the
// statement finds nothing or fails, which is logged naming `what`.
std::optional<std::string> first_text(db::Executor& ex, std::string_view sql,
                                      std::vector<db::Param> params, std::string_view what) {
  auto row = db::fetch_records<FirstValueRow>(ex, sql, std::span<const db::Param>(params));
  if (!row) {
    storage_log()->warn("action items: the {} could not be read: {}", what,
                        db::storage_text(row.error()));
    return std::nullopt;
  }
  if (row->empty()) return std::nullopt;
  FirstValueRow& first = row->front();
  if (first.text) return std::move(first.text);
  if (first.number) return std::to_string(*first.number);
  return std::nullopt;
}

// The column "value" of the first row as a whole number; none when it is not one, the statement
// finds nothing or fails (logged naming `what`).
std::optional<std::int64_t> first_number(db::Executor& ex, std::string_view sql,
                                         std::vector<db::Param> params, std::string_view what) {
  auto row = db::fetch_records<FirstValueRow>(ex, sql, std::span<const db::Param>(params));
  if (!row) {
    storage_log()->warn("action items: the {} could not be read: {}", what,
                        db::storage_text(row.error()));
    return std::nullopt;
  }
  if (row->empty()) return std::nullopt;
  return row->front().number;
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

std::map<std::int32_t, bool> year_states(db::Executor& ex, std::string_view company_id) {
  auto rows = db::fetch_records<YearPeriodsRow>(
      ex,
      "SELECT fiscal_year, SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END) AS open_periods, "
      "SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) AS closed_periods FROM fiscal_periods "
      "WHERE company_id = ?1 GROUP BY fiscal_year",
      {company_id});
  std::map<std::int32_t, bool> out;
  if (!rows) {
    storage_log()->warn("action items: the years' periods could not be read: {}",
                        db::storage_text(rows.error()));
    return out;
  }
  for (const auto& r : *rows)
    if (r.year)
      out[static_cast<std::int32_t>(*r.year)] = r.open.value_or(0) == 0 && r.closed.value_or(0) > 0;
  return out;
}

bool has_bookings(db::Executor& ex, std::string_view company_id, std::int32_t year) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM (SELECT 1 FROM transactions WHERE company_id = ?1 AND "
                    "fiscal_year = ?2 LIMIT 1)",
                    {company_id, year}) > 0;
}

std::optional<std::int32_t> next_booked_year(db::Executor& ex, std::string_view company_id,
                                             std::optional<std::int32_t> after,
                                             std::int32_t before) {
  // MIN over a range of the (company, year) index reads its first entry only.
  auto found = after ? first_number(ex,
                                  "SELECT MIN(fiscal_year) AS value FROM transactions WHERE "
                                  "company_id = ?1 AND fiscal_year > ?2 AND fiscal_year < ?3",
                                  {company_id, *after, before}, "next booked year")
                     : first_number(ex,
                                  "SELECT MIN(fiscal_year) AS value FROM transactions WHERE "
                                  "company_id = ?1 AND fiscal_year < ?2",
                                  {company_id, before}, "first booked year");
  if (!found) return std::nullopt;
  return static_cast<std::int32_t>(*found);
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
  // The bank journals first, then their bookings (pinned by CROSS JOIN): led by the bookings,
  // it reads every booking of the company.
  return first_text(ex,
                    "SELECT MAX(t.date) AS value FROM journals j CROSS JOIN transactions t ON "
                    "j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 "
                    "AND j.journal_type = 'Bank'",
                    {company_id}, "latest bank booking");
}

}  // namespace korvanta::action_items::storage
