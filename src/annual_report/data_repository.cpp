/*
 * Runs the SQL behind the annual report's own data and its reads of the ledger, handing back
 * records instead of raw rows. A function binds its values to numbered placeholders, passes the
 * statement to the executor it was given, and lets the row schema of the record type map the
 * columns by name. No state is kept between calls, so whether several calls form one unit of work
 * depends on the executor the caller passes. Writes to rows that belong to a company carry its id,
 * and nearly all reads filter on it too; the look-up of an asset's holder is the exception, since
 * it searches across companies.
 */
#include "annual_report/data_repository.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::annual_report::storage {
namespace {
// A single text column of a look-up.
struct IdRow {
  std::string id;
};
struct CompanyRow {
  std::string company_id;
};
// Ids in transactions are integers, while those of stakeholders and fixed assets are texts, so a
// booking look-up needs a row type of its own.
struct BookingRow {
  std::int64_t id = 0;
};
}  // namespace
}  // namespace korvanta::annual_report::storage

namespace korvanta {
// The three schemas stand between the two halves of the storage namespace for two reasons: a
// specialisation must be declared in a namespace that encloses db, and it must come before the
// first fetch that would instantiate it.
template <>
inline constexpr auto db::row_schema<annual_report::storage::IdRow> =
    db::row(db::req(&annual_report::storage::IdRow::id, "id"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::CompanyRow> =
    db::row(db::req(&annual_report::storage::CompanyRow::company_id, "company_id"));
template <>
inline constexpr auto db::row_schema<annual_report::storage::BookingRow> =
    db::row(db::req(&annual_report::storage::BookingRow::id, "id"));
}  // namespace korvanta

namespace korvanta::annual_report::storage {

namespace {

// Turns a one-row look-up into the optional text the public look-ups return. The member pointer
// picks the field, so the same code serves IdRow and CompanyRow. The outcomes stay apart: a failed
// query is an error, no row is an empty optional, and a row gives its text.
template <class R>
core::Result<std::optional<std::string>> first_id(core::Result<std::optional<R>> row,
                                                  std::string R::*member) {
  // The first test asks whether the query failed, the second whether it found a row. Reading the
  // optional before the error test would access a value that a failed result does not have.
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(**row.*member));
}

// Both stakeholder reads share this list so that they fill the same record. The trailing space
// matters, because callers append their WHERE directly.
constexpr std::string_view kStakeholderColumns =
    "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, "
    "interest_rate_pct, sort_order FROM stakeholders ";

// Shared by the list and the single read of full assets. It ends before the WHERE, so each caller
// adds its own condition and numbers its placeholders from ?1.
constexpr std::string_view kAssetColumns =
    "SELECT id, company_id, description, category, purchase_date, purchase_price, "
    "depreciation_method, depreciation_years, asset_account_id, "
    "accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
    "notes FROM fixed_assets ";

}  // namespace

// ---- note texts

core::Result<std::vector<ConfigText>> texts_by_key(db::Executor& ex, std::string_view company) {
  return db::fetch_records<ConfigText>(
      ex, "SELECT key, value FROM annual_report_texts WHERE company_id = ?1 ORDER BY key",
      {company});
}

core::Result<std::vector<ConfigText>> note_texts(db::Executor& ex, std::string_view company) {
  return db::fetch_records<ConfigText>(
      ex, "SELECT key, value FROM annual_report_texts WHERE company_id = ?1", {company});
}

// One statement both creates and replaces a text. The pair (company_id, key) must be unique in the
// table for the conflict clause to apply, and "excluded" stands for the row that was about to be
// inserted. Saving "intro" twice for one company therefore leaves one row, with the second value
// and a new time.
core::Status upsert_text(db::Executor& ex, std::string_view company, std::string_view key,
                         std::string_view value) {
  return db::run(ex,
                 "INSERT INTO annual_report_texts (company_id, key, value, updated_at) VALUES "
                 "(?1, ?2, ?3, datetime('now')) ON CONFLICT(company_id, key) DO UPDATE SET "
                 "value = excluded.value, updated_at = datetime('now')",
                 {company, key, value});
}

// ---- stakeholders

core::Result<std::vector<Stakeholder>> list_stakeholders(db::Executor& ex,
                                                         std::string_view company) {
  return db::fetch_records<Stakeholder>(
      ex, std::string(kStakeholderColumns) + "WHERE company_id = ?1 ORDER BY sort_order, name",
      {company});
}

// The company is part of the condition, so an id held by another company reads as not found.
core::Result<std::optional<Stakeholder>> stakeholder(db::Executor& ex, std::string_view company,
                                                     std::string_view id) {
  return db::fetch_record<Stakeholder>(
      ex, std::string(kStakeholderColumns) + "WHERE id = ?1 AND company_id = ?2", {id, company});
}

core::Result<std::optional<std::string>> stakeholder_by_name(db::Executor& ex,
                                                             std::string_view company,
                                                             std::string_view name) {
  return first_id(
      db::fetch_record<IdRow>(ex, "SELECT id FROM stakeholders WHERE company_id = ?1 AND name = ?2",
                              {company, name}),
      &IdRow::id);
}

core::Status insert_stakeholder(db::Executor& ex, std::string_view company, const Stakeholder& s) {
  return db::run(ex,
                 "INSERT INTO stakeholders (id, company_id, name, role, share_pct, "
                 "capital_account_id, current_account_id, interest_rate_pct, sort_order) VALUES "
                 "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 {s.id, company, s.name, s.role, s.share_pct, s.capital_account_id,
                  s.current_account_id, s.interest_rate_pct, s.sort_order});
}

// The values are bound in the same order as for the insert, which is why the SET list starts at
// ?3: ?1 and ?2 are the id and company of the WHERE. Every other column is overwritten, so the
// caller must pass a complete record and not just the changed fields. An id that matches nothing
// changes no row, and the count is not reported.
core::Status update_stakeholder(db::Executor& ex, std::string_view company, const Stakeholder& s) {
  return db::run(ex,
                 "UPDATE stakeholders SET name = ?3, role = ?4, share_pct = ?5, "
                 "capital_account_id = ?6, current_account_id = ?7, interest_rate_pct = ?8, "
                 "sort_order = ?9 WHERE id = ?1 AND company_id = ?2",
                 {s.id, company, s.name, s.role, s.share_pct, s.capital_account_id,
                  s.current_account_id, s.interest_rate_pct, s.sort_order});
}

// The statement touches only the stakeholders table, so removal of the dependent profit shares has
// to come from the database schema. A count of 0 means the company has no stakeholder with this
// id.
core::Result<std::int64_t> delete_stakeholder(db::Executor& ex, std::string_view company,
                                              std::string_view id) {
  return db::storage_result(
      ex.execute("DELETE FROM stakeholders WHERE id = ?1 AND company_id = ?2", {id, company}));
}

// False covers both an unknown id and one of another company, while a failed query remains an
// error and is not reported as false.
core::Result<bool> is_own_stakeholder(db::Executor& ex, std::string_view company,
                                      std::string_view id) {
  KORVANTA_TRY(
      n, db::fetch_count(ex, "SELECT COUNT(*) FROM stakeholders WHERE id = ?1 AND company_id = ?2",
                         {id, company}));
  return n > 0;
}

// ---- profit shares

core::Result<std::vector<ProfitShareItem>> list_profit_shares(
    db::Executor& ex, std::string_view company, std::optional<std::int32_t> fiscal_year) {
  // Unlike the shared column lists above, this text already holds the WHERE, so what follows must
  // begin with AND or ORDER BY.
  constexpr std::string_view columns =
      "SELECT id, company_id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, "
      "notes FROM partner_profit_shares WHERE company_id = ?1 ";
  // The year changes the condition, the order and the number of bound values together, hence two
  // separate statements. Without a year, the 2023 rows come before those of 2022, and within a
  // year they follow the stakeholder id.
  if (fiscal_year)
    return db::fetch_records<ProfitShareItem>(
        ex, std::string(columns) + "AND fiscal_year = ?2 ORDER BY stakeholder_id",
        {company, *fiscal_year});
  return db::fetch_records<ProfitShareItem>(
      ex, std::string(columns) + "ORDER BY fiscal_year DESC, stakeholder_id", {company});
}

// The rows come in no set order. The upsert keeps one row per company, stakeholder and year, so a
// caller can look an override up by its stakeholder id.
core::Result<std::vector<ShareOverride>> year_shares(db::Executor& ex, std::string_view company,
                                                     std::int32_t fiscal_year) {
  return db::fetch_records<ShareOverride>(
      ex,
      "SELECT stakeholder_id, share_pct, fixed_interest_amount FROM partner_profit_shares WHERE "
      "company_id = ?1 AND fiscal_year = ?2",
      {company, fiscal_year});
}

// Uses a row fetch instead of a plain run because RETURNING hands back the id in both cases. An
// update keeps the existing row's id: if the first save for a stakeholder and year gives 7, saving
// again with another share gives 7 too. Share, interest and notes are all replaced, so absent
// notes do not preserve earlier ones. The NewShare only views its texts and refers to its notes,
// so these must outlive the call.
core::Result<std::int64_t> upsert_profit_share(db::Executor& ex, std::string_view company,
                                               const NewShare& s) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "INSERT INTO partner_profit_shares (company_id, stakeholder_id, "
                        "fiscal_year, share_pct, fixed_interest_amount, notes, updated_at) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) ON CONFLICT(company_id, "
                        "stakeholder_id, fiscal_year) DO UPDATE SET share_pct = "
                        "excluded.share_pct, fixed_interest_amount = "
                        "excluded.fixed_interest_amount, notes = excluded.notes, updated_at = "
                        "datetime('now') RETURNING id",
                        {company, s.stakeholder_id, s.fiscal_year, s.share_pct,
                         s.fixed_interest_amount, s.notes})));
  // Reading the column is a fallible step of its own, so its result is converted just as the
  // query's was.
  return db::storage_result(row.i64("id"));
}

