#pragma once
// The small pieces of a scenario copy: the per-table copy statement's column lists, the
// copied-table texts of the audit entry, and one row of the scenario list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/identifiers.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::scenarios {

// The tables that make up a scenario, in copy order; read backwards, the clean-up order. The
// closed years go with it, so that a year the company closed is closed in its scenario too.
inline constexpr std::string_view kScenarioTables[] = {
    "settings",          "ledger_accounts", "journals",          "fiscal_years",
    "fiscal_periods",    "vat_codes",       "ob_rubriek_mapping", "relations",
    "relation_bank_accounts", "transactions", "transaction_lines", "closed_years", "budgets",
    "annual_report_texts",    "margin_period_totals", "sequences"};

// The one rule of every scenario copy, whether it is made from a live company (POST /scenarios)
// or from a company of a backup (restore as scenario): a scenario can never act as the company
// it copies. Its settings leave out every secret (a key ending in _password, _key, _token or
// _secret: no mailbox, mail or provider password, no API key), and the switches below are off
// in it, written as its own "false" so that company default's value does not switch them on
// again: it polls no mailbox and sends no scheduled or closing mail. Integrations, their
// credentials and bank consents live in tables that a scenario does not copy, so it syncs
// nothing either.
inline constexpr std::string_view kSwitchedOffInScenario[] = {
    "mailbox_enabled", "weekly_summary_enabled", "email_on_period_close", "budget_alert_enabled"};

// Copies the settings of `source_id` from schema `from` ("main", or "bak" for an attached
// backup; a schema without a settings table gives none) to the scenario under that rule. The
// rows the scenario's settings gained, the switches it did not copy included.
core::Result<std::int64_t> copy_scenario_settings(db::Executor& ex, std::string_view from,
                                                  std::string_view source_id,
                                                  std::string_view scenario_id);

// The `name` of each row of a PRAGMA table_info result, in row order.
std::vector<std::string> column_names(const db::Rows& table_info);
using db::quote_identifiers;
// The copy's select list: "?" for the column named exactly company_id, else the name as
// quote_identifiers writes it.
std::vector<std::string> copy_column_list(const std::vector<std::string>& names);
// "{table}:{rows}" per copied table, in order.
std::vector<std::string> copied_table_texts(
    const std::vector<std::pair<std::string, std::uint64_t>>& copied);

// One scenario of a parent company as the list answers it.
struct ScenarioListRow {
  std::string id;
  std::string name;
  std::optional<std::string> parent_company_id;
  std::optional<std::string> label;
  std::optional<std::string> note;
  std::optional<std::string> created_at;
  std::optional<std::string> created_by;
  std::optional<std::string> created_by_name;
};
// A row of the list query (columns id, name, parent_company_id, scenario_label, scenario_note,
// scenario_created_at, scenario_created_by, creator_display_name, creator_username).
ScenarioListRow list_row(const db::Row& row);

}  // namespace korvanta::scenarios

namespace korvanta {
template <>
inline constexpr auto json::schema<scenarios::ScenarioListRow> = json::record(
    "ScenarioListRow", json::req(&scenarios::ScenarioListRow::id, "id"),
    json::req(&scenarios::ScenarioListRow::name, "name"),
    json::opt(&scenarios::ScenarioListRow::parent_company_id, "parent_company_id"),
    json::opt(&scenarios::ScenarioListRow::label, "label"),
    json::opt(&scenarios::ScenarioListRow::note, "note"),
    json::opt(&scenarios::ScenarioListRow::created_at, "created_at"),
    json::opt(&scenarios::ScenarioListRow::created_by, "created_by"),
    json::opt(&scenarios::ScenarioListRow::created_by_name, "created_by_name"));
}  // namespace korvanta
