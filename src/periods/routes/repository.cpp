/*
 * Runs the SQL behind the year-end work and the number control and turns rows into the records
 * their callers use. Nothing is kept between calls, and no function here begins a transaction, so
 * a caller that needs several results to agree must arrange that through the executor it passes
 * in. Storage failures travel up through storage_result. Amounts are added in C++ rather than by
 * SQL, so a failed addition is noted outside the row callback and returned once the walk has
 * ended.
 */
#include "periods/routes/repository.h"

#include <map>

#include "db/fetch.h"

namespace korvanta::yearend::storage {

namespace {

// Folds (side, amount) rows: "Debit" and "Credit" exactly, amounts as stored.
struct TotalsFold {
  perf::AccountTotals totals;
  std::optional<core::DomainError> error;
  // Serves as the body of a row callback: false ends the walk, and the reason then waits in
  // `error` for the caller to return.
  bool add(std::string_view side, std::string_view amount) {
    // A side that matches neither text leaves this status as constructed and both totals as they
    // were.
    core::Status added;
    if (side == "Debit") added = perf::add_to(totals.debit, perf::parse_stored_or_zero(amount));
    else if (side == "Credit")
      added = perf::add_to(totals.credit, perf::parse_stored_or_zero(amount));
    if (!added) error = std::move(added.error());
    return added.has_value();
  }
};

// Shared by period_end and period_start, which differ only in the column they select. The SQL must
// take company, year and period as ?1, ?2 and ?3 and return the date as its first column.
core::Result<std::optional<core::Date>> period_date(db::Executor& ex, std::string_view sql,
                                                    std::string_view company_id,
                                                    std::int32_t fiscal_year, int period) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(sql, {company_id, fiscal_year, period})));
  if (!row) return std::optional<core::Date>{};
  KORVANTA_TRY(text, db::storage_result(row->text(0)));
  // A stored text that does not parse as a date gives the same empty result as a missing row, so
  // callers cannot tell the two apart; only a storage failure is an error.
  auto date = core::Date::parse(text);
  if (!date) return std::optional<core::Date>{};
  return std::optional<core::Date>{*date};
}

}  // namespace

// Finds bookings by exact description within one journal and year, so the text passed in must
// equal the one they were written with. Posted and unposted transactions both match, and the ids
// come back in ascending order; no match gives an empty list.
core::Result<std::vector<std::int64_t>> generated_bookings(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::int64_t fiscal_year,
                                                           std::string_view journal_id,
                                                           std::string_view description) {
  std::vector<std::int64_t> ids;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND journal_id = ?3 "
      "AND description = ?4 ORDER BY id",
      {company_id, fiscal_year, journal_id, description}, [&](const db::RowView& row) {
        ids.push_back(row.i64(0));
        return true;
      })));
  return ids;
}

// Keeps debit and credit apart instead of netting them. The base amount is used where a line has
// one, else the line's own amount: base 90 with amount 100 adds 90, and a null base with amount
// 100 adds 100. Lines of unposted transactions are left out.
core::Result<perf::AccountTotals> posted_totals_of_type(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year,
                                                        std::string_view account_type) {
  TotalsFold fold;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
      "tl.account_id WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND "
      "la.account_type = ?3",
      {company_id, fiscal_year, account_type},
      [&](const db::RowView& row) { return fold.add(row.text(0), row.text(1)); })));
  // The row walk reports storage trouble only, so a failed addition has to be looked for here;
  // without this check totals cut short would be returned as complete.
  if (fold.error) return core::fail(std::move(*fold.error));
  return fold.totals;
}

// Nets each account as debit minus credit: 100 on Debit and 30 on Credit give 70, and a credit
// surplus is negative. It selects the same lines as posted_totals_of_type, but groups them by
// account.
core::Result<perf::NetByAccount> posted_nets_of_type(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year,
                                                     std::string_view account_type) {
  perf::NetByAccount nets;
  std::optional<core::DomainError> error;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
      "tl.account_id WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND "
      "la.account_type = ?3",
      {company_id, fiscal_year, account_type}, [&](const db::RowView& row) {
        auto it = nets.find(row.text(0));
        // An account enters the map with its first line, starting from a default Decimal. One
        // whose lines cancel out stays in the map, so callers may meet zero nets; an account
        // without posted lines in the year has no entry.
        if (it == nets.end()) it = nets.emplace(std::string(row.text(0)), core::Decimal()).first;
        core::Decimal amount = perf::parse_decimal_or_zero(row.text(2));
        // The sign is turned before adding, so one running sum per account is enough. Every side
        // other than exactly "Debit" is subtracted here.
        if (row.text(1) != "Debit") amount = -amount;
        // `it` refers to the entry inside the map, so the addition changes the stored net
        // directly.
        if (auto added = perf::add_to(it->second, amount); !added) {
          error = std::move(added.error());
          return false;
        }
        return true;
      })));
  if (error) return core::fail(std::move(*error));
  return nets;
}