core::Result<std::int64_t> delete_profit_share(db::Executor& ex, std::string_view company,
                                               std::int64_t id) {
  return db::storage_result(ex.execute(
      "DELETE FROM partner_profit_shares WHERE id = ?1 AND company_id = ?2", {id, company}));
}

// ---- the fixed-asset register

core::Result<std::vector<fixed_assets::FixedAsset>> list_fixed_assets(db::Executor& ex,
                                                                      std::string_view company,
                                                                      const AssetFilter& filter) {
  std::string sql = std::string(kAssetColumns) + "WHERE company_id = ?1";
  std::vector<db::Param> params{std::string(company)};
  // The number of the next free placeholder; ?1 is the company. With a category the dates become
  // ?3 and ?4, without one ?2 and ?3.
  int next = 2;
  if (filter.category) {
    sql += fmt::format(" AND category = ?{}", next++);
    params.emplace_back(*filter.category);
  }
  // The period applies only when both days are given; one alone is ignored. Both ends are
  // inclusive: for 2023-01-01 to 2023-12-31, an asset bought on the last day or disposed of on the
  // first is listed, and one disposed of on 2022-12-31 is not. Stored date texts compare correctly
  // only in year-month-day form. The counter is not advanced here, so a condition added after this
  // one would first have to move it on by two.
  if (filter.first_day && filter.last_day) {
    sql +=
        fmt::format(" AND purchase_date <= ?{} AND (disposed_date IS NULL OR disposed_date >= ?{})",
                    next, next + 1);
    // The last day goes first because the purchase date condition, which uses it, holds the lower
    // placeholder number.
    params.emplace_back(*filter.last_day);
    params.emplace_back(*filter.first_day);
  }
  sql += " ORDER BY purchase_date, description";
  return db::fetch_records<fixed_assets::FixedAsset>(ex, sql, params);
}

