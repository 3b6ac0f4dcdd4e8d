/*
 * Runs the SQL behind the year-end close, the reopen, the year status and the checklist, on
 * whatever executor the caller hands in. No statement here begins a transaction, so reads and
 * writes that must hold together need one around them. A function typically names a row type,
 * whose schema below ties columns to members, and lets the db helpers fetch or walk the rows.
 * Money is added up in code rather than by SQL SUM, since SQLite would turn text amounts into
 * floating point; SUM and COUNT serve only for counting rows. The booking, period and checklist
 * statements are bound to one company, and only the user names are looked up by user id alone.
 */
#include "closing/yearend_repository.h"

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "core/text.h"
#include "db/fetch.h"
#include "periods/period_of_date.h"

namespace korvanta::closing::storage {

// Rows of the statements below that no caller sees.

// A stored period date; a text that is no date reads as none.
struct PeriodDateRow {
  std::optional<core::Date> date;
};
struct BookedYearRow {
  std::int32_t year = 0;
};
// Both counts come from CASE sums with ELSE 0 over a GROUP BY, where a group holds at least one
// row, so neither can be null. A period whose status is neither 'Open' nor 'Closed' counts in
// neither.
struct YearPeriodCountsRow {
  std::int32_t year = 0;
  std::int64_t open = 0, closed = 0;
};
// A posted line of the year as the close reads it: amount is COALESCE(base_amount, amount);
// open_item tells a debtor or creditor line that carries a relation or a reference, whose
// relation and reference matter only then. Read in place: valid while its row is handled.
struct PostedCloseLine {
  std::int64_t transaction_id = 0;
  std::string_view account_type, account_id, debit_credit, amount;
  bool open_item = false;
  std::optional<std::string_view> relation_id, invoice_ref;
};
struct AccountTypeRow {
  std::string account_type;
};
struct PostedYearLine {
  std::int32_t fiscal_year = 0;
  std::string debit_credit, amount;
};
struct AccountYearLine {
  std::string debit_credit;
  // Null when the line has neither a base_amount nor an amount; it is passed on as null, not
  // replaced here.
  std::optional<std::string> amount;
};

}  // namespace korvanta::closing::storage

