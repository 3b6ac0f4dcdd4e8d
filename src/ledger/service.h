#pragma once
// The ledger service between the routes and the repository: the chart of accounts of a
// company and the figures of one account. Changes pass the approval gate inside the same write
// transaction as the change itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "ledger/entity_gate.h"
#include "ledger/ledger_records.h"

namespace korvanta::ledger {

core::Result<std::optional<LedgerAccount>> get_account(const db::Pool& pool,
                                                       std::string_view company_id,
                                                       std::string_view id);
core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(const db::Pool& pool,
                                                               std::string_view company_id,
                                                               const AccountFilter& filter,
                                                               const db::ListParams& params);
// Gate first (a held create checks nothing), then a non-blank id and description.
core::Result<ChangeAnswer> create_account(const db::Pool& pool, const LedgerAccount& account);
core::Result<ChangeAnswer> update_account(const db::Pool& pool, const LedgerAccount& account);
// NotFound for an account that does not exist; the gate gets the stored account.
core::Result<ChangeAnswer> delete_account(const db::Pool& pool, std::string_view company_id,
                                          std::string_view id);

core::Result<AccountBalance> account_balance(const db::Pool& pool, std::string_view company_id,
                                             std::string_view account_id,
                                             std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> up_to_period);
// The posted lines of the fiscal year, in booking date, booking number and line order.
core::Result<db::PaginatedResult<AccountEntry>> account_entries(const db::Pool& pool,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page);

}  // namespace korvanta::ledger