core::Result<std::optional<fixed_assets::FixedAsset>> fixed_asset(db::Executor& ex,
                                                                  std::string_view company,
                                                                  std::string_view id) {
  return db::fetch_record<fixed_assets::FixedAsset>(
      ex, std::string(kAssetColumns) + "WHERE id = ?1 AND company_id = ?2", {id, company});
}

// Here the company comes from the record itself, not from an argument. With keep_existing, SQLite
// skips a row that breaks a uniqueness, NOT NULL or CHECK rule without raising an error, so
// success does not prove that a row was written. Without it, such a conflict fails the statement.
core::Status insert_fixed_asset(db::Executor& ex, const fixed_assets::FixedAsset& a,
                                bool keep_existing) {
  const std::string sql =
      std::string(keep_existing ? "INSERT OR IGNORE" : "INSERT") +
      " INTO fixed_assets (id, company_id, description, category, purchase_date, "
      "purchase_price, depreciation_method, depreciation_years, asset_account_id, "
      "accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
      "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  return db::run(ex, sql,
                 {a.id, a.company_id, a.description, a.category, a.purchase_date, a.purchase_price,
                  a.depreciation_method, a.depreciation_years, a.asset_account_id,
                  a.accumulated_depreciation_account_id, a.expense_account_id, a.disposed_date,
                  a.residual_value, a.notes});
}

