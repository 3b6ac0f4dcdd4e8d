/*
 * Builds a company's balance sheet for one fiscal year from its chart and the debit and credit
 * totals per account. balance_sheet does the reading, then hands everything to fold_balance_sheet,
 * which works on its arguments alone. The fold passes over the chart twice, because the result of
 * the profit and loss accounts must be complete before it can join a balance account. A sum that
 * fails ends the fold with that error.
 */
#include "perf/balance_sheet.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/settings_store.h"

namespace korvanta::perf {

namespace {

// An account of the chart as stored.
struct ChartRow {
  std::string id, description, account_type;
};

}  // namespace
}  // namespace korvanta::perf

namespace korvanta {
// The specialization has to stand in the enclosing namespace and before the fetch that uses it,
// hence the namespace closed and reopened around it.
template <>
inline constexpr auto db::row_schema<perf::ChartRow> =
    db::row(db::req(&perf::ChartRow::id, "id"), db::req(&perf::ChartRow::description, "description"),
            db::req(&perf::ChartRow::account_type, "account_type"));
}  // namespace korvanta

namespace korvanta::perf {

core::Result<Sheet> fold_balance_sheet(std::span<const SheetAccount> chart,
                                       const TotalsByAccount& totals,
                                       std::string_view result_account) {
  // Debit minus credit, so a debit balance is positive. An account without totals counts as zero,
  // and totals of an account that the chart lacks are not read.
  const auto balance_of = [&totals](std::string_view id) -> core::Result<core::Decimal> {
    auto it = totals.find(id);
    if (it == totals.end()) return core::Decimal();
    return difference(it->second.debit, it->second.credit);
  };
  // A profit comes out negative: revenue of 1000 in credit and costs of 600 in debit give -1000 +
  // 600 = -400, which lands among the liabilities.
  core::Decimal result;
  for (const SheetAccount& account : chart) {
    if (account.balance) continue;
    KORVANTA_TRY(balance, balance_of(account.id));
    KORVANTA_CHECK(add_to(result, balance));
  }
  Sheet sheet;
  const auto add = [&sheet](std::string_view id, std::string_view description,
                            const core::Decimal& balance) -> core::Status {
    if (balance.is_zero()) return {};
    // The sign picks the side, not the account: a bank account at -50 is listed as a liability of
    // 50. Zero balances have already been dropped.
    const bool asset = !balance.is_negative();
    const core::Decimal amount = balance.abs();
    KORVANTA_CHECK(add_to(asset ? sheet.total_assets : sheet.total_liabilities, amount));
    (asset ? sheet.assets : sheet.liabilities)
        .push_back({std::string(id), std::string(description), amount});
    return {};
  };
  bool result_listed = false;
  for (const SheetAccount& account : chart) {
    if (!account.balance) continue;
    KORVANTA_TRY(balance, balance_of(account.id));
    if (account.id == result_account) {
      // The result is added before the side is chosen: an account at -100 with a result of -400
      // becomes a single liability of 500.
      KORVANTA_CHECK(add_to(balance, result));
      result_listed = true;
    }
    KORVANTA_CHECK(add(account.id, account.description, balance));
  }
  // Reached with the flag unset when the result account is not in the chart or is not a balance
  // account. The result then gets a line of its own, unless it is zero, so it is counted once
  // either way.
  if (!result_listed) KORVANTA_CHECK(add(result_account, kResultLineDescription, result));
  return sheet;
}

core::Result<Sheet> balance_sheet(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year) {
  KORVANTA_TRY(rows, db::fetch_records<ChartRow>(
                         ex,
                         "SELECT id, description, account_type FROM ledger_accounts WHERE "
                         "company_id = ?1 ORDER BY id",
                         {company_id}));
  std::vector<SheetAccount> chart;
  chart.reserve(rows.size());
  for (const ChartRow& r : rows) {
    // The chart's own reader refuses any other kind alike.
    if (r.account_type != "Balance" && r.account_type != "ProfitLoss")
      return core::fail(core::DomainError::storage(
          fmt::format("Unknown account type in DB: {}", r.account_type)));
    chart.push_back({r.id, r.description, r.account_type == "Balance"});
  }
  KORVANTA_TRY(totals, account_totals(ex, company_id, fiscal_year));
  const std::string result_account = db::get_setting(ex, company_id, "result_account", "99998");
  return fold_balance_sheet(chart, totals, result_account);
}

}  // namespace korvanta::perf