// The result is empty when the year has no stored row for this period; the date is not worked out
// from the calendar.
core::Result<std::optional<core::Date>> period_end(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year, int period) {
  return period_date(ex,
                     "SELECT end_date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = "
                     "?2 AND period_number = ?3",
                     company_id, fiscal_year, period);
}

core::Result<std::optional<core::Date>> period_start(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year, int period) {
  return period_date(ex,
                     "SELECT start_date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year "
                     "= ?2 AND period_number = ?3",
                     company_id, fiscal_year, period);
}

// Can be called before every opening booking: when the journal already exists the insert is
// ignored, so its present description and type stay as they are and are not reset to the values
// given here.
core::Status ensure_opening_journal(db::Executor& ex, std::string_view company_id,
                                    std::string_view journal_id) {
  return db::run(ex,
                 "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES (?1, ?2, 'Opening balance', 'Opening')",
                 {company_id, journal_id});
}

// Zero means either that no period is closed or that the year has no period rows at all;
// count_periods tells the two apart.
core::Result<std::int64_t> count_closed_periods(db::Executor& ex, std::string_view company_id,
                                                std::int64_t fiscal_year) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND status = 'Closed'",
                         {company_id, fiscal_year});
}

// Counts rows of every status. For a year without rows this and count_closed_periods are both 0,
// so equal counts alone do not show that a year is closed.
core::Result<std::int64_t> count_periods(db::Executor& ex, std::string_view company_id,
                                         std::int32_t fiscal_year) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
      {company_id, fiscal_year});
}

// Without a period type the rows of all types are counted together, so a year with 4 "quarter"
// rows and 2 "month" rows gives 6; with "quarter" it gives 4.
core::Result<std::int64_t> count_filed_vat_returns(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::int32_t fiscal_year,
                                                   std::optional<std::string_view> period_type) {
  // Two statements are used because comparing period_type with a bound null would match no row.
  if (!period_type)
    return db::fetch_count(
        ex, "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2",
        {company_id, fiscal_year});
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND period_type = ?3",
                         {company_id, fiscal_year, *period_type});
}

// Touches only rows whose status is 'Closed', so periods in another status keep it, and a second
// call finds nothing left to change.
core::Result<std::int64_t> reopen_periods(db::Executor& ex, std::string_view company_id,
                                          std::int32_t fiscal_year) {
  return db::storage_result(ex.execute(
      "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = ?1 AND fiscal_year = ?2 AND "
      "status = 'Closed'",
      {company_id, fiscal_year}));
}

// Builds one record per year in three passes: the transactions decide which years exist, then
// period counts and profit-and-loss totals are filled in. The first pass must come first, since
// the later ones only look years up.
core::Result<std::vector<YearFigures>> year_figures(db::Executor& ex,
                                                    std::string_view company_id) {
  // The ordered map also sets the order of the answer, earliest year first, which is why the
  // queries need no ORDER BY.
  std::map<std::int32_t, YearFigures> years;
  KORVANTA_CHECK(db::storage_result(
      ex.each_row("SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1",
                  {company_id}, [&](const db::RowView& row) {
                    const auto y = static_cast<std::int32_t>(row.i64(0));
                    // The subscript creates the entry; a year whose transactions are all unposted
                    // therefore still appears, with no amounts added.
                    years[y].year = y;
                    return true;
                  })));
  if (years.empty()) return std::vector<YearFigures>{};
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT fiscal_year, SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), SUM(CASE WHEN "
      "status = 'Closed' THEN 1 ELSE 0 END) FROM fiscal_periods WHERE company_id = ?1 GROUP BY "
      "fiscal_year",
      {company_id}, [&](const db::RowView& row) {
        auto it = years.find(static_cast<std::int32_t>(row.i64(0)));
        // A year that has periods but no transactions is passed over here, so periods generated in
        // advance do not add years to the answer. A year with transactions but no periods keeps
        // the initial counts of its record.
        if (it != years.end()) {
          it->second.open_periods = row.i64(1);
          it->second.closed_periods = row.i64(2);
        }
        return true;
      })));
  // One pass over the posted profit-and-loss lines of every year, folded per year.
  std::optional<core::DomainError> error;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT t.fiscal_year, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
      "tl.account_id WHERE tl.company_id = ?1 AND t.is_posted = 1 AND la.account_type = "
      "'ProfitLoss'",
      {company_id}, [&](const db::RowView& row) {
        auto it = years.find(static_cast<std::int32_t>(row.i64(0)));
        // Going on with true skips just this line; false would end the walk and lose the years
        // still to come.
        if (it == years.end()) return true;
        const std::string_view side = row.text(1);
        core::Status added;
        if (side == "Debit")
          added = perf::add_to(it->second.debit, perf::parse_stored_or_zero(row.text(2)));
        else if (side == "Credit")
          added = perf::add_to(it->second.credit, perf::parse_stored_or_zero(row.text(2)));
        // The first failed addition ends the whole pass, and the check after the walk then fails
        // the call, so no partly summed years get out.
        if (!added) {
          error = std::move(added.error());
          return false;
        }
        return true;
      })));
  if (error) return core::fail(std::move(*error));
  std::vector<YearFigures> out;
  out.reserve(years.size());
  // Moving the records out is fine because the map is not used again.
  for (auto& [y, f] : years) out.push_back(std::move(f));
  return out;
}

