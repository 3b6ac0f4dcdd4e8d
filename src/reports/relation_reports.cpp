// The debtors, creditors and aging reports: the posted lines that relations have on the
// receivable or payable accounts, grouped per relation in one pass as the statement steps.
#include <map>

#include "db/settings_store.h"
#include "perf/perf.h"
#include "reports/defaults.h"
#include "reports/reports.h"
#include "reports/repository.h"

namespace korvanta::reports {

namespace {

// The receivable or payable side of the books.
struct Side {
  std::string_view type;
  std::string_view setting_key;
  std::string_view default_pattern;
  std::string_view positive;  // the side that raises what is open
};
constexpr Side kDebtors{"debtors", "debtor_account_pattern", "130%", "Debit"};
constexpr Side kCreditors{"creditors", "creditor_account_pattern", "160%", "Credit"};

// Per relation id, in byte order of the ids (so "10" before "9", "B" before "a").
template <class Entry>
using ByRelation = std::map<std::string, Entry, std::less<>>;

template <class Entry>
Entry& relation_entry(ByRelation<Entry>& map, const storage::RelationLine& line) {
  auto it = map.find(line.relation_id);
  if (it == map.end()) {
    Entry e;
    e.name = line.relation_name;
    it = map.emplace(line.relation_id, std::move(e)).first;
  }
  return it->second;
}

// Steps the relation lines of the side's accounts; `fold` answers false on a sum that does not
// fit, which ends the report with the overflow error.
template <class Fold>
core::Status fold_relation_lines(db::Executor& ex, const std::string& company, std::int32_t year,
                                 const Side& side, Fold fold) {
  const std::string pattern =
      db::get_setting(ex, company, side.setting_key, side.default_pattern);
  bool overflow = false;
  KORVANTA_CHECK(storage::each_relation_line(ex, company, year, pattern,
                                             [&](const storage::RelationLine& line) {
                                               if (fold(line)) return true;
                                               overflow = true;
                                               return false;
                                             }));
  if (overflow) return core::fail(perf::amount_overflow());
  return {};
}

struct OpenEntry {
  std::optional<std::string> name;
  perf::AccountTotals totals;
};

core::Result<OpenBalanceReport> open_balances(db::Executor& ex, const ReportPeriodQuery& q,
                                              const Side& side) {
  const std::string company = report_company(q.company_id);
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year));
  ByRelation<OpenEntry> entries;
  KORVANTA_CHECK(fold_relation_lines(ex, company, year, side, [&](const storage::RelationLine& l) {
    auto& t = relation_entry(entries, l).totals;
    const core::Decimal amount = perf::parse_stored_or_zero(l.amount);
    return perf::accumulate(l.debit_credit == "Debit" ? t.debit : t.credit, amount);
  }));

  OpenBalanceReport report{std::string(side.type), year, {}, {}};
  for (auto& [id, e] : entries) {
    const auto& t = e.totals;
    KORVANTA_TRY(balance, side.positive == "Debit" ? perf::difference(t.debit, t.credit)
                                                   : perf::difference(t.credit, t.debit));
    if (balance.is_zero()) continue;
    KORVANTA_CHECK(perf::add_to(report.total_open, balance));
    report.items.push_back({id, std::move(e.name), t.debit, t.credit, balance});
  }
  return report;
}

struct AgingEntry {
  std::optional<std::string> name;
  AgingBuckets buckets;
};

// The bracket of a line by its age in whole days; dates after today count as 0 to 30.
core::Decimal AgingBuckets::*bracket(std::int64_t age) {
  if (age < 31) return &AgingBuckets::bucket_0_30;
  if (age < 61) return &AgingBuckets::bucket_31_60;
  if (age < 91) return &AgingBuckets::bucket_61_90;
  return &AgingBuckets::bucket_90_plus;
}

core::Status add_buckets(AgingBuckets& sum, const AgingBuckets& b) {
  for (auto m : {&AgingBuckets::bucket_0_30, &AgingBuckets::bucket_31_60,
                 &AgingBuckets::bucket_61_90, &AgingBuckets::bucket_90_plus, &AgingBuckets::total})
    KORVANTA_CHECK(perf::add_to(sum.*m, b.*m));
  return {};
}

}  // namespace

core::Result<OpenBalanceReport> debtors(db::Executor& ex, const ReportPeriodQuery& q) {
  return open_balances(ex, q, kDebtors);
}

core::Result<OpenBalanceReport> creditors(db::Executor& ex, const ReportPeriodQuery& q) {
  return open_balances(ex, q, kCreditors);
}

core::Result<AgingReport> aging(db::Executor& ex, const AgingQuery& q) {
  const std::string company = report_company(q.company_id);
  // One day for every line, so that a report that runs over midnight ages all lines alike.
  const core::Date today = core::today_local();
  KORVANTA_TRY(year, report_year(ex, company, q.fiscal_year, today));
  const std::string type = q.type.value_or("debtors");
  // The query record takes only "debtors" and "creditors".
  const Side& side = type == "creditors" ? kCreditors : kDebtors;

  ByRelation<AgingEntry> entries;
  KORVANTA_CHECK(fold_relation_lines(ex, company, year, side, [&](const storage::RelationLine& l) {
    core::Decimal amount = perf::parse_stored_or_zero(l.amount);
    if (l.debit_credit != side.positive) amount = -amount;
    const auto date = core::Date::parse(l.date);
    const std::int64_t age = today.days_since_epoch() - (date ? *date : today).days_since_epoch();
    auto& b = relation_entry(entries, l).buckets;
    return perf::accumulate(b.*bracket(age), amount) && perf::accumulate(b.total, amount);
  }));

  AgingReport report{type, year, today.to_string(), {}, {}};
  for (auto& [id, e] : entries) {
    const auto& b = e.buckets;
    if (b.total.is_zero()) continue;
    KORVANTA_CHECK(add_buckets(report.totals, b));
    report.items.push_back({id, std::move(e.name), b.bucket_0_30, b.bucket_31_60, b.bucket_61_90,
                            b.bucket_90_plus, b.total});
  }
  return report;
}

}  // namespace korvanta::reports
