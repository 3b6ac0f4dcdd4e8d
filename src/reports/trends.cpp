// The monthly trend, the liquidity trend, the missing bookings and the dashboard figures, all by
// today's local date: "this year" is the company's fiscal year that holds it.
#include <algorithm>
#include <array>
#include <map>

#include "perf/perf.h"
#include "periods/period_span.h"
#include "reports/defaults.h"
#include "reports/reports.h"
#include "reports/repository.h"
#include "reports/trend_repository.h"

namespace korvanta::reports {

namespace {

// January sits at index 0, so a calendar month has to be lowered by one before it indexes this
// list.
const std::vector<std::string>& month_labels() {
  static const std::vector<std::string> labels = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                                  "jul", "aug", "sep", "okt", "nov", "dec"};
  return labels;
}

// Each period is labelled by the month it begins in (its stored dates, else the start month's):
// "jul" to "jun" for a year that starts in July. A year that no company's periods can hold keeps
// the calendar's labels.
core::Result<std::vector<std::string>> period_labels(db::Executor& ex, std::string_view company,
                                                     std::int32_t fiscal_year) {
  if (fiscal_year < 1 || fiscal_year > 9998) return month_labels();
  std::vector<std::string> labels;
  for (std::uint8_t period = 1; period <= 12; ++period) {
    KORVANTA_TRY(span, periods::storage::period_span(ex, company, fiscal_year, period));
    // The month comes from the period's first day: when period 1 starts in July, month 7 reads
    // index 6, "jul", and period 7 starts in January and reads index 0, "jan".
    labels.push_back(month_labels()[span.first.month() - 1]);
  }
  return labels;
}

// Runs a line reader whose callback folds amounts; a sum that does not fit stops the statement
// and ends the report with the overflow error.
template <class Line, class Read, class Fold>
core::Status fold_rows(Read read, Fold fold) {
  // The callback can only answer whether to go on, so the reason for stopping is kept here,
  // outside the reader's own status.
  bool overflow = false;
  KORVANTA_CHECK(read([&](const Line& line) {
    if (fold(line)) return true;
    overflow = true;
    return false;
  }));
  // Tested after the reader's status, so a failed read is reported as itself and the overflow
  // error is left for a read that was stopped on purpose.
  if (overflow) return core::fail(perf::amount_overflow());
  return {};
}

using Periods = std::array<core::Decimal, 12>;

std::vector<core::Decimal> values_of(const Periods& p) { return {p.begin(), p.end()}; }

}  // namespace

// Nets the lines of each period into twelve sums, the chosen side counting up and the other down.
// With credit_positive, a credit of 100.00 and a debit of 30.00 in period 3 leave 70.00 in
// sums[2]. A period without lines stays zero.
core::Result<std::vector<core::Decimal>> monthly_trend(db::Executor& ex, std::string_view company,
                                                       std::string_view prefix,
                                                       std::int32_t fiscal_year,
                                                       bool credit_positive) {
  Periods sums{};
  const std::string_view positive = credit_positive ? "Credit" : "Debit";
  KORVANTA_CHECK(fold_rows<storage::PeriodLine>(
      [&](const storage::LineHandler<storage::PeriodLine>& h) {
        return storage::each_trend_line(ex, company, fiscal_year, prefix, h);
      },
      [&](const storage::PeriodLine& line) {
        const std::int64_t period = line.period_number;
        // Keeps the array index within 0 to 11; a line outside the twelve periods is passed over
        // and the reading goes on.
        if (period < 1 || period > 12) return true;
        core::Decimal amount = perf::parse_stored_or_zero(line.amount);
        if (line.debit_credit != positive) amount = -amount;
        return perf::accumulate(sums[static_cast<std::size_t>(period - 1)], amount);
      }));
  return values_of(sums);
}

