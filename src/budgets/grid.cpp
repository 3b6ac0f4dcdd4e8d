#include "budgets/grid.h"

#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::budgets {

namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) ON CONFLICT (company_id, fiscal_year, "
    "account_id, month) DO UPDATE SET amount = excluded.amount, note = excluded.note, updated_at "
    "= datetime('now')";
constexpr std::string_view kDelete =
    "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 AND account_id = ?3 AND "
    "month = ?4";

// The amount is checked as sent (not trimmed) and stored as sent.
core::Status check_amount(std::string_view amount) {
  if (auto d = core::Decimal::parse(amount); !d)
    return core::fail(core::DomainError::validation("invalid amount: " + d.error()));
  return {};
}

}  // namespace

core::Result<YearGrid> list(db::Executor& ex, std::string_view company, std::int32_t year) {
  KORVANTA_TRY(items, db::fetch_records<BudgetCell>(
                          ex,
                          "SELECT account_id, month, amount, note FROM budgets WHERE company_id = "
                          "?1 AND fiscal_year = ?2 ORDER BY account_id, month",
                          {company, year}));
  return YearGrid{year, std::move(items)};
}

core::Status upsert(db::Executor& ex, std::string_view company, const UpsertBody& body) {
  if (body.month < 1 || body.month > 12)
    return core::fail(core::DomainError::validation("error.invalid_month|month=" +
                                                    std::to_string(body.month)));
  KORVANTA_CHECK(check_amount(body.amount));
  return db::run(ex, kUpsert,
                 {company, body.fiscal_year, body.account_id, body.month, body.amount, body.note});
}

core::Result<std::int64_t> bulk(db::Executor& ex, std::string_view company,
                                const BulkBody& body) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  std::int64_t count = 0;
  for (const auto& item : body.items) {
    if (item.month < 1 || item.month > 12) continue;
    if (core::trim(item.amount).empty()) {
      KORVANTA_CHECK(db::run(*tx, kDelete, {company, body.fiscal_year, item.account_id, item.month}));
      continue;
    }
    KORVANTA_CHECK(check_amount(item.amount));
    KORVANTA_CHECK(db::run(*tx, kUpsert, {company, body.fiscal_year, item.account_id, item.month,
                                         item.amount, item.note}));
    ++count;
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return count;
}

core::Status remove(db::Executor& ex, std::string_view company, const BudgetMonthQuery& q) {
  return db::run(ex, kDelete, {company, q.fiscal_year, q.account_id, q.month});
}

core::Result<CopyOutcome> copy_from(db::Executor& ex, std::string_view company,
                                    const CopyFromBody& body) {
  if (body.source_year == body.target_year)
    return core::fail(
        core::DomainError::validation("source_year and target_year must differ"));
  CopyOutcome out;
  out.multiplier = core::Decimal(1);
  if (body.multiplier && !core::trim(*body.multiplier).empty()) {
    auto m = core::Decimal::parse(*body.multiplier);
    if (!m) return core::fail(core::DomainError::validation("invalid multiplier: " + m.error()));
    out.multiplier = *m;
  }
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  if (body.overwrite)
    KORVANTA_CHECK(db::run(*tx, "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2",
                           {company, body.target_year}));
  KORVANTA_TRY(source, db::fetch_records<BudgetCell>(
                           *tx,
                           "SELECT account_id, month, amount, note FROM budgets WHERE company_id = "
                           "?1 AND fiscal_year = ?2",
                           {company, body.source_year}));
  out.source_count = static_cast<std::int64_t>(source.size());
  const std::string insert =
      std::string(body.overwrite ? "INSERT OR REPLACE" : "INSERT OR IGNORE") +
      " INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))";
  for (const auto& cell : source) {
    const core::Decimal amount = core::Decimal::parse(cell.amount).value_or(core::Decimal());
    auto product = amount.checked_mul(out.multiplier);
    // A product that leaves the decimal type fails the copy; the transaction undoes it.
    if (!product)
      return core::fail(core::DomainError::validation("invalid multiplier: amount overflow"));
    KORVANTA_TRY(changed, db::storage_result(tx->execute(
                              insert, {company, body.target_year, cell.account_id, cell.month,
                                       product->round(2).to_string(), cell.note})));
    out.copied += changed;
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return out;
}

}  // namespace korvanta::budgets
