#pragma once
// The chart of accounts as master data under the approval gate: what the gated create, update
// and delete of an account do, and how an approved held change is carried out.

#include <string>
#include <string_view>

#include "approvals/master_data.h"
#include "json/record.h"
#include "ledger/ledger_account.h"

namespace korvanta::ledger {

// The stored state of a held account change as it is carried out.
struct LedgerPayload {
  std::string id;
  std::string description;
  std::string account_type;  // stored unchanged; the table admits "Balance" and "ProfitLoss"
  bool operator==(const LedgerPayload&) const = default;
};

// Create: a non-blank id and description, then the insert (a duplicate id fails on the key).
// Update: no checks; an id that matches no row changes nothing. Delete: NotFound for an account
// that does not exist, the stored account goes to the approvers, and an account that booking
// lines use stays (Validation).
extern const approvals::MasterData<LedgerAccount> kAccounts;

// Carries out an approved account change from its stored payload; registered with approvals at
// start-up for entity type "ledger_account".
core::Status apply_account_change(db::Executor& tx, std::string_view company_id,
                                  std::string_view operation, std::string_view id,
                                  std::string_view payload_json);

}  // namespace korvanta::ledger

namespace korvanta {
template <>
inline constexpr auto json::schema<ledger::LedgerPayload> =
    json::record("LedgerPayload", json::req(&ledger::LedgerPayload::id, "id"),
                 json::req(&ledger::LedgerPayload::description, "description"),
                 json::req(&ledger::LedgerPayload::account_type, "account_type"));
}  // namespace korvanta
