#pragma once
// The chart of accounts of a company: one account, a filtered page, insert, update, delete
// with a use check, an existence test and the balance of one account over a fiscal year. Every
// operation runs on the executor it is given: the pool, or a caller's open transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/paging.h"
#include "ledger/ledger_account.h"

namespace korvanta::ledger {

// Filters of the account list; each applies only when given.
struct AccountFilter {
  std::optional<std::string> search =
      std::nullopt;  // id or description contains it (LIKE, ASCII case-blind)
  std::optional<AccountType> account_type = std::nullopt;
  std::optional<std::string> category = std::nullopt;  // compared exactly
};

struct AccountBalance {
  std::string account_id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal balance;  // debit - credit
};

struct AccountEntry;

}  // namespace korvanta::ledger

namespace korvanta::ledger::storage {

core::Result<std::optional<LedgerAccount>> get_account(db::Executor& ex,
                                                                    std::string_view company_id,
                                                                    std::string_view id);
// Sortable on "description" and "account_type" (else by id); "desc" sorts descending.
core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(
    db::Executor& ex, std::string_view company_id, const AccountFilter& filter,
    const db::ListParams& params);
core::Status insert_account(db::Executor& ex, const LedgerAccount& account);
core::Status update_account(db::Executor& ex, const LedgerAccount& account);
// Refused with a Validation error while any booking line of the company names the account.
core::Status delete_account(db::Executor& ex, std::string_view company_id, std::string_view id);
core::Result<bool> account_exists(db::Executor& ex, std::string_view company_id,
                                  std::string_view id);
// Debit and credit totals of the posted lines of a fiscal year, up to and including
// last_period when given. NotFound for an account that does not exist.
core::Result<AccountBalance> account_balance(db::Executor& ex, std::string_view company_id,
                                             std::string_view account_id, std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> last_period);
// The posted lines of the fiscal year, in booking date, booking number and line order.
core::Result<db::PaginatedResult<AccountEntry>> account_entries(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page);

// A held account change as approved: the type text as the change recorded it (the table's own
// check refuses an unknown one).
core::Status insert_account_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view account_type);
core::Status update_account_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view account_type);

}  // namespace korvanta::ledger::storage