// The id and company are bound last, as ?13 and ?14, the reverse of the stakeholder update, so a
// new column means renumbering them. The company argument only selects the row; it is never
// written, so an update cannot move an asset to another company. All twelve other columns are
// replaced.
core::Status update_fixed_asset(db::Executor& ex, std::string_view company,
                                const fixed_assets::FixedAsset& a) {
  return db::run(
      ex,
      "UPDATE fixed_assets SET description = ?1, category = ?2, purchase_date = ?3, "
      "purchase_price = ?4, depreciation_method = ?5, depreciation_years = ?6, "
      "asset_account_id = ?7, accumulated_depreciation_account_id = ?8, "
      "expense_account_id = ?9, disposed_date = ?10, residual_value = ?11, notes = "
      "?12 WHERE id = ?13 AND company_id = ?14",
      {a.description, a.category, a.purchase_date, a.purchase_price, a.depreciation_method,
       a.depreciation_years, a.asset_account_id, a.accumulated_depreciation_account_id,
       a.expense_account_id, a.disposed_date, a.residual_value, a.notes, a.id, company});
}

core::Result<std::int64_t> delete_fixed_asset(db::Executor& ex, std::string_view company,
                                              std::string_view id) {
  return db::storage_result(
      ex.execute("DELETE FROM fixed_assets WHERE id = ?1 AND company_id = ?2", {id, company}));
}

// Leaves out the company condition so that a caller can tell an unused id, which gives none, from
// one that another company already holds.
core::Result<std::optional<std::string>> asset_holder(db::Executor& ex, std::string_view id) {
  return first_id(
      db::fetch_record<CompanyRow>(ex, "SELECT company_id FROM fixed_assets WHERE id = ?1", {id}),
      &CompanyRow::company_id);
}

// Description and date are compared with the stored values as given, so the date has to be in the
// form the register stores.
core::Result<std::optional<std::string>> asset_by_purchase(db::Executor& ex,
                                                           std::string_view company,
                                                           std::string_view description,
                                                           std::string_view purchase_date) {
  return first_id(db::fetch_record<IdRow>(ex,
                                          "SELECT id FROM fixed_assets WHERE company_id = ?1 AND "
                                          "description = ?2 AND purchase_date = ?3",
                                          {company, description, purchase_date}),
                  &IdRow::id);
}

core::Result<std::vector<DepreciationAsset>> depreciation_assets(db::Executor& ex,
                                                                 std::string_view company,
                                                                 AssetOrder order) {
  // A sort order cannot be bound as a parameter, so it is joined into the statement, chosen from
  // three fixed texts and never from input. By category, SQLite puts assets without one first. The
  // last choice orders assets bought on the same day by id, whatever their descriptions say.
  const std::string_view by = order == AssetOrder::ByPurchase   ? "purchase_date, description"
                              : order == AssetOrder::ByCategory ? "category, purchase_date, "
                                                                  "description"
                                                                : "purchase_date, id";
  return db::fetch_records<DepreciationAsset>(
      ex,
      "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, "
      "depreciation_years, disposed_date, residual_value, expense_account_id, "
      "accumulated_depreciation_account_id FROM fixed_assets WHERE company_id = ?1 ORDER BY " +
          std::string(by),
      {company});
}

