#include "scenarios/service.h"

#include <fmt/format.h>

#include "audit/audit_log.h"
#include "core/date.h"
#include "core/text.h"
#include "perf/perf.h"

namespace korvanta::scenarios {

namespace {

using core::DomainError;

DomainError storage(const db::DbError& e) { return db::to_storage_error(e); }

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

// Secrets stay with the parent: a scenario is an ordinary company whose settings every export
// of it carries.
constexpr std::string_view kNoSecrets =
    " AND NOT (key LIKE '%\\_password' ESCAPE '\\' OR key LIKE '%\\_key' ESCAPE '\\' OR "
    "key LIKE '%\\_token' ESCAPE '\\' OR key LIKE '%\\_secret' ESCAPE '\\')";

}  // namespace

core::Result<std::uint64_t> copy_tenant_table(db::Executor& tx, std::string_view table,
                                              std::string_view parent_id,
                                              std::string_view scenario_id) {
  if (!whitelisted(table))
    return core::fail(DomainError::storage(
        fmt::format("copy_tenant_table: '{}' niet in scenario-whitelist", table)));
  auto info = tx.fetch_all(fmt::format("PRAGMA table_info(\"{}\")", table));
  if (!info) return core::fail(storage(info.error()));
  if (info->empty())
    return core::fail(DomainError::storage(fmt::format("table_info leeg voor '{}'", table)));
  const auto names = column_names(*info);
  bool has_company = false;
  for (const auto& n : names) has_company = has_company || n == "company_id";
  if (!has_company)
    return core::fail(
        DomainError::storage(fmt::format("'{}' heeft geen company_id-kolom", table)));
  std::string sql = fmt::format("INSERT INTO \"{}\" ({}) SELECT {} FROM \"{}\" WHERE company_id = ?",
                                table, join(quote_identifiers(names), ", "),
                                join(copy_column_list(names), ", "), table);
  if (table == "settings") sql += kNoSecrets;
  auto copied = tx.execute(sql, {std::string(scenario_id), std::string(parent_id)});
  if (!copied)
    return core::fail(DomainError::validation(
        fmt::format("error.scenario.copy_failed|table={}&detail={}", table,
                    sanitise(copied.error().text()))));
  return static_cast<std::uint64_t>(*copied);
}

core::Result<Created> create(const db::Pool& pool, std::string_view parent_id,
                             std::string_view label_in, const std::optional<std::string>& note,
                             const std::optional<std::string>& user_id) {
  const std::string label = core::trim(label_in);
  if (label.empty()) return core::fail(DomainError::validation("error.scenario.empty_label"));

  auto parent = pool.fetch_optional("SELECT name, is_scenario FROM companies WHERE id = ?1",
                                    {std::string(parent_id)});
  if (!parent) return core::fail(storage(parent.error()));
  if (!*parent) return core::fail(DomainError::not_found("Company", std::string(parent_id)));
  const auto is_scenario = (*parent)->opt_i64(1);
  if (is_scenario && is_scenario->value_or(0) != 0)
    return core::fail(DomainError::validation("error.scenario.parent_is_scenario"));
  const auto parent_name = (*parent)->text(0);

  Created out;
  out.parent_company_id = std::string(parent_id);
  out.label = label;
  out.scenario_id =
      fmt::format("{}__scn_{}", parent_id, core::format_utc(core::now(), "%Y%m%d_%H%M%S"));
  out.name = fmt::format("{} — {}", parent_name ? *parent_name : std::string(), label);
  const std::string created_at = core::rfc3339_utc(core::now());

  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(storage(tx.error()));
  auto inserted = tx->execute(
      "INSERT INTO companies (id, name, tax_registration_country, tax_ident, street, city, "
      "postal_code, country, parent_company_id, is_scenario, scenario_label, scenario_note, "
      "scenario_created_at, scenario_created_by) SELECT ?1, ?2, tax_registration_country, "
      "tax_ident, street, city, postal_code, country, ?3, 1, ?4, ?5, ?6, ?7 FROM companies "
      "WHERE id = ?3",
      {out.scenario_id, out.name, std::string(parent_id), label, db::Param(note), created_at,
       db::Param(user_id)});
  if (!inserted)
    return core::fail(DomainError::validation(fmt::format(
        "error.scenario.company_insert_failed|detail={}", sanitise(inserted.error().text()))));
  if (*inserted != 1)
    return core::fail(DomainError::validation("error.scenario.company_insert_no_rows"));
  for (auto table : kScenarioTables) {
    KORVANTA_TRY(rows, copy_tenant_table(*tx, table, parent_id, out.scenario_id));
    out.rows_copied.emplace_back(std::string(table), rows);
  }
  if (auto ok = tx->commit(); !ok) return core::fail(storage(ok.error()));

  std::vector<std::string> quoted;
  for (const auto& t : copied_table_texts(out.rows_copied)) quoted.push_back("\"" + t + "\"");
  audit::write_entry_with_user(pool, parent_id, user_id, "scenario_create", "company",
                               out.scenario_id,
                               fmt::format("label='{}' tables=[{}]", label, join(quoted, ", ")));
  return out;
}

core::Result<std::vector<ScenarioListRow>> list(const db::Pool& pool, std::string_view parent_id) {
  auto rows = pool.fetch_all(
      "SELECT c.id, c.name, c.parent_company_id, c.scenario_label, c.scenario_note, "
      "c.scenario_created_at, c.scenario_created_by, u.display_name AS creator_display_name, "
      "u.username AS creator_username FROM companies c LEFT JOIN users u ON u.id = "
      "c.scenario_created_by WHERE c.is_scenario = 1 AND c.parent_company_id = ?1 ORDER BY "
      "c.scenario_created_at DESC NULLS LAST",
      {std::string(parent_id)});
  if (!rows) return core::fail(storage(rows.error()));
  std::vector<ScenarioListRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(list_row(r));
  return out;
}

core::Result<ScenarioFacts> load_scenario(const db::Pool& pool, std::string_view id) {
  auto row = pool.fetch_optional(
      "SELECT name, parent_company_id, is_scenario FROM companies WHERE id = ?1",
      {std::string(id)});
  if (!row) return core::fail(storage(row.error()));
  if (!*row) return core::fail(DomainError::not_found("Scenario", std::string(id)));
  const auto flag = (*row)->opt_i64(2);
  if (!flag || flag->value_or(0) != 1)
    return core::fail(DomainError::validation("error.scenario.not_a_scenario"));
  ScenarioFacts facts;
  auto name = (*row)->text(0);
  facts.name = name ? std::move(*name) : std::string();
  auto parent = (*row)->opt_text(1);
  if (parent) facts.parent_company_id = std::move(*parent);
  return facts;
}

core::Status remove(const db::Pool& pool, std::string_view id, const ScenarioFacts& facts,
                    const std::optional<std::string>& user_id) {
  // One transaction: a failure part-way leaves the scenario whole rather than half emptied.
  auto tx = pool.begin_immediate();
  if (!tx) return core::fail(storage(tx.error()));
  for (auto it = std::rbegin(kScenarioTables); it != std::rend(kScenarioTables); ++it) {
    auto r = tx->execute(fmt::format("DELETE FROM \"{}\" WHERE company_id = ?1", *it),
                         {std::string(id)});
    if (!r)
      return core::fail(
          DomainError::storage(fmt::format("cleanup {}: {}", *it, r.error().text())));
  }
  auto r = tx->execute("DELETE FROM companies WHERE id = ?1 AND is_scenario = 1",
                       {std::string(id)});
  if (!r) return core::fail(storage(r.error()));
  if (auto ok = tx->commit(); !ok) return core::fail(storage(ok.error()));
  audit::write_entry_with_user(
      pool, facts.parent_company_id.value_or("default"), user_id, "scenario_delete", "company", id,
      user_id ? fmt::format("user=Some(\"{}\")", *user_id) : std::string("user=None"));
  return {};
}

core::Result<CompareTotals> company_totals(const db::Pool& pool, std::string_view company_id,
                                           std::string_view name) {
  CompareTotals out;
  out.company_id = std::string(company_id);
  out.name = std::string(name);

  // The lines are stepped as they come rather than held as rows first: a large company has
  // hundreds of thousands of them.
  db::Pool ex = pool;
  core::Decimal debit, credit;
  core::Status folded;
  auto pl = ex.each_row(
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN ledger_accounts la ON tl.company_id = la.company_id AND "
      "tl.account_id = la.id WHERE tl.company_id = ?1 AND la.account_type = 'ProfitLoss'",
      {std::string(company_id)}, [&](const db::RowView& r) {
        const auto side = r.text(0);
        core::Decimal* sum = side == "Debit" ? &debit : side == "Credit" ? &credit : nullptr;
        if (sum) folded = perf::add_to(*sum, perf::parse_decimal_or_zero(r.text(1)));
        return folded.has_value();
      });
  if (!pl) return core::fail(storage(pl.error()));
  if (!folded) return core::fail(std::move(folded.error()));
  KORVANTA_TRY(net, perf::difference(credit, debit));
  out.net_result = net.to_string();

  std::vector<perf::AccountSideAmount> rows;
  auto bal = ex.each_row(
      "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
      "transaction_lines tl JOIN ledger_accounts la ON tl.company_id = la.company_id AND "
      "tl.account_id = la.id WHERE tl.company_id = ?1 AND la.account_type = 'Balance'",
      {std::string(company_id)}, [&](const db::RowView& r) {
        rows.push_back({std::string(r.text(0)), std::string(r.text(1)), std::string(r.text(2))});
        return true;
      });
  if (!bal) return core::fail(storage(bal.error()));
  KORVANTA_TRY(per_account, perf::net_amounts_by_account(std::move(rows)));
  core::Decimal assets, liabilities;
  for (const auto& [account, balance] : per_account) {
    if (balance.is_zero()) continue;
    if (balance.is_negative()) {
      if (auto ok = perf::add_to(liabilities, balance.abs()); !ok) return core::fail(std::move(ok.error()));
    } else {
      if (auto ok = perf::add_to(assets, balance); !ok) return core::fail(std::move(ok.error()));
    }
  }
  out.total_assets = assets.to_string();
  out.total_liabilities = liabilities.to_string();

  auto count = pool.fetch_optional("SELECT COUNT(*) FROM transactions WHERE company_id = ?1",
                                   {std::string(company_id)});
  if (count && *count) {
    auto n = (*count)->i64(0);
    if (n) out.transaction_count = *n;
  }
  return out;
}

core::Result<Comparison> compare(const db::Pool& pool, std::string_view id,
                                 const ScenarioFacts& facts) {
  if (!facts.parent_company_id)
    return core::fail(DomainError::storage("scenario heeft geen parent_company_id"));
  const std::string& parent = *facts.parent_company_id;
  auto row = pool.fetch_optional("SELECT name FROM companies WHERE id = ?1", {parent});
  if (!row) return core::fail(storage(row.error()));
  std::string parent_name = parent;
  if (*row) {
    auto n = (*row)->text(0);
    if (n) parent_name = std::move(*n);
  }
  Comparison out;
  KORVANTA_TRY(p, company_totals(pool, parent, parent_name));
  KORVANTA_TRY(s, company_totals(pool, id, facts.name));
  out.parent = std::move(p);
  out.scenario = std::move(s);
  return out;
}

}  // namespace korvanta::scenarios
