/*
 * Holds the SQL for the goods and their period totals, and maps result columns to records by name
 * through the row schemas. A good starts as in_stock in insert_good and leaves that status through
 * mark_sold or write_off_in_stock, whose updates apply only while it is still in stock. The ids of
 * the transactions are written afterwards by the two link functions. Reports draw on sold_between
 * and the two price lists, while computed totals are stored and listed separately. No function
 * opens a transaction itself; each works on the executor it is given.
 */
#include "margin/repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::margin::storage {

// Rows of the statements below that no caller sees; a NULL price reads as none.
struct PurchasePriceRow {
  std::optional<std::string> price;
};
// Same shape as PurchasePriceRow but a type of its own, because row_schema holds one mapping per
// type and this one reads another column.
struct SalePriceRow {
  std::optional<std::string> price;
};

}  // namespace korvanta::margin::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<margin::storage::PurchasePriceRow> =
    db::row(db::opt(&margin::storage::PurchasePriceRow::price, "purchase_price"));
template <>
inline constexpr auto db::row_schema<margin::storage::SalePriceRow> =
    db::row(db::opt(&margin::storage::SalePriceRow::price, "sale_price"));
// Names the same fourteen columns as kGoodColumns; a column added to one must be added to the
// other. The opt members are those a good may lack: its relations, its linked transactions and,
// until it is sold, its sale date and price.
template <>
inline constexpr auto db::row_schema<margin::MarginGood> =
    db::row(db::req(&margin::MarginGood::id, "id"),
            db::req(&margin::MarginGood::company_id, "company_id"),
            db::req(&margin::MarginGood::description, "description"),
            db::req(&margin::MarginGood::purchase_date, "purchase_date"),
            db::req(&margin::MarginGood::purchase_price, "purchase_price"),
            db::opt(&margin::MarginGood::purchase_relation_id, "purchase_relation_id"),
            db::opt(&margin::MarginGood::purchase_transaction_id, "purchase_transaction_id"),
            db::opt(&margin::MarginGood::sale_date, "sale_date"),
            db::opt(&margin::MarginGood::sale_price, "sale_price"),
            db::opt(&margin::MarginGood::sale_relation_id, "sale_relation_id"),
            db::opt(&margin::MarginGood::sale_transaction_id, "sale_transaction_id"),
            db::req(&margin::MarginGood::status, "status"),
            db::req(&margin::MarginGood::category, "category"),
            db::req(&margin::MarginGood::created_at, "created_at"));
// The company is not part of the record, which is why store_period_totals takes it as a separate
// argument.
template <>
inline constexpr auto db::row_schema<margin::PeriodTotalRow> =
    db::row(db::req(&margin::PeriodTotalRow::fiscal_year, "fiscal_year"),
            db::req(&margin::PeriodTotalRow::period_number, "period_number"),
            db::req(&margin::PeriodTotalRow::total_purchases, "total_purchases"),
            db::req(&margin::PeriodTotalRow::total_sales, "total_sales"),
            db::req(&margin::PeriodTotalRow::margin, "margin"),
            db::req(&margin::PeriodTotalRow::vat_on_margin, "vat_on_margin"));
}  // namespace korvanta

