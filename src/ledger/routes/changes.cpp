/*
 * Creates, updates and deletes ledger accounts, each in the same shape: begin a write transaction,
 * describe the change to the gate with a JSON payload, and pass a lambda that does the storage
 * call. gated_change runs the lambda only when the gate does not hold the change, and commits in
 * either case. An error on the way returns before that commit, so neither the change nor the
 * gate's record is committed.
 */
#include "ledger/routes/changes.h"

#include "core/text.h"
#include "json/json.h"
#include "ledger/account_records.h"
#include "ledger/ledger_account_repository.h"
#include "ledger/routes/gated_change.h"

namespace korvanta::ledger {

namespace {
// Shared by the three functions so that the gate judges create, update and delete under one entity
// type.
constexpr std::string_view kEntity = "ledger_account";
}  // namespace

core::Result<ChangeAnswer> create_account(const state::AppState& state,
                                          const LedgerAccount& account,
                                          std::optional<std::string> requested_by) {
  // The write lock is taken before the gate reads, so no other writer can come between its
  // judgement and the insert.
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  // The entity id is nullopt because no stored account exists yet; the new id reaches the gate
  // inside the payload.
  return gated_change(
      state, tx,
      {account.company_id, kEntity, "create", std::nullopt, json::to_text(account),
       std::move(requested_by)},
      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
        // Trimming serves the test only: an id of three spaces is refused, while an accepted
        // account is inserted as it was received.
        if (core::trim(account.id).empty())
          return core::fail(core::DomainError::validation("Account ID cannot be empty"));
        if (core::trim(account.description).empty())
          return core::fail(core::DomainError::validation("Account description cannot be empty"));
        KORVANTA_CHECK(storage::insert_account(ex, account));
        return ChangeAnswer::created(account.id);
      });
}

core::Result<ChangeAnswer> update_account(const state::AppState& state,
                                          const LedgerAccount& account,
                                          std::optional<std::string> requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  return gated_change(state, tx,
                      {account.company_id, kEntity, "update", account.id, json::to_text(account),
                       std::move(requested_by)},
                      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                        // updated() means that storage reported no error, not that a row was
                        // found.
                        KORVANTA_CHECK(storage::update_account(ex, account));
                        return ChangeAnswer::updated();
                      });
}

core::Result<ChangeAnswer> delete_account(const state::AppState& state,
                                          std::string_view company_id, std::string_view id,
                                          std::optional<std::string> requested_by) {
  // The stored account is read under the same write lock as the gate and the delete.
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  // Read ahead of the gate, so that an unknown account ends in NotFound before an approval can be
  // recorded for it, and so that the payload can show what would be deleted.
  KORVANTA_TRY(stored, storage::get_account(tx, company_id, id));
  if (!stored) return core::fail(core::DomainError::not_found("LedgerAccount", std::string(id)));
  return gated_change(state, tx,
                      {company_id, kEntity, "delete", id, json::to_text(*stored),
                       std::move(requested_by)},
                      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
                        KORVANTA_CHECK(storage::delete_account(ex, company_id, id));
                        return ChangeAnswer::deleted();
                      });
}

}  // namespace korvanta::ledger
