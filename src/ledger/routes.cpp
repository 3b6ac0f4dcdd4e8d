/*
 * Turns the ledger's read requests into service calls and binds the route table. A read handler
 * gets its query record already filled, supplies the defaults, resolves the fiscal year where the
 * figures depend on one, and passes on the pool and company of the call. The writes have no
 * handler here: the approvals builders make them from kAccounts under the ledger.manage key, while
 * the reads ask for no key.
 */
#include "ledger/routes.h"

#include "ledger/changes.h"
#include "ledger/query_records.h"
#include "ledger/service.h"
#include "periods/period_of_date.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::ledger {

namespace {

using queries::IdCompanyQuery;

// The year asked for, else the company's fiscal year that holds today, as every reader takes it.
core::Result<std::int32_t> year_of(const routes::Call& call, std::optional<std::int32_t> asked) {
  return periods::storage::year_or_current(call.state.pool, call.company, asked,
                                           core::today_local());
}

core::Result<db::PaginatedResult<LedgerAccount>> list(const routes::Call& call,
                                                      const AccountListQuery& q) {
  AccountFilter filter{.search = q.search, .account_type = std::nullopt, .category = q.category};
  // Both spellings end in one value: "P" and "ProfitLoss" each give AccountType::ProfitLoss.
  // Without an account_type the filter member stays nullopt.
  if (q.account_type == "B" || q.account_type == "Balance")
    filter.account_type = AccountType::Balance;
  else if (q.account_type == "P" || q.account_type == "ProfitLoss")
    filter.account_type = AccountType::ProfitLoss;
  db::ListParams params{.sort_by = q.sort_by,
                        .sort_dir = q.sort_dir,
                        .page = q.page.value_or(1),
                        .per_page = q.per_page.value_or(100)};
  return list_accounts(call.state.pool, call.company, filter, params);
}

core::Result<LedgerAccount> get(const routes::Call& call, const IdCompanyQuery& q) {
  const std::string id = q.id.value_or("");
  // A storage error leaves through KORVANTA_TRY, while an account that is not there comes back as
  // an empty optional and becomes NotFound below. The id is kept in a local because both the
  // lookup and that error use it.
  KORVANTA_TRY(account, get_account(call.state.pool, call.company, id));
  if (!account) return core::fail(core::DomainError::not_found("LedgerAccount", id));
  return std::move(*account);
}

core::Result<AccountBalance> balance(const routes::Call& call, const AccountUpToPeriodQuery& q) {
  // The year comes first because the service has no default for it; if it cannot be resolved, the
  // request ends before the balance is read.
  KORVANTA_TRY(year, year_of(call, q.fiscal_year));
  return account_balance(call.state.pool, call.company, q.id.value_or(""), year, q.up_to_period);
}

core::Result<db::PaginatedResult<AccountEntry>> entries(const routes::Call& call,
                                                        const AccountMutationsQuery& q) {
  // Only the paging is set: the lines have a fixed order by booking, so this route offers no sort
  // parameters.
  db::ListParams page{.page = q.page.value_or(1), .per_page = q.per_page.value_or(100)};
  KORVANTA_TRY(year, year_of(call, q.fiscal_year));
  return account_entries(call.state.pool, call.company, q.id.value_or(""), year, page);
}

constexpr auto kReads = routes::no_key("every member of the company reads its chart of accounts");

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::get<AccountListQuery>("/", kReads, list),
      approvals::create_row("/", routes::key("ledger.manage"), kAccounts),
      routes::get<IdCompanyQuery>("/get", kReads, get),
      approvals::update_row("/update", routes::key("ledger.manage"), kAccounts),
      approvals::delete_row("/delete", routes::key("ledger.manage"), kAccounts),
      routes::get<AccountUpToPeriodQuery>("/balance", kReads, balance),
      routes::get<AccountMutationsQuery>("/entries", kReads, entries),
  });
}

}  // namespace korvanta::ledger
