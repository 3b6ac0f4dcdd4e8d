#include "reports/repository.h"

#include "db/fetch.h"

namespace korvanta::reports::storage {

namespace {

struct NameRow {
  std::string name;
};

}  // namespace

}  // namespace korvanta::reports::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<reports::storage::NameRow> =
    db::row(db::req(&reports::storage::NameRow::name, "name"));
template <>
inline constexpr auto db::row_schema<reports::storage::RelationLine> =
    db::row(db::req(&reports::storage::RelationLine::relation_id, "relation_id"),
            db::opt(&reports::storage::RelationLine::relation_name, "relation_name"),
            db::req(&reports::storage::RelationLine::date, "date"),
            db::req(&reports::storage::RelationLine::amount, "amt"),
            db::req(&reports::storage::RelationLine::debit_credit, "debit_credit"));
}  // namespace korvanta

namespace korvanta::reports::storage {

core::Result<std::vector<ledger::LedgerAccount>> all_accounts(db::Executor& ex,
                                                              std::string_view company_id) {
  return db::fetch_records<ledger::LedgerAccount>(
      ex, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id", {company_id});
}

core::Status each_relation_line(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year, std::string_view account_pattern,
                                const std::function<bool(const RelationLine&)>& on_line) {
  // The year's bookings, then each one's lines by the booking. The relation index would read the
  // relation lines of every year: leading the join, once; inside it, for each booking. So the
  // join order is pinned (CROSS JOIN) and the unary + keeps the relation test off the index.
  return db::each_record<RelationLine>(
      ex,
      "SELECT tl.relation_id, r.name AS relation_name, t.date, "
      "COALESCE(tl.base_amount, tl.amount) AS amt, tl.debit_credit "
      "FROM transactions t CROSS JOIN transaction_lines tl "
      "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
      "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND +tl.relation_id IS NOT NULL "
      "AND t.is_posted = 1 AND tl.account_id LIKE ?3",
      {company_id, fiscal_year, account_pattern}, on_line);
}

core::Result<std::optional<std::string>> company_name(db::Executor& ex,
                                                      std::string_view company_id) {
  KORVANTA_TRY(row,
               db::fetch_record<NameRow>(ex, "SELECT name FROM companies WHERE id = ?1", {company_id}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->name));
}

}  // namespace korvanta::reports::storage
