/*
 * Runs the SQL behind scenarios and turns the rows into records through the row schemas declared
 * here and in the header. A scenario is a row in companies with is_scenario = 1 plus its own rows
 * in the copied tables, told apart from the parent's by company_id. To copy a table, its columns
 * are read with table_columns and handed to copy_company_rows, so a column added to a table is
 * copied without a change here. Each function works on the executor it is given and opens no
 * transaction itself, so grouping several steps into one is up to the caller.
 */
#include "scenarios/repository.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/fetch.h"

namespace korvanta::scenarios::storage {
namespace {

struct Column {
  std::optional<std::string> name;
};

// Fits list_row to the form db::custom takes; it reports success every time, because list_row
// turns unreadable columns into absent values.
core::Status read_list_row(const db::Row& row, ScenarioListRow& out) {
  out = list_row(row);
  return {};
}

}  // namespace
}  // namespace korvanta::scenarios::storage

namespace korvanta {
namespace ss = scenarios::storage;
// These specializations stand between two blocks of the storage namespace because they must be
// declared in a namespace enclosing db, and before the fetches below first use them.
template <>
inline constexpr auto db::row_schema<ss::CompanyFacts> =
    db::row(db::tolerant(&ss::CompanyFacts::name, "name"),
            db::tolerant(&ss::CompanyFacts::parent_company_id, "parent_company_id"),
            db::tolerant(&ss::CompanyFacts::is_scenario, "is_scenario"));
template <>
inline constexpr auto db::row_schema<ss::Column> = db::row(db::tolerant(&ss::Column::name, "name"));
template <>
inline constexpr auto db::row_schema<scenarios::ScenarioListRow> =
    db::row(db::custom(&ss::read_list_row));
}  // namespace korvanta

namespace korvanta::scenarios::storage {

core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex, std::string_view id) {
  return db::fetch_record<CompanyFacts>(
      ex, "SELECT name, parent_company_id, is_scenario FROM companies WHERE id = ?1", {id});
}

core::Result<std::int64_t> insert_scenario_company(db::Executor& ex, const NewScenario& s) {
  // The SELECT reads the parent's row, so a missing parent inserts nothing and gives 0 rather than
  // an error. ?3 serves both as the new row's parent and as the row to read from. NewScenario
  // holds views and references, so the caller's strings must outlive this call.
  return db::storage_result(ex.execute(
      "INSERT INTO companies (id, name, tax_registration_country, tax_ident, street, city, "
      "postal_code, country, parent_company_id, is_scenario, scenario_label, scenario_note, "
      "scenario_created_at, scenario_created_by) SELECT ?1, ?2, tax_registration_country, "
      "tax_ident, street, city, postal_code, country, ?3, 1, ?4, ?5, ?6, ?7 FROM companies "
      "WHERE id = ?3",
      {s.id, s.name, s.parent_id, s.label, db::Param(s.note), s.created_at,
       db::Param(s.created_by)}));
}

core::Result<std::vector<std::string>> table_columns(db::Executor& ex, std::string_view table) {
  KORVANTA_TRY(rows,
               db::fetch_records<Column>(ex, fmt::format("PRAGMA table_info(\"{}\")", table)));
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (auto& r : rows) names.push_back(std::move(r.name).value_or(""));
  return names;
}

core::Result<std::int64_t> copy_company_rows(db::Executor& ex, std::string_view table,
                                             const std::vector<std::string>& names,
                                             std::string_view parent_id,
                                             std::string_view scenario_id) {
  // For journals with company_id and id this gives INSERT INTO "journals" ("company_id", "id")
  // SELECT ?, "id" FROM "journals" WHERE company_id = ?. fmt::join refers to the temporary vectors
  // without copying them, so joining and formatting must stay in one expression.
  const std::string sql =
      fmt::format("INSERT INTO \"{}\" ({}) SELECT {} FROM \"{}\" WHERE company_id = ?", table,
                  fmt::join(quote_identifiers(names), ", "),
                  fmt::join(copy_column_list(names), ", "), table);
  // The unnumbered parameters bind from left to right: the select list's "?" takes the scenario's
  // id, the WHERE the parent's. This needs company_id exactly once in names, or the two values no
  // longer match the placeholders.
  return db::storage_result(ex.execute(sql, {scenario_id, parent_id}));
}

// Works for any company's id, without looking at is_scenario; that check is made in
// delete_scenario_company alone.
core::Status delete_company_rows(db::Executor& ex, std::string_view table, std::string_view id) {
  return db::run(ex, fmt::format("DELETE FROM \"{}\" WHERE company_id = ?1", table), {id});
}

core::Status delete_scenario_company(db::Executor& ex, std::string_view id) {
  // The is_scenario condition keeps an ordinary company's row even when its id is passed here.
  return db::run(ex, "DELETE FROM companies WHERE id = ?1 AND is_scenario = 1", {id});
}

core::Result<std::vector<ScenarioListRow>> scenarios_of(db::Executor& ex,
                                                        std::string_view parent_id) {
  // The LEFT JOIN keeps a scenario whose creator has no users row; list_row then shows the
  // creator's id as the name. The aliases must match the column names list_row reads.
  return db::fetch_records<ScenarioListRow>(
      ex,
      "SELECT c.id, c.name, c.parent_company_id, c.scenario_label, c.scenario_note, "
      "c.scenario_created_at, c.scenario_created_by, u.display_name AS creator_display_name, "
      "u.username AS creator_username FROM companies c LEFT JOIN users u ON u.id = "
      "c.scenario_created_by WHERE c.is_scenario = 1 AND c.parent_company_id = ?1 ORDER BY "
      "c.scenario_created_at DESC NULLS LAST",
      {parent_id});
}

core::Status each_profit_loss_line(db::Executor& ex, std::string_view company_id,
                                   const std::function<bool(const LedgerLine&)>& on_line) {
  // The join needs company_id as well as the account id, because a scenario's accounts keep the
  // ids of the parent's. On the id alone, a line of a parent with one scenario could match both
  // accounts and be counted twice.
  return db::each_record<LedgerLine>(
      ex,
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM "
      "transaction_lines tl JOIN ledger_accounts la ON tl.company_id = la.company_id AND "
      "tl.account_id = la.id WHERE tl.company_id = ?1 AND la.account_type = 'ProfitLoss'",
      {company_id}, on_line);
}

core::Result<std::int64_t> booking_count(db::Executor& ex, std::string_view company_id) {
  return db::fetch_count(ex, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1",
                         {company_id});
}

core::Result<std::optional<std::int32_t>> latest_booking_year(db::Executor& ex,
                                                              std::string_view company_id) {
  // MAX without GROUP BY gives one row even when no transaction matches, so fetch_one finds its
  // row and the year in it is NULL, which becomes an empty optional.
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT MAX(fiscal_year) AS year FROM transactions WHERE company_id = ?1",
                        {company_id})));
  KORVANTA_TRY(year, db::storage_result(row.opt_i64("year")));
  if (!year) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{static_cast<std::int32_t>(*year)};
}

}  // namespace korvanta::scenarios::storage