namespace korvanta {

// The specialisations stand between the row types and the functions because C++ needs them
// declared before the first use that would otherwise instantiate the primary template. A new row
// type needs its schema here, ahead of the function that reads it.
template <>
inline constexpr auto db::row_schema<closing::storage::PeriodDateRow> =
    db::row(db::tolerant(&closing::storage::PeriodDateRow::date, "date"));
template <>
inline constexpr auto db::row_schema<closing::storage::BookedYearRow> =
    db::row(db::req(&closing::storage::BookedYearRow::year, "year"));
template <>
inline constexpr auto db::row_schema<closing::storage::YearPeriodCountsRow> =
    db::row(db::req(&closing::storage::YearPeriodCountsRow::year, "fiscal_year"),
            db::req(&closing::storage::YearPeriodCountsRow::open, "open_periods"),
            db::req(&closing::storage::YearPeriodCountsRow::closed, "closed_periods"));
template <>
inline constexpr auto db::row_schema<closing::storage::PostedCloseLine> =
    db::row(db::req(&closing::storage::PostedCloseLine::transaction_id, "transaction_id"),
            db::req(&closing::storage::PostedCloseLine::account_type, "account_type"),
            db::req(&closing::storage::PostedCloseLine::account_id, "account_id"),
            db::req(&closing::storage::PostedCloseLine::debit_credit, "debit_credit"),
            db::req(&closing::storage::PostedCloseLine::amount, "amount"),
            db::req(&closing::storage::PostedCloseLine::open_item, "open_item"),
            db::opt(&closing::storage::PostedCloseLine::relation_id, "relation_id"),
            db::opt(&closing::storage::PostedCloseLine::invoice_ref, "invoice_ref"));
template <>
inline constexpr auto db::row_schema<closing::storage::AccountTypeRow> =
    db::row(db::req(&closing::storage::AccountTypeRow::account_type, "account_type"));
template <>
inline constexpr auto db::row_schema<closing::storage::PostedYearLine> =
    db::row(db::req(&closing::storage::PostedYearLine::fiscal_year, "fiscal_year"),
            db::req(&closing::storage::PostedYearLine::debit_credit, "debit_credit"),
            db::req(&closing::storage::PostedYearLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<closing::storage::AccountYearLine> =
    db::row(db::req(&closing::storage::AccountYearLine::debit_credit, "debit_credit"),
            db::opt(&closing::storage::AccountYearLine::amount, "amount"));

}  // namespace korvanta

namespace korvanta::closing::storage {

namespace {

// Shared by period_start and period_end. The statement passed in must select its column as "date"
// and take company, year and period number as ?1, ?2 and ?3. A period that does not exist and a
// period whose date does not read both answer none, so a caller cannot tell them apart; only a
// failed read is an error.
core::Result<std::optional<core::Date>> period_date(db::Executor& ex, std::string_view sql,
                                                    std::string_view company_id,
                                                    std::int32_t fiscal_year, int period) {
  KORVANTA_TRY(row, db::fetch_record<PeriodDateRow>(ex, sql, {company_id, fiscal_year, period}));
  if (!row) return std::optional<core::Date>{};
  return row->date;
}

}  // namespace

// The close reads its year inside its write transaction, once: the year's bookings first, each
// one's lines by booking, then each line's account by key. The join order is pinned (CROSS JOIN),
// so that no statistics can turn the read into a walk over every line of the company, all years,
// while the write lock is held.
constexpr std::string_view kPostedCloseLines =
    "SELECT t.id AS transaction_id, la.account_type, tl.account_id, tl.debit_credit, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, la.account_type = 'Balance' AND "
    "(tl.account_id LIKE ?3 OR tl.account_id LIKE ?4) AND (tl.relation_id IS NOT NULL OR "
    "NULLIF(tl.invoice_ref, '') IS NOT NULL) AS open_item, tl.relation_id, "
    "NULLIF(tl.invoice_ref, '') AS invoice_ref FROM transactions t CROSS JOIN transaction_lines "
    "tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id CROSS JOIN ledger_accounts "
    "la ON la.company_id = tl.company_id AND la.id = tl.account_id WHERE t.company_id = ?1 AND "
    "t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type IN ('ProfitLoss', 'Balance')";

namespace {

// Names the booking and quotes the stored text, so that the line can be found in the data; without
// it a close that stops would only say that some amount of the year is bad.
core::DomainError unreadable_amount(std::int64_t transaction_id, std::string_view amount) {
  return core::DomainError::storage(fmt::format(
      "booking {}: a line's amount '{}' does not read as an amount", transaction_id, amount));
}

}  // namespace

// Folds the posted lines of one year in a single pass into the result totals, the net per balance
// account and the net per open item. The two patterns are SQL LIKE patterns: with '13%' as debtor
// pattern, a line on account '1300' can be an open item. With `balances` false the nets and open
// items stay empty, but balance amounts are still parsed, so an unreadable one fails the call
// either way.
core::Result<YearFold> fold_posted_year(db::Executor& ex, std::string_view company_id,
                                        std::int32_t fiscal_year,
                                        std::string_view debtor_pattern,
                                        std::string_view creditor_pattern, bool balances) {
  using Key = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>;
  YearFold fold;
  // Ordered by account, then relation, then reference, with none before any value, so the open
  // items come out in the same order whatever order the rows arrive in.
  std::map<Key, core::Decimal> items;
  // The row callback can only answer go on or stop, so the reason for a stop is kept here and
  // turned into the returned error after the walk.
  std::optional<core::DomainError> error;
  const auto stop = [&](core::DomainError e) {
    error = std::move(e);
    return false;
  };
  KORVANTA_CHECK(db::each_record<PostedCloseLine>(
      ex, kPostedCloseLines, {company_id, fiscal_year, debtor_pattern, creditor_pattern},
      [&](const PostedCloseLine& line) {
        // The statement lets through 'ProfitLoss' and 'Balance' alone, so whatever passes this
        // branch is a balance line. Widening the account types there would send the new ones into
        // the balance nets.
        if (line.account_type == "ProfitLoss") {
          // The result counts amounts as stored, by side exactly.
          auto amount = core::Decimal::parse(line.amount);
          // No trimming on this side: the text goes to the parser exactly as stored, while the
          // balance branch strips blanks around it first.
          if (!amount) return stop(unreadable_amount(line.transaction_id, line.amount));
          if (auto added = perf::add_line(fold.profit_loss, line.debit_credit, *amount); !added)
            return stop(std::move(added.error()));
          return true;
        }
        // A balance line: debit minus credit, the amount trimmed.
        auto amount = core::Decimal::parse(core::trim_ascii(line.amount));
        if (!amount) return stop(unreadable_amount(line.transaction_id, line.amount));
        // Comes after the parse on purpose of order: the amount check above holds for balance
        // lines even when only the result is wanted.
        if (!balances) return true;
        // Debit is positive: a debit of 100.00 and a credit of 30.00 leave 70.00, and an account
        // with more credit than debit ends negative. Any side other than exactly "Debit" is taken
        // as credit.
        core::Decimal net = line.debit_credit == "Debit" ? *amount : -*amount;
        // Looked up by the view first, so a string is built only for an account's first line. The
        // key must be a copy, because the view ends with its row.
        auto it = fold.balance_nets.find(line.account_id);
        if (it == fold.balance_nets.end())
          it = fold.balance_nets.emplace(std::string(line.account_id), core::Decimal()).first;
        if (auto added = perf::add_to(it->second, net); !added) return stop(std::move(added.error()));
        // An open-item line counts twice over, in its account's net above and in its item here.
        // The items are therefore a breakdown of part of the account net and must not be added to
        // it.
        if (line.open_item) {
          const auto text = [](std::optional<std::string_view> v) {
            return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
          };
          // A new key starts at zero. Lines sharing account, relation and reference meet in one
          // item: an invoice of 121.00 debit and its payment of 121.00 credit net to zero. A
          // missing relation or reference is a key value of its own, and an empty reference
          // already arrives as null from the statement.
          core::Decimal& item = items[Key{std::string(line.account_id), text(line.relation_id),
                                          text(line.invoice_ref)}];
          if (auto added = perf::add_to(item, net); !added) return stop(std::move(added.error()));
        }
        return true;
      }));
  // Must be asked before the fold is used: after a stop the walk itself counts as successful, and
  // the fold holds only the lines read so far.
  if (error) return core::fail(std::move(*error));
  fold.open_items.reserve(items.size());
  // Items that net to zero are handed over too; leaving out the settled ones is up to the caller.
  for (auto& [key, net] : items)
    fold.open_items.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), net});
  return fold;
}

