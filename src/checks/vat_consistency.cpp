#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "checks/booking_checks.h"

namespace korvanta::checks {

namespace {

std::set<std::string> text_column(const CheckContext& ctx, std::string_view check,
                                  std::string_view sql) {
  std::set<std::string> out;
  const db::Param params[] = {ctx.company_id};
  if (auto rows = detail::query(ctx, check, sql, params))
    for (const auto& row : *rows)
      if (auto t = row.text(0)) out.insert(std::move(*t));
  return out;
}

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

  const auto vat_accounts = text_column(
      ctx, name(),
      "SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS "
      "NOT NULL");
  const auto pl_accounts = text_column(
      ctx, name(),
      "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'");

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
  const db::Param params[] = {ctx.company_id, *from, *to, *relation};

  std::int64_t history_txs = 0;
  if (auto rows = detail::query(
          ctx, name(),
          "SELECT COUNT(DISTINCT t.id) FROM transactions t INNER JOIN transaction_lines l ON "
          "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
          "t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4",
          params);
      rows && !rows->empty())
    history_txs = rows->rows.front().i64(0).value_or(0);
  if (history_txs < 3) return {};

  auto sums = detail::query(
      ctx, name(),
      "SELECT COALESCE(SUM(CASE WHEN l.account_id IN (SELECT id FROM ledger_accounts WHERE "
      "company_id = ?1 AND id IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 "
      "AND to_pay_account_id IS NOT NULL)) AND l.debit_credit = 'Credit' THEN CAST(l.amount AS "
      "REAL) ELSE 0 END), 0) AS hist_vat, COALESCE(SUM(CASE WHEN l.account_id IN (SELECT id "
      "FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss') AND "
      "l.account_id NOT IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND "
      "to_pay_account_id IS NOT NULL) AND l.debit_credit = 'Credit' THEN CAST(l.amount AS REAL) "
      "ELSE 0 END), 0) AS hist_revenue FROM transactions t INNER JOIN transaction_lines l ON "
      "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
      "t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4",
      params);
  if (!sums || sums->empty()) return {};
  const auto& row = sums->rows.front();
  const double hist_vat = row.f64(0).value_or(0.0);
  const double hist_revenue = row.f64(1).value_or(0.0);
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
