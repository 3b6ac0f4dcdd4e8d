/*
 * Connects ledger accounts to the approval code: kAccounts gives it the functions that change an
 * account and show one about to be deleted, and apply_account_change() carries out a change from
 * its JSON payload. Both work on the executor they are given.
 */
#include "ledger/changes.h"

#include "approvals/apply.h"
#include "approvals/change_payloads.h"
#include "core/text.h"
#include "ledger/account_records.h"
#include "ledger/ledger_account_repository.h"

namespace korvanta::ledger {

namespace {

// Trimming is for the check alone; the id and description are passed on with the spaces they came
// with.
core::Status insert_checked(db::Executor& ex, const LedgerAccount& account) {
  if (core::trim(account.id).empty())
    return core::fail(core::DomainError::validation("Account ID cannot be empty"));
  if (core::trim(account.description).empty())
    return core::fail(core::DomainError::validation("Account description cannot be empty"));
  return storage::insert_account(ex, account);
}

core::Result<std::optional<std::string>> stored_account(db::Executor& ex,
                                                        std::string_view company_id,
                                                        std::string_view id) {
  KORVANTA_TRY(stored, storage::get_account(ex, company_id, id));
  // A missing account is an empty optional, not an error, unlike a failed query.
  if (!stored) return std::optional<std::string>{};
  return std::optional<std::string>(json::to_text(*stored));
}

}  // namespace

const approvals::MasterData<LedgerAccount> kAccounts{
    .entity_type = "ledger_account",
    .record_name = "LedgerAccount",
    .insert = insert_checked,
    .update = storage::update_account,
    .remove = storage::delete_account,
    .deletion_payload = stored_account,
};

core::Status apply_account_change(db::Executor& tx, std::string_view company_id,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json) {
  // Handled first, as a delete needs no payload and payload_json is not read for it.
  if (operation == "delete")
    return approvals::step_outcome("delete ledger", storage::delete_account(tx, company_id, id));
  auto p = approvals::read_payload<LedgerPayload>(payload_json);
  if (!p) return std::unexpected(std::move(p.error()));
  if (operation == "create")
    return approvals::statement_outcome(
        "insert ledger",
        storage::insert_account_as_stored(tx, company_id, p->id, p->description, p->account_type));
  // Reached for each operation other than delete and create. The account is found by the id
  // argument; the id in the payload is used for create alone.
  return approvals::statement_outcome(
      "update ledger",
      storage::update_account_as_stored(tx, company_id, id, p->description, p->account_type));
}

}  // namespace korvanta::ledger
