#include "ledger/service.h"

#include <array>
#include <span>

#include "db/fetch.h"

namespace korvanta::ledger {

core::Result<std::optional<LedgerAccount>> get_account(const db::Pool& pool,
                                                       std::string_view company_id,
                                                       std::string_view id) {
  db::Pool ex = pool;
  return storage::get_account(ex, company_id, id);
}

core::Result<db::PaginatedResult<LedgerAccount>> list_accounts(const db::Pool& pool,
                                                               std::string_view company_id,
                                                               const AccountFilter& filter,
                                                               const db::ListParams& params) {
  db::Pool ex = pool;
  return storage::list_accounts(ex, company_id, filter, params);
}

core::Result<AccountBalance> account_balance(const db::Pool& pool, std::string_view company_id,
                                             std::string_view account_id,
                                             std::int32_t fiscal_year,
                                             std::optional<std::uint8_t> up_to_period) {
  db::Pool ex = pool;
  return storage::account_balance(ex, company_id, account_id, fiscal_year, up_to_period);
}

core::Result<db::PaginatedResult<AccountEntry>> account_entries(const db::Pool& pool,
                                                                std::string_view company_id,
                                                                std::string_view account_id,
                                                                std::int32_t fiscal_year,
                                                                const db::ListParams& page) {
  constexpr std::string_view kFrom =
      "FROM transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND "
      "tl.transaction_id = t.id WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND "
      "t.fiscal_year = ?3 AND t.is_posted = 1";
  const std::array<db::Param, 5> binds{db::Param(company_id), db::Param(account_id),
                                       db::Param(fiscal_year),
                                       db::Param(static_cast<std::int64_t>(page.per_page)),
                                       db::Param(db::page_offset(page))};
  const std::span<const db::Param> all(binds);
  db::Pool ex = pool;
  return db::fetch_page<AccountEntry>(
      ex, company_id,
      {.count_sql = std::string("SELECT COUNT(*) ") + std::string(kFrom),
       .count_params = all.first(3),
       .page_sql = std::string("SELECT tl.transaction_id, tl.line_nr, t.journal_id, t.date AS "
                               "tx_date, t.description AS tx_desc, tl.description, tl.amount, "
                               "tl.debit_credit, tl.relation_id, tl.doc_ref ") +
                   std::string(kFrom) + " ORDER BY t.date, t.id, tl.line_nr LIMIT ?4 OFFSET ?5",
       .page_params = all},
      page);
}

}  // namespace korvanta::ledger
