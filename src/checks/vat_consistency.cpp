#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "checks/booking_checks.h"
#include "checks/repository.h"

namespace korvanta::checks {

namespace {

// VAT ÷ revenue × 100, rounded half to even; nullopt when a step overflows.
std::optional<std::int64_t> whole_percent(const core::Decimal& vat, const core::Decimal& revenue) {
  auto share = vat.checked_div(revenue);
  if (!share) return std::nullopt;
  auto pct = share->checked_mul(core::Decimal(100));
  if (!pct) return std::nullopt;
  return pct->round(0, core::Rounding::HalfEven).to_i64().value_or(0);
}

// The historical share, rounded half away from zero and held inside 64 bits.
std::int64_t history_percent(double vat, double revenue) {
  double pct = std::round(vat / revenue * 100.0);
  if (std::isnan(pct)) return 0;
  if (pct >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (pct <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(pct);
}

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
  core::Decimal vat_total, revenue_total;
  for (const auto& line : lines) {
    if (line.debit_credit != Side::Credit) continue;
    core::Decimal* total = vat_accounts.contains(line.account_id)  ? &vat_total
                           : pl_accounts.contains(line.account_id) ? &revenue_total
                                                                   : nullptr;
    if (!total) continue;
    auto sum = total->checked_add(line.amount);
    if (!sum) return {};  // beyond any real booking; nothing sensible to compare
    *total = *sum;
  }
  if (revenue_total.is_zero()) return {};
  const auto current_pct = whole_percent(vat_total, revenue_total);
  if (!current_pct) return {};

  auto from = detail::day_text(ctx, -180);
  auto to = detail::day_text(ctx, -1);
  if (!from || !to) return {};
  const std::int64_t history_txs =
      detail::found(ctx, name(),
                    storage::relation_booking_count(ctx.db, ctx.company_id, *from, *to, *relation))
          .value_or(0);
  if (history_txs < 3) return {};

  auto history = detail::found(
      ctx, name(), storage::relation_vat_history(ctx.db, ctx.company_id, *from, *to, *relation));
  if (!history) return {};
  const double hist_vat = history->vat;
  const double hist_revenue = history->revenue;
  if (!(hist_revenue > 0.0)) return {};
  const std::int64_t history_pct = history_percent(hist_vat, hist_revenue);

  // In 128 bits: a clamped history share minus a share of zero cannot overflow here.
  const __int128 diff = static_cast<__int128>(history_pct) - *current_pct;
  if ((diff < 0 ? -diff : diff) < 5) return {};

  WarningParams p;
  p.add("relation_id", *relation)
      .add("current_pct", *current_pct)
      .add("history_pct", history_pct)
      .add("history_txs", history_txs);
  return {{std::string(name()), Severity::Warning, "check.vat_rate_consistency.diff",
           std::move(p)}};
}

}  // namespace korvanta::checks