// Disposed assets are included, with their disposal date, so the caller decides whether they
// count.
core::Result<std::vector<RegisterAsset>> register_assets(db::Executor& ex,
                                                         std::string_view company) {
  return db::fetch_records<RegisterAsset>(
      ex,
      "SELECT id, description, purchase_date, purchase_price, disposed_date FROM fixed_assets "
      "WHERE company_id = ?1 ORDER BY purchase_date, description",
      {company});
}

// ---- the books

core::Result<std::vector<BookedLine>> account_lines(db::Executor& ex, std::string_view company,
                                                    std::int32_t fiscal_year,
                                                    const std::vector<std::string>& account_ids) {
  // The account ids continue after the company and year, hence the start at 3. COALESCE prefers
  // the base amount and falls back to the line's own amount. The LEFT JOIN keeps lines whose
  // transaction has no journal, with an empty journal type. Opening lines are kept as well; the
  // period and journal type are returned so that the caller can tell them apart.
  const std::string sql = fmt::format(
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, "
      "j.journal_type FROM transaction_lines tl JOIN transactions t ON t.company_id = "
      "tl.company_id AND t.id = tl.transaction_id LEFT JOIN journals j ON j.company_id = "
      "t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
      "t.is_posted = 1 AND tl.account_id IN ({})",
      fmt::join(db::numbered_placeholders(0, account_ids.size(), 3), ", "));
  // The values must follow the placeholder order: company, year, then the ids in list order.
  std::vector<db::Param> params{std::string(company), fiscal_year};
  for (const auto& id : account_ids) params.emplace_back(id);
  return db::fetch_records<BookedLine>(ex, sql, params);
}

// Filters the opening out in SQL, unlike account_lines. The NULL test is needed because a
// transaction without a journal has a NULL type, and NULL <> 'Opening' is not true in SQL, so its
// lines would drop out. A period 3 line without a journal thus stays, while one in period 0 or in
// an Opening journal goes.
core::Result<std::vector<BookedLine>> result_lines(db::Executor& ex, std::string_view company,
                                                   std::int32_t fiscal_year) {
  // The year's bookings, then their lines: the join order is pinned (CROSS JOIN), since led by
  // the lines it reads every line of every year.
  return db::fetch_records<BookedLine>(
      ex,
      "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, "
      "j.journal_type FROM transactions t CROSS JOIN transaction_lines tl ON t.company_id = "
      "tl.company_id AND t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
      "t.company_id AND la.id = tl.account_id LEFT JOIN journals j ON j.company_id = "
      "t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
      "t.is_posted = 1 AND la.account_type = 'ProfitLoss' AND t.period_number <> 0 AND "
      "(j.journal_type IS NULL OR j.journal_type <> 'Opening')",
      {company, fiscal_year});
}

// The prefix becomes a LIKE pattern by adding "%", so an empty one matches any description, and
// "%" or "_" within it act as wildcards. SQLite's LIKE by default ignores the case of ASCII
// letters. Posting status is not checked, so an unposted booking is found too.
core::Result<std::optional<std::int64_t>> booking_by_prefix(db::Executor& ex,
                                                            std::string_view company,
                                                            std::int32_t fiscal_year,
                                                            std::string_view journal_id,
                                                            std::string_view prefix) {
  KORVANTA_TRY(row, db::fetch_record<BookingRow>(
                        ex,
                        "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 "
                        "AND journal_id = ?3 AND description LIKE ?4 LIMIT 1",
                        {company, fiscal_year, journal_id, std::string(prefix) + "%"}));
  // The id is a number, so first_id, which handles text members, does not fit and the empty case
  // is passed on by hand.
  if (!row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(row->id);
}

// None means that no company has this id; a company without a city still gives a record, with the
// city empty.
core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex,
                                                        std::string_view company) {
  return db::fetch_record<CompanyFacts>(ex, "SELECT name, city FROM companies WHERE id = ?1",
                                        {company});
}

}  // namespace korvanta::annual_report::storage