// Reads the stored steps of a year together with the names of those who completed them. The left
// join keeps a step whose completed_by is null or matches no user; an inner join would drop it. No
// order is asked of the database, so callers must match rows by step_key and not by position.
core::Result<std::vector<ChecklistRow>> checklist_rows(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::int32_t fiscal_year) {
  KORVANTA_TRY(rows, db::storage_result(ex.fetch_all(
                         "SELECT c.step_key, c.completed_at, c.completed_by, c.marked_na, c.notes, "
                         "u.display_name AS completed_by_display_name, u.username AS "
                         "completed_by_username FROM year_end_checklist c LEFT JOIN users u ON "
                         "u.id = c.completed_by WHERE c.company_id = ?1 AND c.fiscal_year = ?2",
                         {company_id, fiscal_year})));
  std::vector<ChecklistRow> out;
  for (const auto& row : rows) {
    ChecklistRow r;
    // These five columns must be readable, or the whole call fails; the two name columns further
    // down are treated more leniently.
    KORVANTA_TRY(key, db::storage_result(row.text(0)));
    KORVANTA_TRY(at, db::storage_result(row.opt_text(1)));
    KORVANTA_TRY(by, db::storage_result(row.opt_text(2)));
    KORVANTA_TRY(na, db::storage_result(row.i64(3)));
    KORVANTA_TRY(notes, db::storage_result(row.opt_text(4)));
    r.step_key = std::move(key);
    r.completed_at = std::move(at);
    r.completed_by = std::move(by);
    r.marked_na = na != 0;
    r.notes = std::move(notes);
    // A name that cannot be read counts as none.
    if (auto d = row.opt_text(5)) r.display_name = std::move(*d);
    if (auto u = row.opt_text(6)) r.username = std::move(*u);
    out.push_back(std::move(r));
  }
  return out;
}

// Looks up a single step, and an empty result means it was never stored. Unlike checklist_rows it
// does not join the users table, so display_name and username stay unset; user_names can supply
// them from completed_by.
core::Result<std::optional<ChecklistRow>> checklist_row(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year,
                                                        std::string_view step_key) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT completed_at, completed_by, marked_na, notes FROM "
                        "year_end_checklist WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                        "step_key = ?3",
                        {company_id, fiscal_year, step_key})));
  if (!row) return std::optional<ChecklistRow>{};
  ChecklistRow r;
  // The key is taken from the argument, as the query matches on it and does not select it.
  r.step_key = std::string(step_key);
  KORVANTA_TRY(at, db::storage_result(row->opt_text(0)));
  KORVANTA_TRY(by, db::storage_result(row->opt_text(1)));
  KORVANTA_TRY(na, db::storage_result(row->i64(2)));
  KORVANTA_TRY(notes, db::storage_result(row->opt_text(3)));
  r.completed_at = std::move(at);
  r.completed_by = std::move(by);
  r.marked_na = na != 0;
  r.notes = std::move(notes);
  return std::optional<ChecklistRow>{std::move(r)};
}

