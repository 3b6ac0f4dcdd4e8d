/*
 * Answers the questions behind the to-do list with one small SQL statement each, nearly all of
 * them scoped to a company by the first parameter. Counting reads go through count_rows; reads of
 * a single value go through first_value, which first_text and first_number narrow to one type.
 * Both paths pass their result through logged, so a failure is written to the log once, under the
 * name of the read, and then handed to the caller as an error. Nothing found is a normal answer:
 * zero, false, an empty map or an empty optional. No state is kept between calls, so the reads can
 * be made in any order.
 */
#include "action_items/repository.h"

#include <span>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/fetch.h"
#include "db/storage_text.h"
#include "periods/closed_check.h"

namespace korvanta::action_items::storage {

// The single value of a statement, as text or as a number; anything else reads as none.
struct FirstValueRow {
  // Both members are bound to the same column "value", so the type of the stored value decides
  // which one is filled. A NULL leaves both empty.
  std::optional<std::string> text;
  std::optional<std::int64_t> number;
};

}  // namespace korvanta::action_items::storage

namespace korvanta {
// Statements read through this row have to name their result column "value", hence the "AS value"
// in the SQL below. The specialization stands in korvanta because it must be declared in a
// namespace enclosing db, and ahead of the first fetch that uses it.
template <>
inline constexpr auto db::row_schema<action_items::storage::FirstValueRow> =
    db::row(db::tolerant(&action_items::storage::FirstValueRow::text, "value"),
            db::tolerant(&action_items::storage::FirstValueRow::number, "value"));
}  // namespace korvanta

namespace korvanta::action_items::storage {

namespace {

// The tests capture the log under this logger name, so the two have to change together.
auto storage_log() { return core::logger("korvanta::action_items"); }

// A failed read is the list's error; the log names which read it was.
template <class T>
core::Result<T> logged(core::Result<T> read, std::string_view what) {
  // Only logs; the result goes on unchanged, value or error, so this can be wrapped around any
  // fetch. `what` completes the sentence "the ... could not be read", which is why the names below
  // carry no article.
  if (!read)
    storage_log()->error("action items: the {} could not be read: {}", what,
                         db::storage_text(read.error()));
  return read;
}

// The single integer of a COUNT(*) statement.
core::Result<std::int64_t> count_rows(db::Executor& ex, std::string_view sql,
                                      std::vector<db::Param> params, std::string_view what) {
  // The span only points into `params`; taking the vector by value keeps it alive until the fetch
  // has returned.
  return logged(db::fetch_count(ex, sql, std::span<const db::Param>(params)), what);
}

// The first row's column "value"; none when the statement finds nothing.
core::Result<std::optional<FirstValueRow>> first_value(db::Executor& ex, std::string_view sql,
                                                       std::vector<db::Param> params,
                                                       std::string_view what) {
  KORVANTA_TRY(rows, logged(db::fetch_records<FirstValueRow>(
                                ex, sql, std::span<const db::Param>(params)),
                            what));
  // A MIN or MAX without GROUP BY yields one row even over no bookings, so for those statements
  // "nothing" arrives as a NULL in the row and not through this branch.
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// The column "value" of the first row as text (a number in its decimal form); none when the
// statement finds nothing or the value is NULL.
core::Result<std::optional<std::string>> first_text(db::Executor& ex, std::string_view sql,
                                                    std::vector<db::Param> params,
                                                    std::string_view what) {
  // A failed fetch has already been logged by first_value, so the error is passed on here without
  // a second log line.
  KORVANTA_TRY(first, first_value(ex, sql, std::move(params), what));
  if (!first) return std::nullopt;
  if (first->text) return std::move(first->text);
  if (first->number) return std::to_string(*first->number);
  return std::nullopt;
}

// The column "value" of the first row as a whole number; none when the statement finds nothing
// or the value is none (NULL, or not a whole number).
core::Result<std::optional<std::int64_t>> first_number(db::Executor& ex, std::string_view sql,
                                                       std::vector<db::Param> params,
                                                       std::string_view what) {
  KORVANTA_TRY(first, first_value(ex, sql, std::move(params), what));
  if (!first) return std::nullopt;
  // A NULL needs no check of its own: `number` is then already empty.
  return first->number;
}

}  // namespace

core::Result<std::int64_t> unbooked_bank_lines(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = "
                    "'unbooked'",
                    {company_id}, "unbooked bank lines");
}

// "pending mail" is compared with the log text in the tests, as are several other names in these
// reads.
core::Result<std::int64_t> pending_mail(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = "
                    "'pending'",
                    {company_id}, "pending mail");
}

core::Result<std::int64_t> review_questions(db::Executor& ex, std::string_view company_id) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND review_status = "
                    "'question'",
                    {company_id}, "review questions");
}

// Dates are compared as text, which gives calendar order for the YYYY-MM-DD form. The bound is
// exclusive: a period ending 2024-01-31 counts for "2024-02-01" but not for "2024-01-31" itself.
core::Result<std::int64_t> overdue_open_periods(db::Executor& ex, std::string_view company_id,
                                                std::int32_t from_year,
                                                std::string_view ended_before) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = "
                    "'Open' AND fiscal_year >= ?2 AND end_date < ?3",
                    {company_id, from_year, ended_before}, "overdue open periods");
}

