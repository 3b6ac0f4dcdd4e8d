#include <set>
#include <string>

#include "checks/booking_checks.h"
#include "checks/repository.h"

namespace korvanta::checks {

namespace {

// VAT ÷ revenue × 100 rounded in `mode`; nullopt when a step overflows.
std::optional<std::int64_t> whole_percent(const core::Decimal& vat, const core::Decimal& revenue,
                                          core::Rounding mode) {
  auto share = vat.checked_div(revenue);
  if (!share) return std::nullopt;
  auto pct = share->checked_mul(core::Decimal(100));
  if (!pct) return std::nullopt;
  return pct->round(0, mode).to_i64();
}

// The two sides of the comparison are one measure: a credit line counts as VAT when its account
// is one a VAT code pays to, else as revenue when it is a profit-and-loss account, whatever
// relation the line carries. False when a total leaves the decimal range.
struct CreditTotals {
  const std::set<std::string>& vat_accounts;
  const std::set<std::string>& pl_accounts;
  core::Decimal vat, revenue;

  bool add(const std::string& account, const core::Decimal& amount) {
    core::Decimal* total = vat_accounts.contains(account) ? &vat
                           : pl_accounts.contains(account) ? &revenue
                                                           : nullptr;
    if (!total) return true;
    auto sum = total->checked_add(amount);
    if (!sum) return false;
    *total = *sum;
    return true;
  }
};

}  // namespace

std::vector<Warning> VatRateConsistencyCheck::run(const CheckContext& ctx) const {
  const auto& lines = ctx.transaction.lines;
  // The relation of the first line that names one decides; later relations play no part.
  const std::string* relation = nullptr;
  for (const auto& line : lines) {
    if (line.relation_id) {
      relation = &*line.relation_id;
      break;
    }
  }
  if (!relation || relation->empty()) return {};

  // A failed read of either list counts as an empty list.
  const auto vat_accounts =
      detail::found(ctx, name(), storage::vat_payable_accounts(ctx.db, ctx.company_id))
          .value_or(std::set<std::string>{});
  const auto pl_accounts =
      detail::found(ctx, name(), storage::profit_loss_accounts(ctx.db, ctx.company_id))
          .value_or(std::set<std::string>{});

  // Only credit lines count, whatever relation they carry.
  CreditTotals current{vat_accounts, pl_accounts, {}, {}};
  for (const auto& line : lines) {
    if (line.debit_credit != Side::Credit) continue;
    if (!current.add(line.account_id, line.amount))
      return {};  // beyond any real booking; nothing sensible to compare
  }
  if (current.revenue.is_zero()) return {};
  const auto current_pct = whole_percent(current.vat, current.revenue, core::Rounding::HalfEven);
  if (!current_pct) return {};

  auto from = detail::day_text(ctx, -180);
  auto to = detail::day_text(ctx, -1);
  if (!from || !to) return {};
  const std::int64_t history_txs =
      detail::found(ctx, name(),
                    storage::relation_booking_count(ctx.db, ctx.company_id, *from, *to, *relation))
          .value_or(0);
  if (history_txs < 3) return {};

  // The history is summed as the current booking is: every credit line of the relation's
  // bookings, in exact decimals.
  CreditTotals history{vat_accounts, pl_accounts, {}, {}};
  bool in_range = true;
  auto read = storage::each_relation_credit_line(
      ctx.db, ctx.company_id, *from, *to, *relation, [&](const storage::CreditLine& line) {
        if (!line.account_id || !line.amount) return true;
        in_range = history.add(*line.account_id, *line.amount);
        return in_range;
      });
  if (!read) {
    detail::log_skipped(ctx, name(), read.error());
    return {};
  }
  if (!in_range) return {};
  if (!(history.revenue > core::Decimal(0))) return {};
  const auto history_pct =
      whole_percent(history.vat, history.revenue, core::Rounding::HalfAwayFromZero);
  if (!history_pct) return {};

  // In 128 bits: two shares at the ends of 64 bits cannot overflow the difference.
  const __int128 diff = static_cast<__int128>(*history_pct) - *current_pct;
  if ((diff < 0 ? -diff : diff) < 5) return {};

  WarningParams p;
  p.add("relation_id", *relation)
      .add("current_pct", *current_pct)
      .add("history_pct", *history_pct)
      .add("history_txs", history_txs);
  return {{std::string(name()), Severity::Warning, "check.vat_rate_consistency.diff",
           std::move(p)}};
}

}  // namespace korvanta::checks
