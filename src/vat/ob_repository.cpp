#include "vat/ob_repository.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta {
template <>
inline constexpr auto db::row_schema<vat::storage::ObMappingRow> =
    db::row(db::req(&vat::storage::ObMappingRow::rubriek, "rubriek"),
            db::req(&vat::storage::ObMappingRow::account_id, "account_id"),
            db::req(&vat::storage::ObMappingRow::description, "description"));
}  // namespace korvanta

namespace korvanta::vat::storage {
namespace {
// The rows behind a WorksheetLine and an IcpLine, which point into them for the callback.
struct StoredWorksheetLine {
  std::string account_id, debit_credit, amount;
  std::int64_t settlement = 0, transaction_id = 0;
};
struct StoredIcpLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string debit_credit, amount;
  std::optional<std::string> relation_name, tax_registration_country, tax_ident;
};
}  // namespace
}  // namespace korvanta::vat::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<vat::storage::StoredWorksheetLine> =
    db::row(db::req(&vat::storage::StoredWorksheetLine::account_id, "account_id"),
            db::req(&vat::storage::StoredWorksheetLine::debit_credit, "debit_credit"),
            db::req(&vat::storage::StoredWorksheetLine::amount, "amount"),
            db::req(&vat::storage::StoredWorksheetLine::settlement, "settlement"),
            db::req(&vat::storage::StoredWorksheetLine::transaction_id, "transaction_id"));
template <>
inline constexpr auto db::row_schema<vat::storage::MarginSale> =
    db::row(db::req(&vat::storage::MarginSale::transaction_id, "sale_transaction_id"),
            db::req(&vat::storage::MarginSale::purchase_price, "purchase_price"),
            db::req(&vat::storage::MarginSale::sale_price, "sale_price"));
template <>
inline constexpr auto db::row_schema<vat::storage::StoredIcpLine> =
    db::row(db::req(&vat::storage::StoredIcpLine::account_id, "account_id"),
            db::opt(&vat::storage::StoredIcpLine::relation_id, "relation_id"),
            db::req(&vat::storage::StoredIcpLine::debit_credit, "debit_credit"),
            db::req(&vat::storage::StoredIcpLine::amount, "amount"),
            db::opt(&vat::storage::StoredIcpLine::relation_name, "name"),
            db::opt(&vat::storage::StoredIcpLine::tax_registration_country,
                    "tax_registration_country"),
            db::opt(&vat::storage::StoredIcpLine::tax_ident, "tax_ident"));
}  // namespace korvanta

namespace korvanta::vat::storage {

namespace {

// "?first, ?first+1, ..." for `count` placeholders.
std::string placeholders(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += fmt::format("?{}", first + i);
  }
  return out;
}

}  // namespace

core::Result<std::vector<ObMappingRow>> list_ob_mapping(db::Executor& ex,
                                                        std::string_view company_id) {
  KORVANTA_TRY(rows, db::fetch_records<ObMappingRow>(
                         ex,
                         "SELECT rubriek, account_id, description FROM ob_rubriek_mapping WHERE "
                         "company_id = ?1 ORDER BY rubriek, account_id",
                         {company_id}));
  // A mapping saved without words of its own is listed with the box's.
  for (auto& row : rows)
    if (row.description.empty()) row.description = std::string(ob_key_label(row.rubriek));
  return rows;
}

core::Status replace_ob_mapping(db::Executor& ex, std::string_view company_id,
                                std::string_view rubriek,
                                const std::vector<std::string>& account_ids,
                                std::string_view description) {
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_CHECK(db::run(*scope,
                         "DELETE FROM ob_rubriek_mapping WHERE company_id = ?1 AND rubriek = ?2",
                         {company_id, rubriek}));
  for (const auto& account : account_ids)
    KORVANTA_CHECK(db::run(*scope,
                           "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, "
                           "description) VALUES (?1, ?2, ?3, ?4)",
                           {company_id, rubriek, account, description}));
  return db::storage_status(scope.commit());
}

core::Status add_ob_mapping_if_none(db::Executor& ex, std::string_view company_id,
                                    const ObMapping& mapping) {
  KORVANTA_TRY(rows, db::fetch_count(
                         ex, "SELECT COUNT(*) FROM ob_rubriek_mapping WHERE company_id = ?1",
                         {company_id}));
  if (rows > 0) return {};
  for (const auto& [key, accounts] : mapping)
    for (const auto& account : accounts)
      KORVANTA_CHECK(db::run(ex,
                             "INSERT OR IGNORE INTO ob_rubriek_mapping (company_id, rubriek, "
                             "account_id, description) VALUES (?1, ?2, ?3, ?4)",
                             {company_id, key, account, ob_key_label(key)}));
  return {};
}

core::Status add_missing_ob_mapping(db::Executor& ex, std::string_view company_id,
                                    const ObMapping& mapping) {
  for (const auto& [key, accounts] : mapping)
    for (const auto& account : accounts)
      KORVANTA_CHECK(db::run(ex,
                             "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, "
                             "description) SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM "
                             "ob_rubriek_mapping WHERE company_id = ?1 AND account_id = ?3)",
                             {company_id, key, account, ob_key_label(key)}));
  return {};
}

