/*
 * Sets each account's budget beside its posted actuals for one fiscal year, and picks the accounts
 * that have used up a given share of their budget. variance() fills one map from two streamed
 * reads, budgets first and posted lines second, then turns it into twelve months and totals per
 * account. variance_rows() builds on that document and sums only the months up to a limit. An
 * overflowing sum fails the whole call instead of giving a partial report.
 */
#include "budgets/variance.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "budgets/repository.h"
#include "perf/perf.h"

namespace korvanta::budgets {

namespace {

// Month m sits at index m - 1 in both arrays.
struct Figures {
  std::array<core::Decimal, 12> budget{};
  std::array<core::Decimal, 12> actual{};
};

std::optional<core::Decimal> parse_as_stored(std::string_view text) {
  auto d = core::Decimal::parse(text);
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

core::Result<VarianceDocument> variance(db::Executor& ex, const BudgetAccountQuery& q) {
  const std::string company = q.company_id.value_or("default");
  // Ordered by the ids' bytes: the order of the answer.
  std::map<std::string, Figures, std::less<>> accounts;
  KORVANTA_CHECK(storage::each_budget(
      ex, company, q.year, q.account_id,
      [&](std::string_view account, std::int64_t month, std::string_view amount) {
        // The range check comes before the map access, so a row with a month outside 1 to 12
        // neither indexes past the array nor creates an account. An amount that does not parse
        // counts as zero.
        if (month < 1 || month > 12) return;
        auto& f = accounts[std::string(account)];
        f.budget[static_cast<std::size_t>(month - 1)] =
            parse_as_stored(amount).value_or(core::Decimal());
      }));
  // The callback can only answer a bool, so an overflow is parked here, the reading stopped, and
  // the error returned after it.
  std::optional<core::DomainError> overflow;
  KORVANTA_CHECK(storage::each_posted_line(
      ex, company, q.year, q.account_id,
      [&](std::string_view account, std::int64_t period, std::string_view side,
          std::string_view amount_text) {
        // This also creates accounts that have postings but no budget; they appear with a zero
        // budget.
        auto& f = accounts[std::string(account)];
        core::Decimal amount = perf::parse_decimal_or_zero(amount_text);
        const bool revenue = account.starts_with('8');
        core::Decimal value;
        // A credit of 100 counts as +100 on an account starting with 8 and as -100 on 4300; a
        // debit does the opposite.
        if (side == "Debit") value = revenue ? -amount : amount;
        else if (side == "Credit") value = revenue ? amount : -amount;
        if (period < 1 || period > 12) return true;
        if (auto added = perf::add_to(f.actual[static_cast<std::size_t>(period - 1)], value);
            !added) {
          overflow = std::move(added.error());
          return false;
        }
        return true;
      }));
  if (overflow) return core::fail(std::move(*overflow));
  KORVANTA_TRY(descriptions, storage::account_descriptions(ex, company));
  VarianceDocument doc;
  doc.year = q.year;
  for (const auto& [id, f] : accounts) {
    VarianceItem item;
    item.account_id = id;
    if (auto d = descriptions.find(id); d != descriptions.end()) item.description = d->second;
    for (std::size_t m = 0; m < 12; ++m) {
      KORVANTA_TRY(diff, perf::difference(f.budget[m], f.actual[m]));
      item.months.push_back({static_cast<std::int64_t>(m + 1), f.budget[m], f.actual[m], diff});
      KORVANTA_CHECK(perf::add_to(item.budget_total, f.budget[m]));
      KORVANTA_CHECK(perf::add_to(item.actual_total, f.actual[m]));
    }
    KORVANTA_TRY(total, perf::difference(item.budget_total, item.actual_total));
    item.variance_total = total;
    doc.items.push_back(std::move(item));
  }
  return doc;
}

core::Result<std::vector<BudgetAlertRow>> variance_rows(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::int32_t year, unsigned through_month,
                                                        const core::Decimal& threshold) {
  const unsigned through = std::clamp(through_month, 1u, 12u);
  KORVANTA_TRY(doc, variance(ex, BudgetAccountQuery{std::string(company_id), year, std::nullopt}));
  std::vector<BudgetAlertRow> rows;
  for (auto& item : doc.items) {
    core::Decimal budget, actual;
    for (const auto& m : item.months) {
      if (m.month < 1 || m.month > static_cast<std::int64_t>(through)) continue;
      KORVANTA_CHECK(perf::add_to(budget, m.budget));
      KORVANTA_CHECK(perf::add_to(actual, m.actual));
    }
    // A percentage needs a positive budget; skipping here also keeps zero out of the division
    // below.
    if (budget.is_zero() || budget.is_negative()) continue;
    auto scaled = actual.checked_mul(core::Decimal(100));
    auto pct = scaled ? scaled->checked_div(budget) : std::nullopt;
    if (!pct) return core::fail(perf::amount_overflow());
    // The unrounded percentage is compared: 899.60 of 1000 is 89.96, which misses a threshold of
    // 90 although it would round to 90.0.
    if (*pct < threshold) continue;
    rows.push_back({std::move(item.account_id), std::move(item.description), budget.round(2),
                    actual.round(2), pct->normalized().round(1)});
  }
  // Rows compare by the rounded percentage; equal ones stay in account id order because the sort
  // is stable.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const BudgetAlertRow& a, const BudgetAlertRow& b) {
                     return a.pct_used > b.pct_used;
                   });
  return rows;
}

}  // namespace korvanta::budgets
