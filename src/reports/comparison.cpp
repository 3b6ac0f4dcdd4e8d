// The two-year comparison: every account of the chart beside the totals of both years, read in
// one statement.
#include <array>

#include "perf/perf.h"
#include "reports/defaults.h"
#include "reports/reports.h"
#include "reports/repository.h"

namespace korvanta::reports {

namespace {

// (b2 - b1) x 100 / b1 with one decimal cut off toward zero; a negative change keeps its sign
// when the decimal shown is zero (-0.04 is "-0.0"). A figure outside the decimal range is the
// overflow error.
core::Result<std::string> percentage_change(const core::Decimal& difference,
                                            const core::Decimal& base) {
  if (base.is_zero()) return std::string("0.0");
  auto scaled = difference.checked_mul(core::Decimal(100));
  if (!scaled) return core::fail(perf::amount_overflow());
  auto quotient = scaled->checked_div(base);
  if (!quotient) return core::fail(perf::amount_overflow());
  auto cut = quotient->abs().round(1, core::Rounding::TowardZero).rescale(1);
  if (!cut) return core::fail(perf::amount_overflow());
  std::string text = quotient->is_negative() ? "-" : "";
  text += cut->to_string();
  return text;
}

}  // namespace

core::Result<YearComparison> comparison(db::Executor& ex, const ComparisonQuery& q) {
  const std::string company = report_company(q.company_id);
  // Both defaults count from the fiscal year that holds today.
  KORVANTA_TRY(current, report_year(ex, company, std::nullopt));
  YearComparison answer{"comparison", q.year1.value_or(current - 1), q.year2.value_or(current),
                        {}, {}};
  // Every account counts, however large the chart.
  KORVANTA_TRY(accounts, storage::all_accounts(ex, company));
  const std::array<std::int32_t, 2> years{answer.year1, answer.year2};
  KORVANTA_TRY(totals, perf::account_totals_by_year(ex, company, years));

  auto totals_of = [](const perf::ByYear<perf::AccountTotals>* by_year, std::int32_t year) {
    if (!by_year) return perf::AccountTotals{};
    auto it = by_year->find(year);
    return it == by_year->end() ? perf::AccountTotals{} : it->second;
  };
  auto& sums = answer.totals;
  for (const auto& account : accounts) {
    auto it = totals.find(account.id);
    const auto* by_year = it == totals.end() ? nullptr : &it->second;
    const perf::AccountTotals t1 = totals_of(by_year, answer.year1);
    const perf::AccountTotals t2 = totals_of(by_year, answer.year2);
    if (t1.debit.is_zero() && t1.credit.is_zero() && t2.debit.is_zero() && t2.credit.is_zero())
      continue;
    KORVANTA_TRY(b1, perf::difference(t1.debit, t1.credit));
    KORVANTA_TRY(b2, perf::difference(t2.debit, t2.credit));
    KORVANTA_TRY(change, perf::difference(b2, b1));
    KORVANTA_TRY(percentage, percentage_change(change, b1));
    KORVANTA_CHECK(perf::add_to(sums.year1_debit, t1.debit));
    KORVANTA_CHECK(perf::add_to(sums.year1_credit, t1.credit));
    KORVANTA_CHECK(perf::add_to(sums.year2_debit, t2.debit));
    KORVANTA_CHECK(perf::add_to(sums.year2_credit, t2.credit));
    answer.lines.push_back({account.id, account.description, account.account_type, t1.debit,
                            t1.credit, b1, t2.debit, t2.credit, b2, change,
                            std::move(percentage)});
  }
  return answer;
}

}  // namespace korvanta::reports