core::Result<MonthlyTrend> monthly_trend_report(db::Executor& ex, const FiscalYearKindQuery& q) {
  const std::string company = report_company(q.company_id);
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year));
  KORVANTA_TRY(labels, period_labels(ex, company, year));
  MonthlyTrend answer{year, std::move(labels), {}};
  // No kind means both series. A kind other than "both", "revenue" or "expense" is no error: the
  // answer then has its year and labels but no series.
  const std::string kind = q.kind.value_or("both");
  if (kind == "both" || kind == "revenue") {
    KORVANTA_TRY(revenue, monthly_trend(ex, company, "8", answer.fiscal_year, true));
    answer.series.push_back({"Omzet", std::move(revenue)});
  }
  if (kind == "both" || kind == "expense") {
    // Costs count debits up, the reverse of revenue, so both series normally come out positive and
    // can share one chart.
    KORVANTA_TRY(costs, monthly_trend(ex, company, "4", answer.fiscal_year, false));
    answer.series.push_back({"Kosten", std::move(costs)});
  }
  return answer;
}

// Turns cash lines into twelve closing balances: everything before period 1 becomes the opening
// balance, and each period's net movement is then added in order.
core::Result<LiquidityTrend> liquidity_trend(db::Executor& ex, const ReportYearQuery& q) {
  const std::string company = report_company(q.company_id);
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year));
  KORVANTA_TRY(labels, period_labels(ex, company, year));

  // Each side is summed on its own and subtracted once at the end, so either total can overflow
  // even where the difference would fit.
  core::Decimal debit, credit;
  KORVANTA_CHECK(fold_rows<storage::SideLine>(
      [&](const storage::LineHandler<storage::SideLine>& h) {
        return storage::each_cash_opening_line(ex, company, year, h);
      },
      [&](const storage::SideLine& line) {
        const std::string_view side = line.debit_credit;
        const core::Decimal amount = perf::parse_decimal_or_zero(line.amount);
        if (side == "Debit") return perf::accumulate(debit, amount);
        if (side == "Credit") return perf::accumulate(credit, amount);
        // A line on neither side is skipped without ending the read; the movements below do the
        // same, whereas monthly_trend subtracts whatever is not its positive side.
        return true;
      }));
  KORVANTA_TRY(opening, perf::difference(debit, credit));

  Periods movements{};
  KORVANTA_CHECK(fold_rows<storage::PeriodLine>(
      [&](const storage::LineHandler<storage::PeriodLine>& h) {
        return storage::each_cash_movement(ex, company, year, h);
      },
      [&](const storage::PeriodLine& line) {
        const std::int64_t period = line.period_number;
        if (period < 1 || period > 12) return true;
        core::Decimal amount = perf::parse_decimal_or_zero(line.amount);
        const std::string_view side = line.debit_credit;
        if (side == "Credit") amount = -amount;
        else if (side != "Debit") return true;
        return perf::accumulate(movements[static_cast<std::size_t>(period - 1)], amount);
      }));

  Periods balances{};
  core::Decimal running = opening;
  // Each balance carries the earlier ones: an opening of 1000 with movements of 200, -50 and 0
  // gives 1200, 1150 and 1150. The order of the periods therefore matters.
  for (std::size_t p = 0; p < 12; ++p) {
    KORVANTA_CHECK(perf::add_to(running, movements[p]));
    balances[p] = running;
  }
  return LiquidityTrend{year, opening, std::move(labels), {{"Liquiditeit", values_of(balances)}}};
}

