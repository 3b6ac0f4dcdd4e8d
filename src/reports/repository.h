#pragma once
// What the reports read besides the account totals: the chart of accounts, the lines that
// relations have on the receivable or payable accounts, and a company's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "ledger/ledger_account.h"

namespace korvanta::reports::storage {

// Every account of the company in ascending id order.
core::Result<std::vector<ledger::LedgerAccount>> all_accounts(db::Executor& ex,
                                                              std::string_view company_id);

// The posted lines of the year that carry a relation, on accounts matching the LIKE pattern
// (always bound), with columns (relation_id, relation_name, date, amt, debit_credit): the
// relation's name is NULL without a relations row, date is the booking's date, amt the line's
// COALESCE(base_amount, amount).
core::Status each_relation_line(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, std::string_view account_pattern,
                                const db::RowHandler& on_row);

// The company's name; none without a companies row.
core::Result<std::optional<std::string>> company_name(db::Executor& ex,
                                                      std::string_view company_id);

}  // namespace korvanta::reports::storage