namespace korvanta::margin::storage {

namespace {

// Ends inside the WHERE clause with ?1 taken by the company. Callers can therefore append only
// further " AND ..." conditions or an ORDER BY, and their own placeholders start at ?2.
constexpr std::string_view kGoodColumns =
    "SELECT id, company_id, description, purchase_date, purchase_price, purchase_relation_id, "
    "purchase_transaction_id, sale_date, sale_price, sale_relation_id, sale_transaction_id, "
    "status, category, created_at FROM margin_goods WHERE company_id = ?1";

// The prices of the rows, a NULL one as the empty text.
template <class PriceRow>
core::Result<std::vector<std::string>> prices(db::Executor& ex, std::string_view sql,
                                              db::Params params) {
  KORVANTA_TRY(rows, db::fetch_records<PriceRow>(ex, sql, params));
  std::vector<std::string> out;
  out.reserve(rows.size());
  // Moves the text out of each row instead of copying it. A row without a price still yields an
  // element, so the result has as many entries as rows matched, and whoever parses the prices has
  // to expect an empty text.
  for (auto& row : rows) out.push_back(std::move(row.price).value_or(""));
  return out;
}

}  // namespace

core::Result<std::vector<MarginGood>> list_goods(db::Executor& ex, std::string_view company_id,
                                                 const GoodsListQuery& q) {
  // Each filter given (an empty one counts) adds its condition with the next placeholder.
  std::string sql(kGoodColumns);
  // The company comes first to match ?1 in kGoodColumns. From here on the size of this list is
  // also the number of the last placeholder used.
  std::vector<db::Param> params{db::Param(company_id)};
  auto filter = [&](const std::optional<std::string>& value, std::string_view condition) {
    if (!value) return;
    // Must come before the size is read below, since the new size is the number of this
    // placeholder. With no status, category "art" and date_from "2024-01-01", the SQL gains " AND
    // category = ?2 AND purchase_date >= ?3". The value itself is bound and never becomes part of
    // the SQL text.
    params.emplace_back(*value);
    sql += " AND ";
    sql += condition;
    sql += std::to_string(params.size());
  };
  filter(q.status, "status = ?");
  filter(q.category, "category = ?");
  // Both date bounds are inclusive. Dates written like 2024-01-31 sort as text in calendar order,
  // so a plain comparison is enough for them.
  filter(q.date_from, "purchase_date >= ?");
  filter(q.date_to, "purchase_date <= ?");
  // Goods bought on the same date have no fixed order among themselves.
  sql += " ORDER BY purchase_date DESC";
  return db::fetch_records<MarginGood>(ex, sql, params);
}

// A good of another company matches no row, just like an unknown id, so the caller cannot tell the
// two apart.
core::Result<std::optional<MarginGood>> get_good(db::Executor& ex, std::string_view company_id,
                                                 std::string_view id) {
  return db::fetch_record<MarginGood>(ex, std::string(kGoodColumns) + " AND id = ?2",
                                      {company_id, id});
}

// The sale date decides, not the purchase date: a good bought in 2023 and sold on 2024-02-01 falls
// in the range 2024-01-01 to 2024-03-31. Both ends of the range count.
core::Result<std::vector<MarginGood>> sold_between(db::Executor& ex, std::string_view company_id,
                                                   std::string_view from, std::string_view to) {
  return db::fetch_records<MarginGood>(
      ex,
      std::string(kGoodColumns) +
          " AND status = 'sold' AND sale_date >= ?2 AND sale_date <= ?3 ORDER BY sale_date",
      {company_id, from, to});
}

core::Result<std::int64_t> count_in_stock(db::Executor& ex, std::string_view company_id) {
  return db::fetch_count(
      ex, "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?1 AND status = 'in_stock'",
      {company_id});
}

// The status is a literal in the statement, so a new good cannot start as anything but in stock.
// purchase_transaction_id stays out until link_purchase fills it. created_at is not given either,
// yet the row schema requires it, so its value has to come from the table.
core::Status insert_good(db::Executor& ex, std::string_view company_id, const NewGood& g) {
  return db::run(ex,
                 "INSERT INTO margin_goods (id, company_id, description, purchase_date, "
                 "purchase_price, purchase_relation_id, status, category) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'in_stock', ?7)",
                 {g.id, company_id, g.description, g.purchase_date, g.purchase_price,
                  g.purchase_relation_id, g.category});
}

core::Status link_purchase(db::Executor& ex, std::string_view company_id, std::string_view id,
                           std::int64_t transaction_id) {
  // Placeholders are numbered, so the argument order follows the numbers and not the text: ?3
  // stands first in the SQL but is the third argument.
  return db::run(ex,
                 "UPDATE margin_goods SET purchase_transaction_id = ?3 "
                 "WHERE company_id = ?1 AND id = ?2",
                 {company_id, id, transaction_id});
}

core::Result<bool> write_off_in_stock(db::Executor& ex, std::string_view company_id,
                                      std::string_view id) {
  // Test and change are one statement, so no other sale or write-off can slip in between them, as
  // it could after a separate read of the status.
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "UPDATE margin_goods SET status = 'written_off' WHERE company_id = "
                            "?1 AND id = ?2 AND status = 'in_stock'",
                            {company_id, id})));
  // False covers an unknown id, a good of another company and a good already sold or written off.
  // A second call for the same good therefore answers false and changes nothing.
  return changed == 1;
}

