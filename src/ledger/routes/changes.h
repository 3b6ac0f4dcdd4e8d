#pragma once
// The changes of the chart of accounts, each through the approval gate in one write
// transaction with the change itself.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ledger/change_answer.h"
#include "ledger/ledger_account.h"
#include "state/app_state.h"

namespace korvanta::ledger {

// Gate first (a held create checks nothing), then a non-blank id and description, then the
// insert (a duplicate id fails on the key).
core::Result<ChangeAnswer> create_account(const state::AppState& state,
                                          const LedgerAccount& account,
                                          std::optional<std::string> requested_by);
// No checks: an id that matches no row changes nothing.
core::Result<ChangeAnswer> update_account(const state::AppState& state,
                                          const LedgerAccount& account,
                                          std::optional<std::string> requested_by);
// NotFound for an account that does not exist; the gate gets the stored account; an account
// that booking lines use stays (Validation), the count and the delete under one write lock.
core::Result<ChangeAnswer> delete_account(const state::AppState& state,
                                          std::string_view company_id, std::string_view id,
                                          std::optional<std::string> requested_by);

}  // namespace korvanta::ledger
