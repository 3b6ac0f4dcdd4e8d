/*
 * Reads and writes the budgets table and reads the posted transaction lines and account names that
 * budgets are compared with. Each function runs its statement on the caller's executor and opens
 * no transaction, so grouping several writes is up to the caller. Values travel as numbered
 * parameters; the SQL that is assembled at run time joins fixed pieces only. Amounts pass through
 * as text in both directions, which leaves parsing and range checks to the callers. Year reads
 * come in two forms: collected into a vector, or handed row by row to a callback.
 */
#include "budgets/repository.h"

#include "db/fetch.h"

namespace korvanta::budgets::storage {

namespace {

// The conflict target needs a unique key over exactly these four columns, else SQLite rejects the
// statement. The note comes from the new row as well: saving "100" with a NULL note over "90" with
// a note leaves "100" and no note.
constexpr std::string_view kUpsert =
    "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) ON CONFLICT (company_id, fiscal_year, "
    "account_id, month) DO UPDATE SET amount = excluded.amount, note = excluded.note, updated_at "
    "= datetime('now')";

// A budget cell as stored.
struct StoredBudget {
  std::string account_id;
  std::int64_t month = 0;
  std::string amount;
};
// A posted line of the year; amount is COALESCE(base_amount, amount).
struct BudgetedLine {
  std::string account_id;
  std::int64_t period_number = 0;
  std::string debit_credit, amount;
};
struct AccountDescription {
  std::string id, description;
};

}  // namespace
}  // namespace korvanta::budgets::storage

namespace korvanta {
// These specialisations stand before the functions below because each_record uses them there, and
// a specialisation must be declared before its first use. They need the enclosing namespace, hence
// the storage namespace is closed and opened again around them.
template <>
inline constexpr auto db::row_schema<budgets::storage::StoredBudget> =
    db::row(db::req(&budgets::storage::StoredBudget::account_id, "account_id"),
            db::req(&budgets::storage::StoredBudget::month, "month"),
            db::req(&budgets::storage::StoredBudget::amount, "amount"));
// The names are those the SELECT in each_posted_line gives its columns; "amount" exists there only
// through the alias on COALESCE.
template <>
inline constexpr auto db::row_schema<budgets::storage::BudgetedLine> =
    db::row(db::req(&budgets::storage::BudgetedLine::account_id, "account_id"),
            db::req(&budgets::storage::BudgetedLine::period_number, "period_number"),
            db::req(&budgets::storage::BudgetedLine::debit_credit, "debit_credit"),
            db::req(&budgets::storage::BudgetedLine::amount, "amount"));
template <>
inline constexpr auto db::row_schema<budgets::storage::AccountDescription> =
    db::row(db::req(&budgets::storage::AccountDescription::id, "id"),
            db::req(&budgets::storage::AccountDescription::description, "description"));
}  // namespace korvanta

