/*
 * Passes each ledger read on to the storage function of the same name, with its arguments and
 * result unchanged, so that the routes need not call the repository themselves. The caller's
 * executor is used as given, and no transaction is opened here.
 */
#include "ledger/service.h"

namespace korvanta::ledger {

core::Result<std::optional<LedgerAccount>> get_account(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view id) {
  // The storage:: qualifier is essential: both layers use the same names and parameters, so
  // without it the function would call itself.
  return storage::get_account(ex, company_id, id);
}

core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(db::Executor& ex,
                                                               std::string_view company_id,
                                                               const AccountFilter& filter,
                                                               const db::ListParams& params) {
  return storage::list_accounts(ex, company_id, filter, params);
}

// fiscal_year must already be resolved, as year_of does in routes.cpp; only up_to_period may still
// be absent, and it goes to storage in that state.
core::Result<AccountBalance> account_balance(db::Executor& ex, std::string_view company_id,
                                             std::string_view account_id,
                                             std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> up_to_period) {
  return storage::account_balance(ex, company_id, account_id, fiscal_year, up_to_period);
}

core::Result<db::PaginatedResult<AccountEntry>> account_entries(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page) {
  return storage::account_entries(ex, company_id, account_id, fiscal_year, page);
}

}  // namespace korvanta::ledger
