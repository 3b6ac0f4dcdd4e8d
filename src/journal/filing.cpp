/*
 * Puts a booking under the company period that holds its date and then stores it, both steps in
 * one write scope whose commit is reached only when both succeed.
 */
#include "journal/filing.h"

#include "db/fetch.h"
#include "periods/period_of_date.h"

namespace korvanta::journal {

core::Status file_by_date(db::Executor& ex, Transaction& tx) {
  KORVANTA_TRY(filed, periods::storage::period_of_date(ex, tx.company_id, tx.date));
  tx.fiscal_year = filed.fiscal_year;
  tx.period_number = filed.period;
  return {};
}

core::Result<std::int64_t> create_filed_transaction(db::Executor& ex, Transaction& tx,
                                                    const InTransaction& before,
                                                    const InTransaction& after,
                                                    std::vector<storage::AccountName>* accounts,
                                                    BaseAmounts base) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  // Filing comes first because create_transaction takes the year and period from tx; both calls
  // run on the scope, not on ex, so one commit covers them.
  KORVANTA_CHECK(file_by_date(*scope, tx));
  KORVANTA_TRY(id, create_transaction(*scope, tx, before, after, accounts, base));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return id;
}

}  // namespace korvanta::journal