// An account the company does not have answers false, the same as one of another type; it is not
// an error.
core::Result<bool> is_balance_account(db::Executor& ex, std::string_view company_id,
                                      std::string_view account_id) {
  KORVANTA_TRY(row, db::fetch_record<AccountTypeRow>(
                        ex,
                        "SELECT account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2",
                        {company_id, account_id}));
  return row && row->account_type == "Balance";
}

core::Result<std::optional<core::Date>> period_end(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year, int period) {
  return period_date(ex,
                     "SELECT end_date AS date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = "
                     "?2 AND period_number = ?3",
                     company_id, fiscal_year, period);
}

core::Result<std::optional<core::Date>> period_start(db::Executor& ex,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year, int period) {
  return period_date(ex,
                     "SELECT start_date AS date FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year "
                     "= ?2 AND period_number = ?3",
                     company_id, fiscal_year, period);
}

// Can be called before every opening booking: an insert that meets a unique key is skipped. A
// journal already saved under this id then keeps its own description and type, so success does not
// prove that its type is 'Opening'.
core::Status ensure_opening_journal(db::Executor& ex, std::string_view company_id,
                                    std::string_view journal_id) {
  return db::run(ex,
                 "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES (?1, ?2, 'Opening balance', 'Opening')",
                 {company_id, journal_id});
}

