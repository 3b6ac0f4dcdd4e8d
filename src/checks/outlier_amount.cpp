/*
 * Compares each line that names a relation and has a non-zero amount with the past year's amounts
 * for the same account, relation and side. The median of those amounts is the yardstick: ten times
 * it or more, or a tenth of it or less, gives a warning with an amount moved by one decimal place.
 * Lines are judged one by one, each with its own history read.
 */
#include <algorithm>
#include <string>

#include "checks/booking_checks.h"
#include "checks/repository.h"

namespace korvanta::checks {

std::vector<Warning> OutlierAmountCheck::run(const CheckContext& ctx) const {
  auto from = detail::day_text(ctx, -365);
  auto to = detail::day_text(ctx, -1);  // the booking itself lies outside its history
  if (!from || !to) return {};

  std::vector<Warning> found;
  const core::Decimal ten(10);
  for (const auto& line : ctx.transaction.lines) {
    if (!line.relation_id || line.relation_id->empty() || line.amount.is_zero()) continue;

    auto amounts = detail::found(
        ctx, name(),
        storage::line_amounts(ctx.db, ctx.company_id, *from, *to, line.account_id,
                              *line.relation_id, side_text(line.debit_credit)));
    // Spares the work on a short history; the count is tested again below because unusable rows
    // drop out first.
    if (!amounts || amounts->size() < 5) continue;

    // Texts that are not decimals and zero amounts are no samples.
    std::vector<core::Decimal> samples;
    samples.reserve(amounts->size());
    for (const auto& value : *amounts)
      if (value && !value->is_zero()) samples.push_back(*value);
    if (samples.size() < 5) continue;
    std::sort(samples.begin(), samples.end());
    // For an even count the upper of the two middle samples, not their mean.
    const core::Decimal& median = samples[samples.size() / 2];

    const core::Decimal& amount = line.amount;
    // A product that leaves the decimal range only rules out its own branch.
    auto ten_median = median.checked_mul(ten);
    auto ten_amount = amount.checked_mul(ten);
    std::optional<core::Decimal> proposal;
    std::string_view key;
    // The bound itself counts: with median 120, an amount of 1200 meets 1200 and 120 is suggested.
    if (ten_median && amount >= *ten_median) {
      proposal = amount.checked_div(ten);
      key = "check.outlier_amount.too_high";
    } else if (ten_amount && *ten_amount <= median) {
      // With median 120, an amount of 12 gives 120, which is both the test value and the
      // suggestion.
      proposal = ten_amount;
      key = "check.outlier_amount.too_low";
    } else {
      continue;
    }
    if (!proposal) continue;

    WarningParams p;
    p.add("account_id", line.account_id)
        .add("relation_id", *line.relation_id)
        .add("amount", amount.to_string())
        .add("median", median.to_string())
        .add("samples", static_cast<std::int64_t>(samples.size()))
        .add("suggested_amount", proposal->round(2, core::Rounding::HalfEven).to_string());
    found.push_back({std::string(name()), Severity::Warning, std::string(key), std::move(p)});
  }
  return found;
}

}  // namespace korvanta::checks
