#pragma once
// The ledger service between the routes and the repository: the chart of accounts of a
// company and the figures of one account. The changes, which pass the approval gate, are in
// changes.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/paging.h"
#include "db/pool.h"
#include "ledger/ledger_records.h"

namespace korvanta::ledger {

core::Result<std::optional<LedgerAccount>> get_account(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view id);
core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(db::Executor& ex,
                                                               std::string_view company_id,
                                                               const AccountFilter& filter,
                                                               const db::ListParams& params);
core::Result<AccountBalance> account_balance(db::Executor& ex, std::string_view company_id,
                                             std::string_view account_id,
                                             std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> up_to_period);
// The posted lines of the fiscal year, in booking date, booking number and line order.
core::Result<db::PaginatedResult<AccountEntry>> account_entries(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page);

}  // namespace korvanta::ledger