// Inserts the step or replaces the stored one, so saving the same step twice leaves one row. All
// four values are overwritten, nulls included: storing a row with empty notes erases earlier
// notes. To change one value, read the row first and pass the others back.
core::Status store_checklist_row(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, const ChecklistRow& row) {
  return db::run(
      ex,
      "INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, completed_at, "
      "completed_by, marked_na, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT "
      "(company_id, fiscal_year, step_key) DO UPDATE SET completed_at = excluded.completed_at, "
      "completed_by = excluded.completed_by, marked_na = excluded.marked_na, notes = "
      "excluded.notes",
      {company_id, fiscal_year, row.step_key, row.completed_at, row.completed_by,
       row.marked_na ? 1 : 0, row.notes});
}

// The two levels of optional differ in meaning: an empty outer one says no user has this id, while
// an empty name inside says the user exists but that name is null or could not be read.
core::Result<std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>>>
user_names(db::Executor& ex, std::string_view user_id) {
  using Names = std::pair<std::optional<std::string>, std::optional<std::string>>;
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT display_name, username FROM users WHERE id = ?1", {user_id})));
  if (!row) return std::optional<Names>{};
  Names names;
  if (auto d = row->opt_text(0)) names.first = std::move(*d);
  if (auto u = row->opt_text(1)) names.second = std::move(*u);
  return std::optional<Names>{std::move(names)};
}

// Collects the counts for the year's checklist, one query at a time. The first failing query fails
// the whole call, so a caller never receives figures that are only partly filled.
core::Result<ChecklistFigures> checklist_figures(db::Executor& ex, std::string_view company_id,
                                                 std::int32_t fiscal_year) {
  ChecklistFigures f;
  // Selects by the calendar year written in the date text: for 2026 the pattern "2026-%" takes
  // 2026-03-31 and leaves out 2027-01-05. It depends on dates being stored year first.
  const std::string year_pattern = std::to_string(fiscal_year) + "-%";
  KORVANTA_TRY(bank, db::fetch_count(ex,
                                     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = "
                                     "?1 AND status = 'unbooked' AND statement_date LIKE ?2",
                                     {company_id, year_pattern}));
  KORVANTA_TRY(mail, db::fetch_count(ex,
                                     "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 "
                                     "AND status = 'pending' AND received_at LIKE ?2",
                                     {company_id, year_pattern}));
  // Counts depreciable assets held during the year whose expense account has no posted line in it.
  // An asset bought 2024-05-10 and disposed of 2026-02-01 is considered for 2024, 2025 and 2026.
  // The test is by account, so one posted line covers every asset sharing that account. The year
  // is bound twice: as text to compare with substr, since SQLite sorts any integer below any text,
  // and as a number for fiscal_year.
  KORVANTA_TRY(missing,
               db::fetch_count(
                   ex,
                   "SELECT COUNT(*) FROM fixed_assets fa WHERE fa.company_id = ?1 AND "
                   "fa.depreciation_method != 'none' AND fa.expense_account_id IS NOT NULL AND "
                   "(fa.disposed_date IS NULL OR substr(fa.disposed_date, 1, 4) >= ?2) AND "
                   "substr(fa.purchase_date, 1, 4) <= ?2 AND NOT EXISTS (SELECT 1 FROM "
                   "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                   "tl.transaction_id = t.id WHERE tl.company_id = fa.company_id AND "
                   "tl.account_id = fa.expense_account_id AND t.fiscal_year = ?3 AND "
                   "t.is_posted = 1)",
                   {company_id, std::to_string(fiscal_year), fiscal_year}));
  // Not limited to the year: assets bought later or already disposed of count too, so this can
  // exceed the number considered above.
  KORVANTA_TRY(assets, db::fetch_count(ex,
                                       "SELECT COUNT(*) FROM fixed_assets WHERE company_id = ?1 "
                                       "AND depreciation_method != 'none'",
                                       {company_id}));
  KORVANTA_TRY(quarters, count_filed_vat_returns(ex, company_id, fiscal_year, "quarter"));
  KORVANTA_TRY(months, count_filed_vat_returns(ex, company_id, fiscal_year, "month"));
  KORVANTA_TRY(closed, count_closed_periods(ex, company_id, fiscal_year));
  KORVANTA_TRY(all, count_periods(ex, company_id, fiscal_year));
  f.unbooked_bank_lines = bank;
  f.pending_mailbox = mail;
  f.assets_missing_depreciation = missing;
  f.depreciable_assets = assets;
  f.quarters_filed = quarters;
  f.months_filed = months;
  f.closed_periods = closed;
  f.all_periods = all;
  return f;
}

