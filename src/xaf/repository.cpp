/*
 * Runs the SQL that reads one company's master data and the posted bookings of a fiscal year, and
 * that finds and deletes a year's opening entries. Small tables come back as whole vectors, while
 * booking lines are streamed row by row to a callback through views into the current row. Private
 * row structs are bound to column names by schema specialisations, which the fetch helpers use to
 * fill them. Counting the opening entries, listing their periods and deleting them share one
 * condition, so the three select the same bookings as long as the data does not change in between.
 */
#include "xaf/repository.h"

#include <unordered_map>

#include <fmt/format.h>

#include "db/fetch.h"
#include "journal/booking_table_repository.h"
#include "ledger/ledger_account.h"
#include "periods/fiscal_period.h"
#include "relations/relation.h"
#include "vat/vat_code.h"

namespace korvanta::xaf::storage {

// Rows of the statements below that no caller sees.

// A name that is NULL or no text reads as none.
struct CompanyNameRow {
  std::optional<std::string> name;
};
struct RelationBankAccountRow {
  std::string relation_id, account_nr;
  std::optional<std::string> bank_id;
};
// Amounts stay text as stored and nothing here parses them; the side is held apart in
// debit_credit, and base_amount may be absent.
struct LineAmountRow {
  std::string account_id, amount, debit_credit;
  std::optional<std::string> base_amount;
};
struct BookingLineRow {
  std::string journal_id;
  std::int64_t id = 0;
  std::string description;
  std::int64_t period_number = 0;
  std::string date, currency;
  // None of these for a booking without lines.
  std::optional<std::int64_t> line_nr;
  std::optional<std::string> account_id, doc_ref, effective_date, line_description, amount,
      debit_credit, relation_id, invoice_ref, base_amount;
};
// A period number that is NULL or no integer reads as none (and counts as 0).
struct PeriodNumberRow {
  std::optional<std::int64_t> period_number;
};

}  // namespace korvanta::xaf::storage

namespace korvanta {

// A variable template may only be specialised from a namespace that encloses it, so the storage
// namespace is closed above and opened again below. The specialisations need the complete row
// structs before them and must stand ahead of the first fetch that uses them.
template <>
inline constexpr auto db::row_schema<xaf::storage::CompanyNameRow> =
    db::row(db::tolerant(&xaf::storage::CompanyNameRow::name, "name"));
template <>
inline constexpr auto db::row_schema<xaf::storage::RelationBankAccountRow> =
    db::row(db::req(&xaf::storage::RelationBankAccountRow::relation_id, "relation_id"),
            db::req(&xaf::storage::RelationBankAccountRow::account_nr, "account_nr"),
            db::opt(&xaf::storage::RelationBankAccountRow::bank_id, "bank_id"));
template <>
inline constexpr auto db::row_schema<xaf::storage::LineAmountRow> =
    db::row(db::req(&xaf::storage::LineAmountRow::account_id, "account_id"),
            db::req(&xaf::storage::LineAmountRow::amount, "amount"),
            db::req(&xaf::storage::LineAmountRow::debit_credit, "debit_credit"),
            db::opt(&xaf::storage::LineAmountRow::base_amount, "base_amount"));
// The names must match the result columns of the statement in each_posted_booking_line, including
// its alias line_description. The booking's own columns are required; those of the line are
// optional because the left join may leave them NULL.
template <>
inline constexpr auto db::row_schema<xaf::storage::BookingLineRow> =
    db::row(db::req(&xaf::storage::BookingLineRow::journal_id, "journal_id"),
            db::req(&xaf::storage::BookingLineRow::id, "id"),
            db::req(&xaf::storage::BookingLineRow::description, "description"),
            db::req(&xaf::storage::BookingLineRow::period_number, "period_number"),
            db::req(&xaf::storage::BookingLineRow::date, "date"),
            db::req(&xaf::storage::BookingLineRow::currency, "currency"),
            db::opt(&xaf::storage::BookingLineRow::line_nr, "line_nr"),
            db::opt(&xaf::storage::BookingLineRow::account_id, "account_id"),
            db::opt(&xaf::storage::BookingLineRow::doc_ref, "doc_ref"),
            db::opt(&xaf::storage::BookingLineRow::effective_date, "effective_date"),
            db::opt(&xaf::storage::BookingLineRow::line_description, "line_description"),
            db::opt(&xaf::storage::BookingLineRow::amount, "amount"),
            db::opt(&xaf::storage::BookingLineRow::debit_credit, "debit_credit"),
            db::opt(&xaf::storage::BookingLineRow::relation_id, "relation_id"),
            db::opt(&xaf::storage::BookingLineRow::invoice_ref, "invoice_ref"),
            db::opt(&xaf::storage::BookingLineRow::base_amount, "base_amount"));
template <>
inline constexpr auto db::row_schema<xaf::storage::PeriodNumberRow> =
    db::row(db::tolerant(&xaf::storage::PeriodNumberRow::period_number, "period_number"));

}  // namespace korvanta

