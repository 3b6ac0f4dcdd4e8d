#pragma once
// The chart of accounts of a company: one account, a filtered page, insert, update, delete
// with a use check, an existence test and the balance of one account over a fiscal year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "db/records.h"

namespace korvanta::ledger {

// Filters of the account list; each applies only when given.
struct AccountFilter {
  std::optional<std::string> search =
      std::nullopt;  // id or description contains it (LIKE, ASCII case-blind)
  std::optional<db::records::AccountType> account_type = std::nullopt;
  std::optional<std::string> category = std::nullopt;  // compared exactly
};

struct AccountBalance {
  std::string account_id;
  std::string description;
  db::records::AccountType account_type = db::records::AccountType::Balance;
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal balance;  // debit - credit
};

}  // namespace korvanta::ledger

namespace korvanta::ledger::storage {

core::Result<std::optional<db::records::LedgerAccount>> get_account(const db::Pool& pool,
                                                                    std::string_view company_id,
                                                                    std::string_view id);
// Sortable on "description" and "account_type" (else by id); "desc" sorts descending.
core::Result<db::records::PaginatedResult<db::records::LedgerAccount>> list_accounts(
    const db::Pool& pool, std::string_view company_id, const AccountFilter& filter,
    const db::records::ListParams& params);
core::Status insert_account(const db::Pool& pool, const db::records::LedgerAccount& account);
core::Status update_account(const db::Pool& pool, const db::records::LedgerAccount& account);
// Refused with a Validation error while any booking line of the company names the account.
core::Status delete_account(const db::Pool& pool, std::string_view company_id, std::string_view id);
core::Result<bool> account_exists(const db::Pool& pool, std::string_view company_id,
                                  std::string_view id);
// Debit and credit totals of the posted lines of a fiscal year, up to and including
// last_period when given. NotFound for an account that does not exist.
core::Result<AccountBalance> account_balance(const db::Pool& pool, std::string_view company_id,
                                             std::string_view account_id, std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> last_period);

}  // namespace korvanta::ledger::storage