core::Result<std::int64_t> closed_periods_in_year(db::Executor& ex, std::string_view company_id,
                                                  std::int64_t fiscal_year) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND status = 'Closed'",
                         {company_id, fiscal_year});
}

// Counts periods of any status. A year without periods gives zero here and zero from
// closed_periods_in_year, so equal counts alone do not show that a year is closed.
core::Result<std::int64_t> count_periods(db::Executor& ex, std::string_view company_id,
                                         std::int32_t fiscal_year) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2",
      {company_id, fiscal_year});
}

// The presence of a row is what counts as filed; no status column is looked at. Without a period
// type all rows of the year count together, so four quarters and one month give 5.
core::Result<std::int64_t> count_filed_vat_returns(db::Executor& ex,
                                                   std::string_view company_id,
                                                   std::int32_t fiscal_year,
                                                   std::optional<std::string_view> period_type) {
  if (!period_type)
    return db::fetch_count(
        ex, "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2",
        {company_id, fiscal_year});
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND "
                         "fiscal_year = ?2 AND period_type = ?3",
                         {company_id, fiscal_year, *period_type});
}

// The test on 'Closed' leaves every other period untouched, so a second call on the same year
// finds nothing to change.
core::Result<std::int64_t> reopen_periods(db::Executor& ex, std::string_view company_id,
                                          std::int32_t fiscal_year) {
  return db::storage_result(ex.execute(
      "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = ?1 AND fiscal_year = ?2 AND "
      "status = 'Closed'",
      {company_id, fiscal_year}));
}

// The list of years comes from the bookings, posted or not. A year that has periods but no booking
// is missing from the answer, while a year with only unposted bookings appears with its debit and
// credit left as they start.
core::Result<std::vector<YearFigures>> year_figures(db::Executor& ex,
                                                    std::string_view company_id) {
  KORVANTA_TRY(booked, db::fetch_records<BookedYearRow>(
                           ex, "SELECT DISTINCT fiscal_year AS year FROM transactions WHERE "
                               "company_id = ?1",
                           {company_id}));
  // Nothing to report without bookings, so the period counts and the walk over all lines are
  // spared.
  if (booked.empty()) return std::vector<YearFigures>{};
  std::map<std::int32_t, YearFigures> years;
  for (const auto& b : booked) years[b.year].year = b.year;
  KORVANTA_TRY(counts, db::fetch_records<YearPeriodCountsRow>(
                           ex,
                           "SELECT fiscal_year, SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END) "
                           "AS open_periods, SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) "
                           "AS closed_periods FROM fiscal_periods WHERE company_id = ?1 GROUP BY "
                           "fiscal_year",
                           {company_id}));
  for (const auto& c : counts) {
    // Looked up with find, not operator[], which would add a year known only from its periods.
    auto it = years.find(c.year);
    if (it == years.end()) continue;
    it->second.open_periods = c.open;
    it->second.closed_periods = c.closed;
  }
  // One pass over the posted profit-and-loss lines of every year, folded per year.
  std::optional<core::DomainError> error;
  KORVANTA_CHECK(db::each_record<PostedYearLine>(
      ex,
      "SELECT t.fiscal_year, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = "
      "tl.account_id WHERE tl.company_id = ?1 AND t.is_posted = 1 AND la.account_type = "
      "'ProfitLoss'",
      {company_id}, [&](const PostedYearLine& line) {
        auto it = years.find(line.fiscal_year);
        // The years were read by an earlier statement; a line of a year not among them is passed
        // over and the walk goes on.
        if (it == years.end()) return true;
        core::Status added;
        // The sides are kept apart, unlike the signed nets of fold_posted_year, and a side other
        // than these two adds nothing. The amount goes straight into the addition without a check
        // of its own, so only a failed addition ends this read.
        if (line.debit_credit == "Debit")
          added = perf::add_to(it->second.debit, perf::parse_stored_or_zero(line.amount));
        else if (line.debit_credit == "Credit")
          added = perf::add_to(it->second.credit, perf::parse_stored_or_zero(line.amount));
        if (!added) {
          error = std::move(added.error());
          return false;
        }
        return true;
      }));
  if (error) return core::fail(std::move(*error));
  std::vector<YearFigures> out;
  out.reserve(years.size());
  // Walking the map gives the years in ascending order.
  for (auto& [y, f] : years) out.push_back(std::move(f));
  return out;
}

