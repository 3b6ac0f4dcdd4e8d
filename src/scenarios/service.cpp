#include "scenarios/service.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "core/log.h"
#include "core/text.h"
#include "db/fetch.h"
#include "db/storage_text.h"
#include "perf/balance_sheet.h"
#include "perf/perf.h"
#include "periods/period_of_date.h"
#include "scenarios/repository.h"
#include "db/statistics.h"

namespace korvanta::scenarios {

namespace {

using core::DomainError;

DomainError storage_error(const db::DbError& e) { return db::to_storage_error(e); }

// A database text inside an i18n parameter must not break the key|name=value&... syntax.
std::string sanitise(std::string text) {
  for (char& c : text) {
    if (c == '|') c = ';';
  }
  for (char& c : text) {
    if (c == '&') c = '+';
  }
  return text;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

bool whitelisted(std::string_view table) {
  for (auto t : kScenarioTables)
    if (t == table) return true;
  return false;
}

}  // namespace

core::Result<std::uint64_t> copy_tenant_table(db::Executor& tx, std::string_view table,
                                              std::string_view parent_id,
                                              std::string_view scenario_id) {
  if (!whitelisted(table))
    return core::fail(DomainError::storage(
        fmt::format("copy_tenant_table: '{}' niet in scenario-whitelist", table)));
  KORVANTA_TRY(names, storage::table_columns(tx, table));
  if (names.empty())
    return core::fail(DomainError::storage(fmt::format("table_info leeg voor '{}'", table)));
  bool has_company = false;
  for (const auto& n : names) has_company = has_company || n == "company_id";
  if (!has_company)
    return core::fail(
        DomainError::storage(fmt::format("'{}' heeft geen company_id-kolom", table)));
  // The settings go by the rule that keeps a scenario from acting as its parent.
  auto copied = table == "settings"
                    ? copy_scenario_settings(tx, "main", parent_id, scenario_id)
                    : storage::copy_company_rows(tx, table, names, parent_id, scenario_id);
  if (!copied)
    return core::fail(DomainError::validation(
        fmt::format("error.scenario.copy_failed|table={}&detail={}", table,
                    sanitise(db::storage_text(copied.error())))));
  return static_cast<std::uint64_t>(*copied);
}

core::Result<Created> create(db::Pool& pool, std::string_view parent_id,
                             std::string_view label_in, const std::optional<std::string>& note,
                             const std::optional<std::string>& user_id) {
  const std::string label = core::trim(label_in);
  if (label.empty()) return core::fail(DomainError::validation("error.scenario.empty_label"));

  KORVANTA_TRY(parent, storage::company_facts(pool, parent_id));
  if (!parent) return core::fail(DomainError::not_found("Company", std::string(parent_id)));
  if (parent->is_scenario.value_or(0) != 0)
    return core::fail(DomainError::validation("error.scenario.parent_is_scenario"));

  Created out;
  out.parent_company_id = std::string(parent_id);
  out.label = label;
  out.scenario_id =
      fmt::format("{}__scn_{}", parent_id, core::format_utc(core::now(), "%Y%m%d_%H%M%S"));
  out.name = fmt::format("{} — {}", parent->name.value_or(""), label);
  const std::string created_at = core::rfc3339_utc(core::now());

  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(storage_error(tx.error()));
  auto inserted = storage::insert_scenario_company(
      *tx, {out.scenario_id, out.name, parent_id, label, note, created_at, user_id});
  if (!inserted) {
    // The database's own words (table and column names) stay in the log; the answer names the
    // failure by its key alone.
    core::logger("korvanta::scenarios")
        ->warn("scenario company insert failed: {}", db::storage_text(inserted.error()));
    return core::fail(DomainError::validation("error.scenario.company_insert_failed|detail="));
  }
  if (*inserted != 1)
    return core::fail(DomainError::validation("error.scenario.company_insert_no_rows"));
  for (auto table : kScenarioTables) {
    KORVANTA_TRY(rows, copy_tenant_table(*tx, table, parent_id, out.scenario_id));
    out.rows_copied.emplace_back(std::string(table), rows);
  }
  if (auto ok = tx->commit(); !ok) return core::fail(storage_error(ok.error()));
  // The copy doubles the company's ledger at once.
  db::refresh_statistics_logged(pool, db::kLedgerTables);

  std::vector<std::string> quoted;
  for (const auto& t : copied_table_texts(out.rows_copied)) quoted.push_back("\"" + t + "\"");
  audit::write_entry_with_user(pool, parent_id, user_id, "scenario_create", "company",
                               out.scenario_id,
                               fmt::format("label='{}' tables=[{}]", label, join(quoted, ", ")));
  return out;
}

core::Result<std::vector<ScenarioListRow>> list(db::Executor& ex, std::string_view parent_id) {
  return storage::scenarios_of(ex, parent_id);
}

core::Result<ScenarioFacts> load_scenario(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, storage::company_facts(ex, id));
  if (!row) return core::fail(DomainError::not_found("Scenario", std::string(id)));
  if (row->is_scenario.value_or(0) != 1)
    return core::fail(DomainError::validation("error.scenario.not_a_scenario"));
  ScenarioFacts facts;
  facts.name = std::move(row->name).value_or("");
  facts.parent_company_id = std::move(row->parent_company_id);
  return facts;
}

core::Status remove(db::Pool& pool, std::string_view id, const ScenarioFacts& facts,
                    const std::optional<std::string>& user_id) {
  // One transaction: a failure part-way leaves the scenario whole rather than half emptied.
  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(storage_error(tx.error()));
  for (auto it = std::rbegin(kScenarioTables); it != std::rend(kScenarioTables); ++it) {
    auto r = storage::delete_company_rows(*tx, *it, id);
    if (!r)
      return core::fail(DomainError::storage(
          fmt::format("cleanup {}: {}", *it, db::storage_text(r.error()))));
  }
  KORVANTA_CHECK(storage::delete_scenario_company(*tx, id));
  if (auto ok = tx->commit(); !ok) return core::fail(storage_error(ok.error()));
  audit::write_entry_with_user(
      pool, facts.parent_company_id.value_or("default"), user_id, "scenario_delete", "company", id,
      user_id ? fmt::format("user=Some(\"{}\")", *user_id) : std::string("user=None"));
  return {};
}

core::Result<CompareTotals> company_totals(db::Executor& ex, std::string_view company_id,
                                           std::string_view name, std::int32_t fiscal_year) {
  CompareTotals out;
  out.company_id = std::string(company_id);
  out.name = std::string(name);

  // The lines are stepped as they come rather than held as rows first: a large company has
  // hundreds of thousands of them.
  perf::AccountTotals pl_totals;
  core::Status folded;
  const auto add = [&](const storage::LedgerLine& line) {
    folded = perf::add_line(pl_totals, line.debit_credit, perf::parse_decimal_or_zero(line.amount));
    return folded.has_value();
  };
  KORVANTA_CHECK(storage::each_profit_loss_line(ex, company_id, add));
  if (!folded) return core::fail(std::move(folded.error()));
  KORVANTA_TRY(net, perf::difference(pl_totals.credit, pl_totals.debit));
  out.net_result = net.to_string();

  // The balance totals are the balance sheet's at the end of the year: the year's lines with its
  // opening booking, the result carried on the result account's line. Summing every year instead
  // would count a closed year's balances twice, once in its own lines and once in the next
  // year's opening booking.
  KORVANTA_TRY(sheet, perf::balance_sheet(ex, company_id, fiscal_year));
  out.total_assets = sheet.total_assets.to_string();
  out.total_liabilities = sheet.total_liabilities.to_string();
  if (auto n = storage::booking_count(ex, company_id)) out.transaction_count = *n;
  return out;
}

namespace {

// The year the comparison is made at: the latest fiscal year with a booking of either company,
// else the parent's fiscal year that holds today.
core::Result<std::int32_t> comparison_year(db::Executor& ex, std::string_view parent_id,
                                           std::string_view scenario_id) {
  KORVANTA_TRY(parent, storage::latest_booking_year(ex, parent_id));
  KORVANTA_TRY(scenario, storage::latest_booking_year(ex, scenario_id));
  if (parent && scenario) return std::max(*parent, *scenario);
  if (parent || scenario) return parent ? *parent : *scenario;
  return periods::storage::year_or_current(ex, parent_id, std::nullopt, core::today_local());
}

}  // namespace

core::Result<Comparison> compare(db::Executor& ex, std::string_view id,
                                 const ScenarioFacts& facts) {
  if (!facts.parent_company_id)
    return core::fail(DomainError::storage("scenario heeft geen parent_company_id"));
  const std::string& parent = *facts.parent_company_id;
  KORVANTA_TRY(row, storage::company_facts(ex, parent));
  std::string parent_name = parent;
  if (row && row->name) parent_name = std::move(*row->name);
  // Both companies at the one date, so that a booking tried in a later year shows as a change.
  KORVANTA_TRY(year, comparison_year(ex, parent, id));
  Comparison out;
  KORVANTA_TRY(p, company_totals(ex, parent, parent_name, year));
  KORVANTA_TRY(s, company_totals(ex, id, facts.name, year));
  out.parent = std::move(p);
  out.scenario = std::move(s);
  return out;
}

}  // namespace korvanta::scenarios
