/*
 * Decides from fiscal_periods and closed_years whether a year or period still takes bookings, and
 * maintains the closed_years rows that tie a year to its closing and opening transactions. The
 * rule for a closed year stands here in three forms: year_state with all_closed for one year, a
 * grouped query for a company's years, and an SQL condition for use inside other statements. A
 * change to one form has to be made in the others, or they will disagree about the same year. A
 * closed_years row closes its year whatever the periods say, so storing or removing one changes
 * the answers of all three.
 */
#include "periods/closed_check.h"

#include <fmt/format.h>

#include "db/fetch.h"

namespace korvanta::periods::storage {

namespace {

// The fields are optional because an aggregate over no rows is NULL; readers take a missing value
// as 0.
struct YearStateRow {
  std::optional<std::int64_t> open, closed, this_closed, closing;
};

// Also carries the years of years_naming_opening_entries. The year is read as 64 bits and narrowed
// by the callers.
struct ClosedYearRow {
  std::int64_t year = 0;
};

// MIN over no rows still returns a row, with NULL in it, so the id has to be optional.
struct FirstIdRow {
  std::optional<std::int64_t> id;
};

// A row cannot be read without its closing transaction, while the opening one may still be absent.
struct StoredClosedYear {
  std::int64_t year = 0, closing_id = 0;
  std::optional<std::int64_t> opening_id;
};

}  // namespace

}  // namespace korvanta::periods::storage

namespace korvanta {

// The row types sit in an unnamed namespace of this source, so their schemas are here as well.
// They have to stand before the first fetch that uses them, which is why the storage namespace is
// closed and opened again. The quoted names must match the column names or aliases in the SELECTs.
template <>
inline constexpr auto db::row_schema<periods::storage::YearStateRow> =
    db::row(db::opt(&periods::storage::YearStateRow::open, "open_periods"),
            db::opt(&periods::storage::YearStateRow::closed, "closed_periods"),
            db::opt(&periods::storage::YearStateRow::this_closed, "this_closed"),
            db::opt(&periods::storage::YearStateRow::closing, "closing"));
template <>
inline constexpr auto db::row_schema<periods::storage::ClosedYearRow> =
    db::row(db::req(&periods::storage::ClosedYearRow::year, "fiscal_year"));
template <>
inline constexpr auto db::row_schema<periods::storage::FirstIdRow> =
    db::row(db::opt(&periods::storage::FirstIdRow::id, "id"));
template <>
inline constexpr auto db::row_schema<periods::storage::StoredClosedYear> =
    db::row(db::req(&periods::storage::StoredClosedYear::year, "fiscal_year"),
            db::req(&periods::storage::StoredClosedYear::closing_id, "closing_transaction_id"),
            db::opt(&periods::storage::StoredClosedYear::opening_id, "opening_transaction_id"));

}  // namespace korvanta

