#pragma once
// The balance sheet of one company and fiscal year from its chart and the year's account
// totals: the one fold that the balance-sheet report and the scenario comparison share. Every
// balance account with a balance (debit minus credit) is a line, an asset when the balance is
// not negative and a liability (without its sign) when it is; the result account's line carries
// the profit-and-loss accounts' result besides its own balance, or the result gets a line of its
// own when the chart lacks that account. The profit-and-loss accounts keep the year's result
// until the next year opens, and the closing booking moves it to equity through the result
// account, so the sheet balances before and after the close.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "perf/perf.h"

namespace korvanta::perf {

// An account of the chart as the balance sheet reads it.
struct SheetAccount {
  std::string_view id;
  std::string_view description;
  bool balance = true;  // a balance account; else a profit-and-loss account
};

struct SheetLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // never negative
};

struct Sheet {
  std::vector<SheetLine> assets;
  std::vector<SheetLine> liabilities;
  core::Decimal total_assets;
  core::Decimal total_liabilities;
};

// The description of the result's own line.
inline constexpr std::string_view kResultLineDescription = "Resultaat lopend jaar";

// The sheet of `chart` (in the order of its lines) with the year's `totals`.
core::Result<Sheet> fold_balance_sheet(std::span<const SheetAccount> chart,
                                       const TotalsByAccount& totals,
                                       std::string_view result_account);

// The sheet of the company at the end of `fiscal_year`: its chart in id order, the totals of the
// year (account_totals) and the result account of its settings (result_account, "99998").
core::Result<Sheet> balance_sheet(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year);

}  // namespace korvanta::perf