core::Status each_worksheet_line(db::Executor& ex, std::string_view company_id,
                                 const WorksheetSelection& s,
                                 const std::function<bool(const WorksheetLine&)>& on_line) {
  if (s.accounts.empty()) return {};
  // Placeholders in the order the values are bound: the settlement accounts, the company, the
  // year, the period range, the mapped accounts. A transaction with any line on a settlement
  // account is a settlement booking; the index on (company_id, transaction_id) answers that
  // per line without a second pass. The unary plus keeps the account filter off the account
  // index: looked up per transaction through that index, every transaction would read all the
  // lines of the account, where reading its own lines by transaction stays linear. The same
  // holds for the settlement test, which the planner took through the account index with the
  // statistics of an empty ledger.
  const std::size_t n = s.settlement_accounts.size();
  const std::string settlement =
      n == 0 ? std::string("0")
             : fmt::format(
                   "EXISTS (SELECT 1 FROM transaction_lines s WHERE s.company_id = tl.company_id "
                   "AND s.transaction_id = tl.transaction_id AND +s.account_id IN ({}))",
                   placeholders(1, n));
  const std::string sql = fmt::format(
      "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, "
      "{} AS settlement, tl.transaction_id "
      "FROM transaction_lines tl JOIN transactions t "
      "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "WHERE tl.company_id = ?{} AND t.fiscal_year = ?{} AND t.period_number BETWEEN ?{} AND ?{} "
      "AND t.is_posted = 1 AND +tl.account_id IN ({})",
      settlement, n + 1, n + 2, n + 3, n + 4, placeholders(n + 5, s.accounts.size()));
  std::vector<db::Param> params;
  params.reserve(n + 4 + s.accounts.size());
  for (const auto& a : s.settlement_accounts) params.emplace_back(a);
  params.emplace_back(company_id);
  params.emplace_back(static_cast<std::int64_t>(s.fiscal_year));
  params.emplace_back(s.from_period);
  params.emplace_back(s.to_period);
  for (const auto& a : s.accounts) params.emplace_back(a);
  return db::each_record<StoredWorksheetLine>(ex, sql, params, [&](const StoredWorksheetLine& l) {
    return on_line(WorksheetLine{l.account_id, l.debit_credit, l.amount, l.settlement != 0,
                                 l.transaction_id});
  });
}

core::Result<std::vector<MarginSale>> margin_sales(db::Executor& ex, std::string_view company_id,
                                                   const WorksheetSelection& s) {
  // The goods of the company that were sold, each with the booking of its sale when that booking
  // is posted in the range; read through the goods' own index and the bookings' key.
  return db::fetch_records<MarginSale>(
      ex,
      "SELECT g.sale_transaction_id, g.purchase_price, COALESCE(g.sale_price, '') AS sale_price "
      "FROM margin_goods g JOIN transactions t "
      "ON t.company_id = g.company_id AND t.id = g.sale_transaction_id "
      "WHERE g.company_id = ?1 AND g.status = 'sold' AND t.fiscal_year = ?2 "
      "AND t.period_number BETWEEN ?3 AND ?4 AND t.is_posted = 1",
      {company_id, static_cast<std::int64_t>(s.fiscal_year), s.from_period, s.to_period});
}

core::Status each_icp_line(db::Executor& ex, std::string_view company_id,
                           const QuarterBookings& quarter,
                           const std::vector<std::string>& accounts,
                           const std::function<bool(const IcpLine&)>& on_line) {
  // The periods are our own integers; the dates and every account are bound values, so the
  // statement text changes only with the quarter and the number of accounts. The lines are read
  // per transaction of the quarter (by its dates or its periods), not through the account index
  // (see worksheet_lines).
  const std::string bookings =
      quarter.dates ? std::string("t.date BETWEEN ?2 AND ?3")
                    : fmt::format("t.fiscal_year = ?2 AND t.period_number BETWEEN {} AND {}",
                                  quarter.first_period, quarter.last_period);
  const std::size_t first_account = quarter.dates ? 4 : 3;
  const std::string sql = fmt::format(
      "SELECT tl.account_id, tl.relation_id, tl.debit_credit, "
      "COALESCE(tl.base_amount, tl.amount) AS amount, r.name, r.tax_registration_country, "
      "r.tax_ident "
      "FROM transaction_lines tl JOIN transactions t "
      "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
      "WHERE tl.company_id = ?1 AND {} AND t.is_posted = 1 AND +tl.account_id IN ({})",
      bookings, placeholders(first_account, accounts.size()));
  std::vector<db::Param> params;
  params.reserve(3 + accounts.size());
  params.emplace_back(company_id);
  if (quarter.dates) {
    params.emplace_back(quarter.dates->first);
    params.emplace_back(quarter.dates->second);
  } else {
    params.emplace_back(static_cast<std::int64_t>(quarter.fiscal_year));
  }
  for (const auto& a : accounts) params.emplace_back(a);
  return db::each_record<StoredIcpLine>(ex, sql, params, [&](const StoredIcpLine& l) {
    return on_line(IcpLine{l.account_id, l.relation_id, l.debit_credit, l.amount,
                           l.relation_name, l.tax_registration_country, l.tax_ident});
  });
}

}  // namespace korvanta::vat::storage
