/*
 * Builds yearly totals per report section and per group for a run of fiscal years. The layout read
 * gives the sections with their accounts, a second read gives debit and credit per account and
 * year, and the rest is done in memory by walking the fixed groups. Values stay exact while they
 * are added up and become rounded text at the end. The position in fiscal_years is the shared
 * index: a value at place i belongs to the year at place i.
 */
#include "annual_report/multi_year.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "annual_report/repository.h"
#include "db/fetch.h"
#include "perf/perf.h"

namespace korvanta::annual_report {

namespace {

struct Group {
  std::string_view parent, label;
  bool negated;  // credit minus debit
};

// The order here is the order of the groups in the answer. A section whose parent is not in this
// table does not appear.
constexpr std::array<Group, 6> kGroups{{
    {"balance_assets", "Activa", false},
    {"balance_liabilities", "Passiva", true},
    {"pl_revenue", "Netto-omzet", true},
    {"pl_cost_of_sales", "Kostprijs van de omzet", true},
    {"pl_expenses", "Bedrijfskosten", false},
    {"pl_financial", "Financiele baten en lasten", true},
}};

std::string written(const core::Decimal& v) {
  core::Decimal r = v.round(2);
  // A small negative such as -0.004 rounds to zero but may keep its sign; abs drops it.
  if (r.is_zero()) r = r.abs();  // no "-0"
  return r.to_string();
}

}  // namespace

core::Result<MultiYear> multi_year(db::Executor& ex, std::string_view company,
                                   std::int32_t fiscal_year, std::optional<std::int32_t> years) {
  // With 2026 and 3 the years are 2024, 2025 and 2026, oldest first.
  const std::int32_t count = std::clamp(years.value_or(5), 2, 10);
  MultiYear out;
  for (std::int32_t y = fiscal_year - count + 1; y <= fiscal_year; ++y)
    out.fiscal_years.push_back(y);

  KORVANTA_TRY(conn, db::storage_result(db::pin(ex)));
  // Every mapping of the company with its section, read once; the lines of all mapped accounts
  // and all years in one more read.
  KORVANTA_TRY(rows, storage::layout(*conn, company));
  struct SectionAccounts {
    std::string parent, label;
    bool calculated = false;
    std::vector<std::string> accounts;
  };
  std::vector<SectionAccounts> sections;
  std::vector<std::string> mapped;
  std::int64_t last_id = 0;
  for (auto& row : rows) {
    // A section comes as one row per account, so a change of id starts a new section. This relies
    // on the rows of a section standing next to each other.
    if (sections.empty() || row.id != last_id) {
      sections.push_back({std::move(row.parent), std::move(row.label), row.calculated != 0, {}});
      last_id = row.id;
    }
    // A row without an account still leaves its section in the list, which then shows zeros.
    if (row.account_id) {
      sections.back().accounts.push_back(*row.account_id);
      mapped.push_back(std::move(*row.account_id));
    }
  }
  std::sort(mapped.begin(), mapped.end());
  mapped.erase(std::unique(mapped.begin(), mapped.end()), mapped.end());
  perf::TotalsByAccountYear totals;
  // With nothing mapped the totals stay empty and the second read is skipped.
  if (!mapped.empty()) {
    KORVANTA_TRY(read, perf::account_totals_by_year(*conn, company, out.fiscal_years,
                                                    std::span<const std::string>(mapped)));
    totals = std::move(read);
  }

  for (const auto& g : kGroups) {
    MultiYearGroup group{std::string(g.parent), std::string(g.label), {}, {}};
    std::vector<core::Decimal> group_totals(out.fiscal_years.size());
    for (const auto& s : sections) {
      if (s.parent != g.parent || s.calculated) continue;
      std::vector<core::Decimal> values(out.fiscal_years.size());
      for (const auto& account : s.accounts) {
        auto per_account = totals.find(account);
        if (per_account == totals.end()) continue;
        for (std::size_t i = 0; i < out.fiscal_years.size(); ++i) {
          auto t = per_account->second.find(out.fiscal_years[i]);
          if (t == per_account->second.end()) continue;
          // The net is debit minus credit: debit 100 and credit 250 give -150, shown as 150 in a
          // negated group.
          KORVANTA_TRY(net, perf::difference(t->second.debit, t->second.credit));
          KORVANTA_CHECK(perf::add_to(values[i], g.negated ? -net : net));
        }
      }
      MultiYearSection section{s.label, {}};
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Adds the unrounded value, so a total can differ from the sum of the shown figures: two
        // sections of 0.004 each show zero, yet their total of 0.008 shows 0.01.
        KORVANTA_CHECK(perf::add_to(group_totals[i], values[i]));
        section.values.push_back(written(values[i]));
      }
      group.sections.push_back(std::move(section));
    }
    for (const auto& t : group_totals) group.totals_per_year.push_back(written(t));
    out.parents.push_back(std::move(group));
  }
  return out;
}

}  // namespace korvanta::annual_report
