/*
 * Reads and changes a company's budget cells, one amount per account and month of a fiscal year.
 * Input is checked here and the rows are read and written by the storage functions. Single changes
 * go straight to the given executor, while bulk and copy_from open a write scope and commit at the
 * end, so a failure on the way leaves none of their changes behind.
 */
#include "budgets/grid.h"

#include "core/text.h"
#include "budgets/repository.h"
#include "db/fetch.h"

namespace korvanta::budgets {

namespace {

// The amount is checked as sent (not trimmed) and stored as sent.
core::Status check_amount(std::string_view amount) {
  if (auto d = core::Decimal::parse(amount); !d)
    return core::fail(core::DomainError::validation("invalid amount: " + d.error()));
  return {};
}

}  // namespace

core::Result<YearGrid> list(db::Executor& ex, std::string_view company, std::int32_t year) {
  KORVANTA_TRY(items, storage::year_cells(ex, company, year));
  return YearGrid{year, std::move(items)};
}

core::Status upsert(db::Executor& ex, std::string_view company, const UpsertBody& body) {
  // The month is appended to the key as a parameter: month 13 gives
  // "error.invalid_month|month=13".
  if (body.month < 1 || body.month > 12)
    return core::fail(core::DomainError::validation("error.invalid_month|month=" +
                                                    std::to_string(body.month)));
  KORVANTA_CHECK(check_amount(body.amount));
  return storage::save_cell(ex, company, body.fiscal_year, body.account_id, body.month,
                            body.amount, body.note);
}

// Saves, removes or passes over each line in turn. An invalid amount in the third line also undoes
// the first two, since the commit is reached only after the last line.
core::Result<std::int64_t> bulk(db::Executor& ex, std::string_view company,
                                const BulkBody& body) {
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  std::int64_t count = 0;
  for (const auto& item : body.items) {
    if (item.month < 1 || item.month > 12) continue;
    // Must come before check_amount, since a blank amount asks for removal and is not meant to be
    // parsed.
    if (core::trim(item.amount).empty()) {
      KORVANTA_CHECK(
          storage::delete_cell(*tx, company, body.fiscal_year, item.account_id, item.month));
      continue;
    }
    KORVANTA_CHECK(check_amount(item.amount));
    KORVANTA_CHECK(storage::save_cell(*tx, company, body.fiscal_year, item.account_id,
                                      item.month, item.amount, item.note));
    // Counts saved lines only: one saved, one blank and one with month 13 give 1.
    ++count;
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return count;
}

core::Status remove(db::Executor& ex, std::string_view company, const BudgetMonthQuery& q) {
  return storage::delete_cell(ex, company, q.fiscal_year, q.account_id, q.month);
}

core::Result<CopyOutcome> copy_from(db::Executor& ex, std::string_view company,
                                    const CopyFromBody& body) {
  // With equal years, overwrite would delete the very cells that are to be copied.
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
  // Clears the whole target year, so its cells without a counterpart in the source year go too.
  // This happens in the same transaction as the copying, so a later failure brings them back.
  if (body.overwrite)
    KORVANTA_CHECK(storage::delete_year(*tx, company, body.target_year));
  KORVANTA_TRY(source, storage::year_cells(*tx, company, body.source_year, false));
  out.source_count = static_cast<std::int64_t>(source.size());
  for (const auto& cell : source) {
    const core::Decimal amount = core::Decimal::parse(cell.amount).value_or(core::Decimal());
    auto product = amount.checked_mul(out.multiplier);
    // A product that leaves the decimal type fails the copy; the transaction undoes it.
    if (!product)
      return core::fail(core::DomainError::validation("invalid multiplier: amount overflow"));
    // The product is rounded to two decimals before it is stored: 33.33 times 1.1 is 36.663 and
    // becomes 36.66. What storage reports as changed is added up, so copied need not equal
    // source_count.
    KORVANTA_TRY(changed, storage::copy_cell(*tx, body.overwrite, company, body.target_year, cell,
                                             product->round(2).to_string()));
    out.copied += changed;
  }
  KORVANTA_CHECK(db::storage_result(tx.commit()));
  return out;
}

}  // namespace korvanta::budgets