// Steps that were never stored have no row here, and the rows come in no promised order, so the
// caller has to fit them to its own list of steps. The LEFT JOIN keeps a step whose user is absent
// or no longer exists; its names are then null.
core::Result<std::vector<ChecklistRow>> checklist_rows(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::int32_t fiscal_year) {
  return db::fetch_records<ChecklistRow>(
      ex,
      "SELECT c.step_key, c.completed_at, c.completed_by, c.marked_na, c.notes, u.display_name "
      "AS completed_by_display_name, u.username AS completed_by_username FROM year_end_checklist "
      "c LEFT JOIN users u ON u.id = c.completed_by WHERE c.company_id = ?1 AND c.fiscal_year = "
      "?2",
      {company_id, fiscal_year});
}

// The names are not read here: the step is about to be written.
core::Result<std::optional<ChecklistRow>> checklist_row(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t fiscal_year,
                                                        std::string_view step_key) {
  return db::fetch_record<ChecklistRow>(
      ex,
      "SELECT step_key, completed_at, completed_by, marked_na, notes FROM year_end_checklist "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND step_key = ?3",
      {company_id, fiscal_year, step_key});
}

// Inserts the step or, when it is already stored, replaces all four state columns with what `row`
// holds. To change one member, start from checklist_row and write the whole row back: a row filled
// with notes alone would wipe the stored completion. SQLite accepts this ON CONFLICT only with a
// unique key on exactly company, year and step.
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

// The same two names that checklist_rows joins in, for one user; none when no user has this id.
core::Result<std::optional<UserNames>> user_names(db::Executor& ex, std::string_view user_id) {
  return db::fetch_record<UserNames>(ex, "SELECT display_name, username FROM users WHERE id = ?1",
                                     {user_id});
}