namespace korvanta::xaf::storage {

namespace {

// Keeps NULL apart from the empty text, which text_of does not. The view points into the given
// optional, so it must not outlive the row that holds it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The text of a column that a left join may leave NULL; the empty text then.
std::string_view text_of(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// The period numbers of a statement's rows; one that does not read counts as 0.
core::Result<std::vector<std::int64_t>> period_numbers(db::Executor& ex, std::string_view sql,
                                                       db::Params params) {
  // The statement has to yield a column called period_number, since the row schema looks it up by
  // that name.
  KORVANTA_TRY(rows, db::fetch_records<PeriodNumberRow>(ex, sql, params));
  std::vector<std::int64_t> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.period_number.value_or(0));
  return out;
}

}  // namespace

core::Result<bool> company_exists(db::Executor& ex, std::string_view company) {
  KORVANTA_TRY(n, db::fetch_count(ex, "SELECT COUNT(*) FROM companies WHERE id = ?1", {company}));
  // COUNT(*) yields a row even when nothing matches, so an unknown company is a plain 0 and
  // answers false; only a failed statement is an error.
  return n != 0;
}

std::optional<std::string> company_name(db::Executor& ex, std::string_view company) {
  auto row = db::fetch_record<CompanyNameRow>(ex, "SELECT name FROM companies WHERE id = ?1",
                                             {company});
  // A failed read and an unknown company both end here as none, and a NULL name gives none below,
  // so the caller cannot tell the three apart.
  if (!row || !*row) return std::nullopt;
  return std::move((*row)->name);
}

core::Result<std::vector<relations::Relation>> relations_with_bank_accounts(
    db::Executor& ex, std::string_view company) {
  // Two statements for all of them.
  KORVANTA_TRY(relations, db::fetch_records<relations::Relation>(
                              ex, "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id",
                              {company}));
  // Maps a relation's id to its position in the vector, so that each bank account finds its owner
  // without another statement. Positions hold because the vector neither grows nor is reordered
  // after this.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < relations.size(); ++i) index.emplace(relations[i].id, i);
  KORVANTA_CHECK(db::each_record<RelationBankAccountRow>(
      ex,
      "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
      "ORDER BY relation_id, rowid",
      {company}, [&](RelationBankAccountRow row) {
        auto it = index.find(row.relation_id);
        // An account whose relation was not among those read is passed over without an error.
        if (it == index.end()) return true;
        // Accounts are appended in the order they arrive, so the statement's sort by rowid within
        // a relation fixes the order of bank_accounts.
        relations[it->second].bank_accounts.push_back(
            relations::BankAccount{std::move(row.account_nr), std::move(row.bank_id)});
        return true;
      }));
  return relations;
}

core::Result<std::vector<ledger::LedgerAccount>> ledger_accounts(db::Executor& ex,
                                                                 std::string_view company) {
  // `SELECT *` leaves the choice of columns to the record's own mapping, and the sort by id gives
  // a fixed order from one read to the next.
  return db::fetch_records<ledger::LedgerAccount>(
      ex, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id", {company});
}

core::Result<std::vector<vat::VatCode>> vat_codes(db::Executor& ex, std::string_view company) {
  return db::fetch_records<vat::VatCode>(
      ex, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id", {company});
}

core::Result<std::vector<periods::FiscalPeriod>> year_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year) {
  // Sorted by number rather than by id, so callers get the periods in sequence; a year without
  // periods gives an empty vector.
  return db::fetch_records<periods::FiscalPeriod>(
      ex,
      "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY "
      "period_number",
      {company, year});
}

core::Result<std::vector<JournalRow>> journals(db::Executor& ex, std::string_view company) {
  return db::fetch_records<JournalRow>(
      ex, "SELECT id, description, journal_type FROM journals WHERE company_id = ?1 ORDER BY id",
      {company});
}

// The year's bookings come first through the year's index, each one's lines then by its key:
// the index is named and the join pinned (CROSS JOIN), so that no statistics can turn a year's
// read into a walk over every booking or line of the company.
core::Result<std::vector<JournalPeriodRow>> posted_journal_periods(db::Executor& ex,
                                                                   std::string_view company,
                                                                   std::int32_t year) {
  // GROUP BY folds the bookings into distinct pairs: three posted bookings of one journal in
  // period 2 give a single row. SQLite refuses a statement whose INDEXED BY index is missing or
  // unusable, so renaming or dropping idx_transactions_period breaks this read and the two line
  // reads below.
  return db::fetch_records<JournalPeriodRow>(
      ex,
      "SELECT journal_id, period_number FROM transactions INDEXED BY idx_transactions_period "
      "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1 GROUP BY journal_id, "
      "period_number ORDER BY journal_id, period_number",
      {company, year});
}

core::Status each_posted_line_amount(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::function<bool(const LineAmountView&)>& on_line) {
  // The inner join gives no row for a booking without lines, which has no amount to report. There
  // is no ORDER BY, so on_line must not depend on the order of the lines.
  return db::each_record<LineAmountRow>(
      ex,
      "SELECT l.account_id, l.amount, l.debit_credit, l.base_amount FROM transactions t INDEXED "
      "BY idx_transactions_period CROSS JOIN transaction_lines l ON l.company_id = t.company_id "
      "AND l.transaction_id = t.id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
      "t.is_posted = 1",
      {company, year}, [&](const LineAmountRow& l) {
        // The view borrows its texts from the row, so on_line must copy whatever it wants to keep
        // after it returns. Its answer is handed back to the row loop unchanged.
        return on_line(LineAmountView{l.account_id, l.amount, l.debit_credit, view_of(l.base_amount)});
      });
}

core::Status each_posted_booking_line(db::Executor& ex, std::string_view company,
                                      std::int32_t year,
                                      const std::function<bool(const BookingLineView&)>& on_row) {
  // The left join keeps a posted booking that has no lines. The sort puts all rows of a booking
  // next to each other, so a caller can detect a new booking by a change of journal or id; within
  // a journal the higher ids come first. The alias line_description is needed because both tables
  // have a description column.
  return db::each_record<BookingLineRow>(
      ex,
      "SELECT t.journal_id, t.id, t.description, t.period_number, t.date, t.currency, "
      "l.line_nr, l.account_id, l.doc_ref, l.effective_date, l.description AS line_description, "
      "l.amount, l.debit_credit, l.relation_id, l.invoice_ref, l.base_amount FROM transactions t "
      "INDEXED BY idx_transactions_period LEFT JOIN transaction_lines l ON l.company_id = "
      "t.company_id AND l.transaction_id = t.id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 "
      "AND t.is_posted = 1 ORDER BY t.journal_id, t.id DESC, l.line_nr",
      {company, year}, [&](const BookingLineRow& r) {
        // The line starts out as none and stays so for a booking without lines; the booking's own
        // columns are filled in on every row.
        BookingLineView v{r.journal_id, r.id, r.description, r.period_number, r.date, r.currency,
                          std::nullopt};
        // line_nr tells whether the join found a line. Once it did, a NULL in a column read
        // through text_of becomes the empty text, while doc_ref, relation_id, invoice_ref and
        // base_amount stay none.
        if (r.line_nr)
          v.line = LineView{*r.line_nr,
                            text_of(r.account_id),
                            view_of(r.doc_ref),
                            text_of(r.effective_date),
                            text_of(r.line_description),
                            {text_of(r.account_id), text_of(r.amount),
                             text_of(r.debit_credit), view_of(r.base_amount)},
                            view_of(r.relation_id),
                            view_of(r.invoice_ref)};
        return on_row(v);
      });
}

namespace {

// The stored opening entries of a year: period 0, or a journal of type Opening.
constexpr std::string_view kOpeningCondition =
    "t.company_id = ?1 AND t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = "
    "'Opening')";

}  // namespace

core::Result<std::int64_t> count_opening_entries(db::Executor& ex, std::string_view company,
                                                 std::int32_t year) {
  // The left join keeps bookings whose journal row is missing: in period 0 they still count, in
  // another period their NULL journal_type does not match. The condition does not look at
  // is_posted, so unposted entries are counted too.
  return db::fetch_count(
      ex,
      fmt::format("SELECT COUNT(*) FROM transactions t LEFT JOIN journals j ON t.company_id = "
                  "j.company_id AND t.journal_id = j.id WHERE {}",
                  kOpeningCondition),
      {company, year});
}

// The shared condition cannot simply be negated here. For a booking in period 3 without a journal
// row it gives NULL, and NOT NULL is again NULL, so WHERE would drop the row. COALESCE turns the
// missing type into '', the comparison becomes false, and the booking is found.
core::Result<bool> has_bookings_beyond_opening(db::Executor& ex, std::string_view company,
                                               std::int32_t year) {
  // A booking without a journal row is no opening entry unless it stands in period 0.
  KORVANTA_TRY(n, db::fetch_count(
                      ex,
                      "SELECT COUNT(*) FROM (SELECT 1 FROM transactions t LEFT JOIN journals j ON "
                      "t.company_id = j.company_id AND t.journal_id = j.id WHERE t.company_id = ?1 "
                      "AND t.fiscal_year = ?2 AND NOT (t.period_number = 0 OR "
                      "COALESCE(j.journal_type, '') = 'Opening') LIMIT 1)",
                      {company, year}));
  // The inner LIMIT 1 stops at the first match, so n is 0 or 1 and not the number of such
  // bookings.
  return n > 0;
}

// The periods of the opening entries that an overwrite would delete.
core::Result<std::vector<std::int64_t>> opening_entry_periods(db::Executor& ex,
                                                              std::string_view company,
                                                              std::int32_t year) {
  // DISTINCT compares the stored values before they are read as integers. A stored 0 and a stored
  // value that is no integer therefore both come out as 0, and the list may hold 0 twice.
  return period_numbers(ex,
                        fmt::format("SELECT DISTINCT t.period_number FROM transactions t LEFT "
                                    "JOIN journals j ON t.company_id = j.company_id AND "
                                    "t.journal_id = j.id WHERE {}",
                                    kOpeningCondition),
                        {company, year});
}

core::Status delete_opening_entries(db::Executor& ex, std::string_view company,
                                    std::int32_t year) {
  // Only the text of the selection is built here; it is handed on with its parameters to the
  // journal's own delete. Its ?1 and ?2 stand for company and year, so the parameters must keep
  // that order.
  const std::string selected = fmt::format(
      "SELECT t.id FROM transactions t LEFT JOIN journals j ON t.company_id = j.company_id AND "
      "t.journal_id = j.id WHERE {}",
      kOpeningCondition);
  return journal::storage::delete_selected_bookings(ex, selected, {company, year});
}

}  // namespace korvanta::xaf::storage