// Status, date and price change in one update, so no reader finds a good marked sold without its
// sale data. The in_stock condition lets only one of two competing sales succeed, and it also
// keeps a written-off good from being sold.
core::Result<bool> mark_sold(db::Executor& ex, std::string_view company_id, std::string_view id,
                             std::string_view sale_date, std::string_view sale_price,
                             const std::optional<std::string>& sale_relation_id) {
  KORVANTA_TRY(changed,
               db::storage_result(ex.execute(
                   "UPDATE margin_goods SET status = 'sold', sale_date = ?3, sale_price = ?4, "
                   "sale_relation_id = ?5 WHERE company_id = ?1 AND id = ?2 "
                   "AND status = 'in_stock'",
                   {company_id, id, sale_date, sale_price, sale_relation_id})));
  return changed == 1;
}

// Matches on company and id without looking at the status; calling it only after mark_sold
// answered true is up to the caller.
core::Status link_sale(db::Executor& ex, std::string_view company_id, std::string_view id,
                       std::int64_t transaction_id) {
  return db::run(ex,
                 "UPDATE margin_goods SET sale_transaction_id = ?3 "
                 "WHERE company_id = ?1 AND id = ?2",
                 {company_id, id, transaction_id});
}

// Purchases count in the period of buying and sales in the period of selling, independently of
// each other. A good bought in January for 100 and sold in March for 150 adds "100" to January
// here and "150" to March in sale_prices.
core::Result<std::vector<std::string>> purchase_prices(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view from,
                                                       std::string_view to) {
  return prices<PurchasePriceRow>(ex,
                                  "SELECT purchase_price FROM margin_goods WHERE company_id = ?1 "
                                  "AND purchase_date >= ?2 AND purchase_date <= ?3",
                                  {company_id, from, to});
}

// The texts come back unsummed and in no particular order, which is enough for adding them up.
core::Result<std::vector<std::string>> sale_prices(db::Executor& ex, std::string_view company_id,
                                                   std::string_view from, std::string_view to) {
  return prices<SalePriceRow>(ex,
                              "SELECT sale_price FROM margin_goods WHERE company_id = ?1 AND "
                              "status = 'sold' AND sale_date >= ?2 AND sale_date <= ?3",
                              {company_id, from, to});
}

core::Status store_period_totals(db::Executor& ex, std::string_view company_id,
                                 const PeriodTotalRow& r) {
  // Storing a period again replaces its figures and does not add to them: total sales of 500
  // followed by 450 leave one row with 450. The conflict clause depends on a unique index or
  // primary key over company, year and period; without one the database rejects the statement.
  return db::run(ex,
                 "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, "
                 "total_purchases, total_sales, margin, vat_on_margin) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT (company_id, fiscal_year, period_number) DO UPDATE SET "
                 "total_purchases = excluded.total_purchases, total_sales = excluded.total_sales, "
                 "margin = excluded.margin, vat_on_margin = excluded.vat_on_margin",
                 {company_id, r.fiscal_year, r.period_number, r.total_purchases, r.total_sales,
                  r.margin, r.vat_on_margin});
}

// Periods never stored are simply missing from the list, so a position in it is not a period
// number; read period_number instead.
core::Result<std::vector<PeriodTotalRow>> list_period_totals(db::Executor& ex,
                                                             std::string_view company_id,
                                                             std::int32_t fiscal_year) {
  return db::fetch_records<PeriodTotalRow>(
      ex,
      "SELECT fiscal_year, period_number, total_purchases, total_sales, margin, vat_on_margin "
      "FROM margin_period_totals WHERE company_id = ?1 AND fiscal_year = ?2 "
      "ORDER BY period_number",
      {company_id, fiscal_year});
}

}  // namespace korvanta::margin::storage