// Gathers every count the checklist hints rest on. The counts are separate statements, so they
// describe one moment only if the executor is inside a transaction; the first one that fails ends
// the call.
core::Result<ChecklistFigures> checklist_figures(db::Executor& ex, std::string_view company_id,
                                                 std::int32_t fiscal_year) {
  ChecklistFigures f;
  // The company's own year: with a start month other than January its dates cross two
  // calendar years.
  KORVANTA_TRY(span, periods::storage::fiscal_year_span(ex, company_id, fiscal_year));
  // The bounds are compared as text, which follows the calendar for year-month-day dates. The
  // statements cut stored values to ten characters because '2025-03-31T08:00' sorts after
  // '2025-03-31' and would drop out of a year ending that day.
  const std::string first = span.first.to_string(), last = span.last.to_string();
  KORVANTA_TRY(bank, db::fetch_count(ex,
                                     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = "
                                     "?1 AND status = 'unbooked' AND substr(statement_date, 1, "
                                     "10) BETWEEN ?2 AND ?3",
                                     {company_id, first, last}));
  KORVANTA_TRY(mail, db::fetch_count(ex,
                                     "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 "
                                     "AND status = 'pending' AND substr(received_at, 1, 10) "
                                     "BETWEEN ?2 AND ?3",
                                     {company_id, first, last}));
  // Counts depreciable assets bought by the year's last day and not disposed of before its first,
  // with no posted line on their expense account in the year. The test goes by account, so one
  // line clears all assets that share it. An asset without an expense account is not counted. ?3
  // is the fiscal year and ?4 the last day, so the argument order matters.
  KORVANTA_TRY(missing,
               db::fetch_count(
                   ex,
                   "SELECT COUNT(*) FROM fixed_assets fa WHERE fa.company_id = ?1 AND "
                   "fa.depreciation_method != 'none' AND fa.expense_account_id IS NOT NULL AND "
                   "(fa.disposed_date IS NULL OR substr(fa.disposed_date, 1, 10) >= ?2) AND "
                   "substr(fa.purchase_date, 1, 10) <= ?4 AND NOT EXISTS (SELECT 1 FROM "
                   "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
                   "tl.transaction_id = t.id WHERE tl.company_id = fa.company_id AND "
                   "tl.account_id = fa.expense_account_id AND t.fiscal_year = ?3 AND "
                   "t.is_posted = 1)",
                   {company_id, first, fiscal_year, last}));
  // Held bookings cannot be released into the year once it is closed.
  KORVANTA_TRY(held, db::fetch_count(ex,
                                     "SELECT COUNT(*) FROM transactions t WHERE t.company_id = ?1 "
                                     "AND t.fiscal_year = ?2 AND t.is_posted = 0 AND EXISTS "
                                     "(SELECT 1 FROM approval_requests r WHERE r.company_id = "
                                     "t.company_id AND r.transaction_id = t.id AND r.status = "
                                     "'pending')",
                                     {company_id, fiscal_year}));
  // All depreciable assets of the company, whatever their purchase or disposal date and with or
  // without an expense account, so the missing ones above are a subset of these.
  KORVANTA_TRY(assets, db::fetch_count(ex,
                                       "SELECT COUNT(*) FROM fixed_assets WHERE company_id = ?1 "
                                       "AND depreciation_method != 'none'",
                                       {company_id}));
  KORVANTA_TRY(quarters, count_filed_vat_returns(ex, company_id, fiscal_year, "quarter"));
  KORVANTA_TRY(months, count_filed_vat_returns(ex, company_id, fiscal_year, "month"));
  KORVANTA_TRY(closed, closed_periods_in_year(ex, company_id, fiscal_year));
  KORVANTA_TRY(all, count_periods(ex, company_id, fiscal_year));
  f.unbooked_bank_lines = bank;
  f.pending_mailbox = mail;
  f.assets_missing_depreciation = missing;
  f.depreciable_assets = assets;
  f.quarters_filed = quarters;
  f.months_filed = months;
  f.closed_periods = closed;
  f.all_periods = all;
  f.awaiting_approval = held;
  return f;
}

// Any account type will do here, as the statement does not look at the ledger. The lines are
// collected first and summed in one go, with side and amount still as stored; an account without
// posted lines hands over an empty list.
core::Result<perf::AccountTotals> account_year_totals(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::int32_t fiscal_year,
                                                      std::string_view account_id) {
  std::vector<perf::SideAmount> rows;
  KORVANTA_CHECK(db::each_record<AccountYearLine>(
      ex,
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
      "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE "
      "tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND tl.account_id = ?3",
      {company_id, fiscal_year, account_id}, [&](AccountYearLine line) {
        // The line is taken by value and owns its strings, unlike PostedCloseLine, so they can be
        // moved into the list and outlive the row.
        rows.push_back({std::move(line.debit_credit), std::move(line.amount)});
        return true;
      }));
  return perf::sum_debit_credit(std::move(rows));
}

}  // namespace korvanta::closing::storage
