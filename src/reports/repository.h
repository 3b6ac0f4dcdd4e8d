#pragma once
// What the reports read besides the account totals: the chart of accounts, the lines that
// relations have on the receivable or payable accounts, and a company's name.

#include <cstdint>
#include <functional>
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

// A posted line that carries a relation: the relation's name is none without a relations row,
// date is the booking's date, amount the line's COALESCE(base_amount, amount).
struct RelationLine {
  std::string relation_id;
  std::optional<std::string> relation_name;
  std::string date, amount, debit_credit;
};

// The posted lines of the year that carry a relation, on accounts matching the LIKE pattern
// (always bound); `on_line` answers whether to go on.
core::Status each_relation_line(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, std::string_view account_pattern,
                                const std::function<bool(const RelationLine&)>& on_line);

// The company's name; none without a companies row.
core::Result<std::optional<std::string>> company_name(db::Executor& ex,
                                                      std::string_view company_id);

}  // namespace korvanta::reports::storage