core::Result<MissingBookingsReport> missing_bookings(db::Executor& ex, const ReportYearQuery& q) {
  const std::string company = report_company(q.company_id);
  const core::Date today = core::today_local();
  // The last period of the year that has ended: all twelve of an earlier fiscal year, those
  // before the one holding today in the current one, none of a later one.
  KORVANTA_TRY(now, periods::storage::period_of_date_as_stored(ex, company, today));
  const std::int32_t year = q.fiscal_year.value_or(now.fiscal_year);
  // With today in period 5 of the current year the cut-off is 4; in period 1 it is 0.
  const std::int32_t cut_off = year < now.fiscal_year    ? 12
                               : year == now.fiscal_year ? static_cast<std::int32_t>(now.period) - 1
                                                         : 0;
  MissingBookingsReport report{year, 0, {}};
  // While no period has ended, nothing is reported, not even a journal without bookings.
  if (cut_off == 0) return report;

  struct JournalTally {
    std::string journal_type, description;
    // Thirteen slots let the period number be the index; slot 0 stays unused.
    std::array<std::int64_t, 13> counts{};
  };
  // Ordered by journal id, which the stable sort below relies on to settle ties.
  std::map<std::string, JournalTally, std::less<>> tallies;
  KORVANTA_CHECK(storage::each_journal_period_count(
      ex, company, year, [&](const storage::JournalPeriodCount& row) {
        auto it = tallies.find(row.journal_id);
        // The entry is made before the period is looked at, so a journal whose only row has no
        // period is still tallied, with twelve zero counts.
        if (it == tallies.end()) it = tallies.emplace(row.journal_id, JournalTally{}).first;
        it->second.description = row.description.value_or("");
        it->second.journal_type = row.journal_type;
        if (row.period_number) {
          const std::int64_t period = *row.period_number;
          // The count is assigned, not added: this relies on one row per journal and period, as a
          // second would replace the first.
          if (period >= 1 && period <= 12) it->second.counts[period] = row.tx_count;
        }
        return true;
      }));

  for (const auto& [id, tally] : tallies) {
    std::int64_t sum = 0;
    // Adds up all twelve periods, also those past the cut-off. A journal booked only in period 8
    // is thus not dormant when the cut-off is 5, but gets five empty months.
    for (std::size_t p = 1; p <= 12; ++p) sum += tally.counts[p];
    if (sum == 0) {
      report.items.push_back(
          {"dormant_journal", id, tally.description, tally.journal_type, std::nullopt, year});
      // A dormant journal gets this single item instead of one for each empty month.
      continue;
    }
    for (std::int32_t p = 1; p <= cut_off; ++p)
      if (tally.counts[static_cast<std::size_t>(p)] == 0)
        report.items.push_back(
            {"empty_month", id, tally.description, tally.journal_type, p, year});
  }
  // Latest period first, then journal type, then journal id through the stable sort. Dormant items
  // have no period, count as 0 and come last: periods 2, 4 and none end up as 4, 2, none.
  std::stable_sort(report.items.begin(), report.items.end(),
                   [](const MissingBookingItem& a, const MissingBookingItem& b) {
                     const std::int32_t pa = a.period_number.value_or(0);
                     const std::int32_t pb = b.period_number.value_or(0);
                     if (pa != pb) return pa > pb;
                     return a.journal_type < b.journal_type;
                   });
  report.count = static_cast<std::int64_t>(report.items.size());
  return report;
}

core::Result<DashboardFigures> stats(db::Executor& ex, const ReportPeriodQuery& q) {
  const std::string company = report_company(q.company_id);
  DashboardFigures figures;
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year));
  figures.fiscal_year = year;
  // Every profit-and-loss account counts, however large the chart.
  KORVANTA_TRY(accounts, storage::all_accounts(ex, company));
  KORVANTA_TRY(totals, perf::account_totals(ex, company, figures.fiscal_year));
  for (const auto& account : accounts) {
    if (account.account_type != ledger::AccountType::ProfitLoss) continue;
    auto it = totals.find(account.id);
    if (it == totals.end()) continue;
    // The sign of debit minus credit decides where an account counts, not its id: debit 50 and
    // credit 300 give -250, which adds 250 to revenue. A cost account with a net credit therefore
    // raises revenue here, while monthly_trend would lower its costs.
    KORVANTA_TRY(balance, perf::difference(it->second.debit, it->second.credit));
    if (balance.is_zero()) continue;
    if (balance.is_negative()) {
      KORVANTA_CHECK(perf::add_to(figures.revenue, balance.abs()));
    } else {
      KORVANTA_CHECK(perf::add_to(figures.expenses, balance));
    }
  }
  KORVANTA_TRY(profit, perf::difference(figures.revenue, figures.expenses));
  figures.profit = profit;
  // The count is a courtesy of the dashboard: when it cannot be read the figures still stand.
  auto pending = storage::pending_intake_count(ex, company);
  // A 0 can mean that nothing is waiting or that the count could not be read.
  figures.unbooked_transactions = pending ? *pending : 0;
  return figures;
}

}  // namespace korvanta::reports
