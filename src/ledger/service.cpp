#include "ledger/service.h"

#include <array>
#include <span>

#include "core/text.h"
#include "db/fetch.h"
#include "json/json.h"

namespace korvanta::ledger {

namespace {

constexpr std::string_view kEntity = "ledger_account";

// Runs the gate and, unless it holds the change, the change itself, in one write transaction.
template <class Change>
core::Result<ChangeAnswer> gated_in(db::Transaction& tx, std::string_view company,
                                    std::string_view operation,
                                    std::optional<std::string_view> id, const std::string& payload,
                                    Change&& change) {
  KORVANTA_TRY(gate, gate_entity_change(tx, company, kEntity, operation, id, payload,
                                        std::nullopt));
  if (gate.pending) {
    KORVANTA_CHECK(db::storage_status(tx.commit()));
    return ChangeAnswer::pending(std::move(gate.pending_change_id));
  }
  KORVANTA_TRY(answer, change(static_cast<db::Executor&>(tx)));
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return answer;
}

template <class Change>
core::Result<ChangeAnswer> gated(const db::Pool& pool, std::string_view company,
                                 std::string_view operation, std::optional<std::string_view> id,
                                 const std::string& payload, Change&& change) {
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  return gated_in(tx, company, operation, id, payload, std::forward<Change>(change));
}
}  // namespace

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

core::Result<ChangeAnswer> create_account(const db::Pool& pool, const LedgerAccount& account) {
  return gated(pool, account.company_id, "create", std::nullopt, json::to_text(account),
               [&](db::Executor& tx) -> core::Result<ChangeAnswer> {
                 if (core::trim(account.id).empty())
                   return core::fail(core::DomainError::validation("Account ID cannot be empty"));
                 if (core::trim(account.description).empty())
                   return core::fail(
                       core::DomainError::validation("Account description cannot be empty"));
                 KORVANTA_CHECK(storage::insert_account(tx, account));
                 return ChangeAnswer::created(account.id);
               });
}

core::Result<ChangeAnswer> update_account(const db::Pool& pool, const LedgerAccount& account) {
  return gated(pool, account.company_id, "update", account.id, json::to_text(account),
               [&](db::Executor& tx) -> core::Result<ChangeAnswer> {
                 KORVANTA_CHECK(storage::update_account(tx, account));
                 return ChangeAnswer::updated();
               });
}

core::Result<ChangeAnswer> delete_account(const db::Pool& pool, std::string_view company_id,
                                          std::string_view id) {
  // The stored account is read under the same write lock as the gate and the delete.
  KORVANTA_TRY(tx, db::storage_result(pool.begin_immediate()));
  KORVANTA_TRY(stored, storage::get_account(tx, company_id, id));
  if (!stored) return core::fail(core::DomainError::not_found("LedgerAccount", std::string(id)));
  return gated_in(tx, company_id, "delete", id, json::to_text(*stored),
               [&](db::Executor& tx) -> core::Result<ChangeAnswer> {
                 KORVANTA_CHECK(storage::delete_account(tx, company_id, id));
                 return ChangeAnswer::deleted();
               });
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