core::Result<std::map<std::int32_t, bool>> year_states(db::Executor& ex,
                                                       std::string_view company_id) {
  // The years with periods or closed by the close, each judged by the writers' rule.
  KORVANTA_TRY(rows, logged(db::fetch_records<FirstValueRow>(
                                ex,
                                "SELECT fiscal_year AS value FROM fiscal_periods WHERE company_id "
                                "= ?1 UNION SELECT fiscal_year FROM closed_years WHERE company_id "
                                "= ?1",
                                {company_id}),
                            "years' periods"));
  // Fetched once for all years, so the loop needs no statement per year. With a closed period in
  // 2023 and an open one in 2024 the map becomes {2023: true, 2024: false}.
  KORVANTA_TRY(closed, logged(periods::storage::closed_fiscal_years(ex, company_id),
                              "closed years"));
  std::map<std::int32_t, bool> out;
  // A year that does not read as a whole number is left out of the map.
  for (const auto& r : rows)
    if (r.number) {
      const auto year = static_cast<std::int32_t>(*r.number);
      out[year] = closed.contains(year);
    }
  return out;
}

// The inner LIMIT 1 ends the search at the first booking, so the count is 0 or 1 however many
// there are. Bookings count whether posted or not.
core::Result<bool> has_bookings(db::Executor& ex, std::string_view company_id, std::int32_t year) {
  KORVANTA_TRY(n, count_rows(ex,
                             "SELECT COUNT(*) FROM (SELECT 1 FROM transactions WHERE company_id "
                             "= ?1 AND fiscal_year = ?2 LIMIT 1)",
                             {company_id, year}, "bookings of a closed year"));
  return n > 0;
}

// Both bounds are exclusive, so a caller can walk the booked years by passing each answer back as
// `after`. With bookings in 2023 and 2024 and `before` 2026, none gives 2023, 2023 gives 2024, and
// 2024 gives none. The two statements have different names in the log, so a failure shows whether
// the walk had begun.
core::Result<std::optional<std::int32_t>> next_booked_year(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::optional<std::int32_t> after,
                                                           std::int32_t before) {
  // MIN over a range of the (company, year) index reads its first entry only.
  KORVANTA_TRY(found,
               after ? first_number(ex,
                                    "SELECT MIN(fiscal_year) AS value FROM transactions WHERE "
                                    "company_id = ?1 AND fiscal_year > ?2 AND fiscal_year < ?3",
                                    {company_id, *after, before}, "next booked year")
                     : first_number(ex,
                                    "SELECT MIN(fiscal_year) AS value FROM transactions WHERE "
                                    "company_id = ?1 AND fiscal_year < ?2",
                                    {company_id, before}, "first booked year"));
  // MIN over an empty range is NULL, which first_number reports as none; that ends the walk.
  if (!found) return std::nullopt;
  return static_cast<std::int32_t>(*found);
}

// BETWEEN includes both ends, so the second quarter is 4 to 6. The opening booking stays out only
// while `first` is 1 or more, as no separate condition excludes period 0 here.
core::Result<std::int64_t> bookings_in_periods(db::Executor& ex, std::string_view company_id,
                                               std::int32_t year, std::int32_t first,
                                               std::int32_t last) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 "
                    "AND period_number BETWEEN ?3 AND ?4 AND is_posted = 1 AND id NOT IN (SELECT "
                    "closing_transaction_id FROM closed_years WHERE company_id = ?1)",
                    {company_id, year, first, last}, "bookings of a quarter");
}

// Selects by the booking's own date and not by its fiscal year or period. An opening booking can
// therefore fall inside the range, which is why period 0 is excluded explicitly, unlike in
// bookings_in_periods.
core::Result<std::int64_t> bookings_dated(db::Executor& ex, std::string_view company_id,
                                          std::string_view first, std::string_view last) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND date BETWEEN ?2 "
                    "AND ?3 AND period_number <> 0 AND is_posted = 1 AND id NOT IN (SELECT "
                    "closing_transaction_id FROM closed_years WHERE company_id = ?1)",
                    {company_id, first, last}, "bookings dated in a quarter");
}

// For rows of type 'quarter' period_number holds the quarter, not a month: the second quarter is 2
// here, but periods 4 to 6 in bookings_in_periods. A row counts by being there; no other column is
// looked at.
core::Result<std::int64_t> filed_quarter_returns(db::Executor& ex, std::string_view company_id,
                                                 std::int32_t year, std::int32_t quarter) {
  return count_rows(ex,
                    "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year "
                    "= ?2 AND period_type = 'quarter' AND period_number = ?3",
                    {company_id, year, quarter}, "filed quarter returns");
}

// MAX compares the dates as text, which relies on the YYYY-MM-DD form. Unposted bookings count as
// well. Without any bank booking the value is NULL and the answer none, which callers must keep
// apart from a failed read.
core::Result<std::optional<std::string>> latest_bank_booking(db::Executor& ex,
                                                             std::string_view company_id) {
  // The bank journals first, then their bookings (pinned by CROSS JOIN): led by the bookings,
  // it reads every booking of the company.
  return first_text(ex,
                    "SELECT MAX(t.date) AS value FROM journals j CROSS JOIN transactions t ON "
                    "j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 "
                    "AND j.journal_type = 'Bank'",
                    {company_id}, "latest bank booking");
}

}  // namespace korvanta::action_items::storage