// Totals one account, whatever its type. The rows are gathered first and added after the walk by
// sum_debit_credit, so a failed sum comes back directly as this function's result and needs no
// separate error variable.
core::Result<perf::AccountTotals> account_year_totals(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int32_t fiscal_year,
                                                      std::string_view account_id) {
  std::vector<perf::SideAmount> rows;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
      "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE "
      "tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND tl.account_id = ?3",
      {company_id, fiscal_year, account_id}, [&](const db::RowView& row) {
        // The texts are copied into owned strings because they are used after the walk has moved
        // on. An amount is null only when both base_amount and amount are null, and it is passed
        // on as such rather than as zero.
        rows.push_back({std::string(row.text(0)),
                        row.opt_text(1) ? std::optional<std::string>(*row.opt_text(1))
                                        : std::nullopt});
        return true;
      })));
  return perf::sum_debit_credit(std::move(rows));
}

}  // namespace korvanta::yearend::storage

namespace korvanta::number_control::storage {

// An aggregate without GROUP BY returns exactly one row even for a company without transactions,
// hence fetch_one. In that case the count is 0 and both ends are null, which is why they are read
// as optional.
core::Result<IdRange> transaction_id_range(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT MIN(id) AS min_id, MAX(id) AS max_id, COUNT(*) AS cnt FROM "
                        "transactions WHERE company_id = ?1",
                        {company_id})));
  IdRange r;
  KORVANTA_TRY(min, db::storage_result(row.opt_i64(0)));
  KORVANTA_TRY(max, db::storage_result(row.opt_i64(1)));
  KORVANTA_TRY(cnt, db::storage_result(row.i64(2)));
  r.min = min;
  r.max = max;
  r.count = cnt;
  return r;
}

// A gap starts after each id whose successor is absent and ends just before the next id present.
// Ids 1, 2, 5 and 9 give 3..4 and 6..8. The highest id is excluded because nothing follows it, and
// numbers below the lowest id are not reported. The lowest gaps come first, so `limit` cuts off
// the highest ones.
core::Result<std::vector<Gap>> transaction_id_gaps(db::Executor& ex, std::string_view company_id,
                                                   int limit) {
  std::vector<Gap> gaps;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT (t.id + 1) AS gap_start, (SELECT MIN(n.id) FROM transactions n WHERE n.company_id "
      "= ?1 AND n.id > t.id) - 1 AS gap_end FROM transactions t WHERE t.company_id = ?1 AND "
      "t.id < (SELECT MAX(id) FROM transactions WHERE company_id = ?1) AND NOT EXISTS (SELECT 1 "
      "FROM transactions x WHERE x.company_id = ?1 AND x.id = t.id + 1) ORDER BY gap_start "
      "LIMIT ?2",
      {company_id, limit}, [&](const db::RowView& row) {
        gaps.push_back({row.i64(0), row.i64(1)});
        return true;
      })));
  return gaps;
}

// Gives one row per journal and reference, for sales and purchase journals only. Transactions are
// counted rather than lines: a reference on three lines of one transaction counts 1, and on lines
// of two transactions 2. Blank references are left out, but others are grouped untrimmed, so "A1"
// and "A1 " are separate rows. Unposted transactions take part as well. The order keeps each
// journal's rows together, sorted by reference.
core::Result<std::vector<RefRow>> invoice_ref_rows(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year) {
  std::vector<RefRow> rows;
  KORVANTA_CHECK(db::storage_result(ex.each_row(
      "SELECT t.journal_id AS journal_id, j.journal_type AS journal_type, l.invoice_ref AS "
      "invoice_ref, COUNT(DISTINCT l.transaction_id) AS tx_cnt FROM transaction_lines l JOIN "
      "transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id JOIN journals j "
      "ON j.company_id = t.company_id AND j.id = t.journal_id WHERE l.company_id = ?1 AND "
      "t.fiscal_year = ?2 AND l.invoice_ref IS NOT NULL AND TRIM(l.invoice_ref) <> '' AND "
      "j.journal_type IN ('Sales', 'Purchase') GROUP BY t.journal_id, l.invoice_ref ORDER BY "
      "t.journal_id, l.invoice_ref",
      {company_id, fiscal_year}, [&](const db::RowView& row) {
        rows.push_back({std::string(row.text(0)), std::string(row.text(1)),
                        std::string(row.text(2)), row.i64(3)});
        return true;
      })));
  return rows;
}

}  // namespace korvanta::number_control::storage