namespace korvanta::budgets::storage {

core::Result<std::vector<BudgetCell>> year_cells(db::Executor& ex, std::string_view company,
                                                 std::int32_t year, bool ordered) {
  // Without ORDER BY SQL promises no order, so this branch is only for callers that do not depend
  // on one.
  if (!ordered)
    return db::fetch_records<BudgetCell>(
        ex,
        "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND "
        "fiscal_year = ?2",
        {company, year});
  return db::fetch_records<BudgetCell>(
      ex,
      "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND fiscal_year "
      "= ?2 ORDER BY account_id, month",
      {company, year});
}

core::Status save_cell(db::Executor& ex, std::string_view company, std::int32_t year,
                       std::string_view account_id, std::int64_t month, std::string_view amount,
                       const std::optional<std::string>& note) {
  return db::run(ex, kUpsert, {company, year, account_id, month, amount, note});
}

core::Status delete_cell(db::Executor& ex, std::string_view company, std::int32_t year,
                         std::string_view account_id, std::int64_t month) {
  return db::run(ex,
                 "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 AND account_id "
                 "= ?3 AND month = ?4",
                 {company, year, account_id, month});
}

core::Status delete_year(db::Executor& ex, std::string_view company, std::int32_t year) {
  return db::run(ex, "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2",
                 {company, year});
}

// Account, month and note come from `cell`, but `year` is the year written to and `amount` stands
// in for cell.amount, which is not used. With account 4300, month 1 already stored, `replace`
// false changes nothing and answers 0, so a caller can add up the answers to count the cells
// really written.
core::Result<std::int64_t> copy_cell(db::Executor& ex, bool replace, std::string_view company,
                                     std::int32_t year, const BudgetCell& cell,
                                     std::string_view amount) {
  constexpr std::string_view kColumns =
      " INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))";
  // OR REPLACE deletes the conflicting row and inserts a new one, where kUpsert updates the row in
  // place. Both forms share one column list, so the parameter order below fits either.
  const std::string sql = std::string(replace ? "INSERT OR REPLACE" : "INSERT OR IGNORE") +
                          std::string(kColumns);
  return db::storage_result(
      ex.execute(sql, {company, year, cell.account_id, cell.month, amount, cell.note}));
}

core::Status each_budget(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::optional<std::string>& account,
    const std::function<void(std::string_view, std::int64_t, std::string_view)>& on_row) {
  std::vector<db::Param> params{company, year};
  std::string sql =
      "SELECT account_id, month, amount FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2";
  // The ?3 condition and the third parameter must be added together, or the statement and its
  // parameters no longer match.
  if (account) {
    sql += " AND account_id = ?3";
    params.emplace_back(*account);
  }
  // The views passed to `on_row` point into the record `b`, so a callback that keeps the account
  // id must copy it. As `on_row` returns nothing, the reading goes on to the last row.
  return db::each_record<StoredBudget>(ex, sql, params, [&](const StoredBudget& b) {
    on_row(b.account_id, b.month, b.amount);
    return true;
  });
}

core::Status each_posted_line(
    db::Executor& ex, std::string_view company, std::int32_t year,
    const std::optional<std::string>& account,
    const std::function<bool(std::string_view, std::int64_t, std::string_view, std::string_view)>&
        on_line) {
  std::vector<db::Param> params{company, year};
  // The inner join on ledger_accounts drops lines whose account is not in the chart. Every join
  // repeats company_id, so equal ids of two companies never meet. A NULL base_amount falls back to
  // the line's own amount.
  std::string sql =
      "SELECT tl.account_id, t.period_number, tl.debit_credit, "
      "COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl JOIN "
      "transactions t ON "
      "t.company_id = tl.company_id AND t.id = tl.transaction_id JOIN ledger_accounts la ON "
      "la.company_id = tl.company_id AND la.id = tl.account_id WHERE tl.company_id = ?1 AND "
      "t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND 12";
  if (account) {
    sql += " AND tl.account_id = ?3";
    params.emplace_back(*account);
  }
  // The callback's bool passes through unchanged; a caller that stops on an error must keep that
  // error itself.
  return db::each_record<BudgetedLine>(ex, sql, params, [&](const BudgetedLine& l) {
    return on_line(l.account_id, l.period_number, l.debit_credit, l.amount);
  });
}

core::Result<std::unordered_map<std::string, std::string>> account_descriptions(
    db::Executor& ex, std::string_view company) {
  std::unordered_map<std::string, std::string> descriptions;
  // The record is taken by value so that its strings can be moved into the map. Were an id to come
  // twice, emplace would keep the first description.
  KORVANTA_CHECK(db::each_record<AccountDescription>(
      ex, "SELECT id, description FROM ledger_accounts WHERE company_id = ?1", {company},
      [&](AccountDescription a) {
        descriptions.emplace(std::move(a.id), std::move(a.description));
        return true;
      }));
  return descriptions;
}

}  // namespace korvanta::budgets::storage