namespace korvanta::periods::storage {

namespace {

// The year's open and closed periods, whether `period_number` is among the closed and whether
// the year-end close closed the year, in one read, as every booking asks it; the sums are NULL
// for a year without periods.
core::Result<YearStateRow> year_state(db::Executor& ex, std::string_view company_id,
                                      std::int32_t fiscal_year, int period_number) {
  // An aggregate without GROUP BY gives one row even when no period matches, so the closed_years
  // test is answered for a year without periods too. A status other than 'Closed' counts as open.
  KORVANTA_TRY(row, db::fetch_record<YearStateRow>(
                        ex,
                        "SELECT SUM(CASE WHEN status = 'Closed' THEN 0 ELSE 1 END) AS "
                        "open_periods, SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) AS "
                        "closed_periods, MAX(CASE WHEN period_number = ?3 AND status = 'Closed' "
                        "THEN 1 ELSE 0 END) AS this_closed, EXISTS (SELECT 1 FROM closed_years "
                        "WHERE company_id = ?1 AND fiscal_year = ?2) AS closing FROM "
                        "fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
                        {company_id, fiscal_year, period_number}));
  return row.value_or(YearStateRow{});
}

bool all_closed(const YearStateRow& s) {
  // Twelve closed and none open is a closed year; eleven and one is not. The first test matters
  // for a year without periods: with 0 and 0 the second alone would call it closed.
  return s.closed.value_or(0) > 0 && s.open.value_or(0) == 0;
}

}  // namespace

core::Result<bool> year_is_closed(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year) {
  // this_closed is not read here, so -1 merely fills the parameter.
  KORVANTA_TRY(state, year_state(ex, company_id, fiscal_year, -1));
  return all_closed(state) || state.closing.value_or(0) == 1;
}

core::Result<std::set<std::int32_t>> closed_fiscal_years(db::Executor& ex,
                                                         std::string_view company_id) {
  // The same rule as year_state's, for every year at once.
  KORVANTA_TRY(rows, db::fetch_records<ClosedYearRow>(
                         ex,
                         "SELECT fiscal_year FROM fiscal_periods WHERE company_id = ?1 GROUP BY "
                         "fiscal_year HAVING SUM(CASE WHEN status = 'Closed' THEN 0 ELSE 1 END) "
                         "= 0 AND SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) > 0 UNION "
                         "SELECT fiscal_year FROM closed_years WHERE company_id = ?1",
                         {company_id}));
  std::set<std::int32_t> years;
  for (const auto& r : rows) years.insert(static_cast<std::int32_t>(r.year));
  return years;
}

core::Status require_open_period(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, std::uint8_t period_number) {
  KORVANTA_TRY(state, year_state(ex, company_id, fiscal_year, period_number));
  const auto refused = [&] {
    return core::fail(core::DomainError::period_closed(fiscal_year, period_number));
  };
  // Each ground refuses alone. With period 3 closed and period 4 open, only period 3 is refused.
  // When all the year's periods are closed, a number without a row of its own is refused too,
  // which this_closed would miss. A year without periods passes unless closed_years names it.
  if (state.this_closed.value_or(0) == 1 || all_closed(state) || state.closing.value_or(0) == 1)
    return refused();
  return {};
}

// The alias is placed in the text as it stands and must name a table with company_id, fiscal_year
// and period_number. It must not be oc or op: the subqueries use those names, and an inner one
// would hide the caller's table, leaving a row compared with itself.
std::string open_period_condition(std::string_view alias) {
  // Neither the year closed by the year-end close, nor the period's own row closed, nor every
  // period of the year closed; a year without periods is open, as year_state reads it.
  return fmt::format(
      "(NOT EXISTS (SELECT 1 FROM closed_years oc WHERE oc.company_id = {0}.company_id AND "
      "oc.fiscal_year = {0}.fiscal_year) AND NOT EXISTS (SELECT 1 FROM fiscal_periods op WHERE "
      "op.company_id = {0}.company_id AND op.fiscal_year = {0}.fiscal_year AND op.period_number "
      "= {0}.period_number AND op.status = 'Closed') AND (EXISTS (SELECT 1 FROM fiscal_periods "
      "op WHERE op.company_id = {0}.company_id AND op.fiscal_year = {0}.fiscal_year AND "
      "op.status <> 'Closed') OR NOT EXISTS (SELECT 1 FROM fiscal_periods op WHERE "
      "op.company_id = {0}.company_id AND op.fiscal_year = {0}.fiscal_year)))",
      alias);
}

// The result has two layers: a failed read is an error, while a year without a row is a success
// holding nothing.
core::Result<std::optional<ClosedYear>> closed_year(db::Executor& ex, std::string_view company_id,
                                                    std::int32_t fiscal_year) {
  KORVANTA_TRY(row, db::fetch_record<StoredClosedYear>(
                        ex,
                        "SELECT fiscal_year, closing_transaction_id, opening_transaction_id FROM "
                        "closed_years WHERE company_id = ?1 AND fiscal_year = ?2",
                        {company_id, fiscal_year}));
  if (!row) return std::optional<ClosedYear>{};
  return std::optional<ClosedYear>{ClosedYear{fiscal_year, row->closing_id, row->opening_id}};
}

// On a conflict only the opening id is replaced; the closing id first stored stays. With closing
// 10 and no opening stored, writing closing 11 and opening 12 leaves 10 and 12.
core::Status store_closed_year(db::Executor& ex, std::string_view company_id,
                               const ClosedYear& row) {
  return db::run(ex,
                 "INSERT INTO closed_years (company_id, fiscal_year, closing_transaction_id, "
                 "opening_transaction_id) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (company_id, "
                 "fiscal_year) DO UPDATE SET opening_transaction_id = "
                 "excluded.opening_transaction_id",
                 {company_id, row.fiscal_year, row.closing_id, row.opening_id});
}

// Afterwards the year is judged by its periods alone, so it remains closed as long as they are all
// closed.
core::Status remove_closed_year(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year) {
  return db::run(ex, "DELETE FROM closed_years WHERE company_id = ?1 AND fiscal_year = ?2",
                 {company_id, fiscal_year});
}

core::Status note_imported_year_end(db::Executor& ex, std::string_view company_id,
                                    std::int32_t fiscal_year, std::optional<std::int64_t> closing_id,
                                    std::optional<std::int64_t> opening_id) {
  // An existing row wins: OR IGNORE keeps the closing and opening ids it already has.
  if (closing_id)
    KORVANTA_CHECK(db::run(ex,
                           "INSERT OR IGNORE INTO closed_years (company_id, fiscal_year, "
                           "closing_transaction_id, opening_transaction_id) VALUES (?1, ?2, ?3, "
                           "NULL)",
                           {company_id, fiscal_year, *closing_id}));
  // The opening entry of a year belongs to the close of the year before: opening 7 of 2024 goes
  // into the row of 2023. It is filled in only where none is named, and without a row for 2023
  // nothing changes. The year is widened before the subtraction, so that the smallest 32-bit value
  // cannot overflow.
  if (opening_id)
    KORVANTA_CHECK(db::run(ex,
                           "UPDATE closed_years SET opening_transaction_id = ?3 WHERE company_id "
                           "= ?1 AND fiscal_year = ?2 AND opening_transaction_id IS NULL",
                           {company_id, static_cast<std::int64_t>(fiscal_year) - 1, *opening_id}));
  return {};
}

namespace {

// The year's opening entries, as the audit-file import counts them.
constexpr std::string_view kOpeningEntries =
    "FROM transactions t LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = "
    "t.journal_id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND (t.period_number = 0 OR "
    "j.journal_type = 'Opening')";

}  // namespace

core::Result<std::optional<std::int64_t>> unnamed_opening_entry(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::int64_t fiscal_year) {
  // The condition is appended to the shared text, whose OR is in brackets so that the AND covers
  // both kinds of opening entry. That text also fixes ?1 as the company and ?2 as the year.
  // Entries named as opening or closing by one of the company's closed years are passed over, and
  // MIN picks the lowest id of the rest.
  KORVANTA_TRY(row, db::fetch_record<FirstIdRow>(
                        ex,
                        fmt::format("SELECT MIN(t.id) AS id {} AND NOT EXISTS (SELECT 1 FROM "
                                    "closed_years c WHERE c.company_id = t.company_id AND "
                                    "(c.opening_transaction_id = t.id OR "
                                    "c.closing_transaction_id = t.id))",
                                    kOpeningEntries),
                        {company_id, fiscal_year}));
  if (!row) return std::optional<std::int64_t>{};
  // Holds nothing when no entry qualifies, since the row is there but its MIN is NULL.
  return row->id;
}

core::Result<std::vector<std::int32_t>> years_naming_opening_entries(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year) {
  // Looks the other way round: fiscal_year is the year of the opening entries, and the answer is
  // the closed years that point at them, usually a different year. The list has the form that
  // name_opening takes.
  KORVANTA_TRY(rows, db::fetch_records<ClosedYearRow>(
                         ex,
                         fmt::format("SELECT c.fiscal_year FROM closed_years c WHERE c.company_id "
                                     "= ?1 AND c.opening_transaction_id IN (SELECT t.id {}) "
                                     "ORDER BY c.fiscal_year",
                                     kOpeningEntries),
                         {company_id, fiscal_year}));
  std::vector<std::int32_t> years;
  for (const auto& r : rows) years.push_back(static_cast<std::int32_t>(r.year));
  return years;
}

core::Status name_opening(db::Executor& ex, std::string_view company_id,
                          const std::vector<std::int32_t>& years,
                          std::optional<std::int64_t> opening_id) {
  // Overwrites a link that is already there, unlike note_imported_year_end, which fills only empty
  // ones. Years without a row are left without one, and an empty list runs no statement. The
  // updates are separate statements, so a failure part-way leaves the earlier ones to the caller's
  // transaction.
  for (std::int32_t year : years)
    KORVANTA_CHECK(db::run(ex,
                           "UPDATE closed_years SET opening_transaction_id = ?3 WHERE company_id "
                           "= ?1 AND fiscal_year = ?2",
                           {company_id, year, opening_id}));
  return {};
}

}  // namespace korvanta::periods::storage
