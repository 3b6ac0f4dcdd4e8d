#pragma once
// A master-data change through the approval gate, inside one write transaction: the gate
// judges first and, unless it holds the change, the change is made in the same transaction, so
// that the change and what the gate recorded are committed together or not at all. The gate
// fails closed: an error of the gate refuses the change. The approvers are mailed after the
// commit.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "approvals/gates.h"
#include "core/error.h"
#include "db/fetch.h"
#include "db/pool.h"
#include "ledger/change_answer.h"
#include "routes/route.h"
#include "state/app_state.h"

namespace korvanta::ledger {

// Mails the approvers of the rules the gate matched; never fails the change.
void notify_after_commit(const state::AppState& state, std::string_view company_id,
                         const std::vector<approvals::Notice>& notices);

struct ChangeRequest {
  std::string_view company_id;
  std::string_view entity_type;  // "ledger_account", "relation"
  std::string_view operation;    // "create", "update", "delete"
  std::optional<std::string_view> entity_id;
  std::string payload;  // compact JSON: the new state, or the stored state of a deletion
  std::optional<std::string> requested_by;
};

// `change(executor)` makes the change in the open transaction and answers the route's answer.
template <class Change>
core::Result<ChangeAnswer> gated_change(const state::AppState& state, db::Transaction& tx,
                                        const ChangeRequest& r, Change&& change) {
  std::optional<std::string_view> by;
  if (r.requested_by) by = *r.requested_by;
  KORVANTA_TRY(gate, approvals::gate_entity_change(tx, r.company_id, r.entity_type, r.operation,
                                                   r.entity_id, r.payload, by));
  ChangeAnswer answer;
  if (gate.pending) {
    answer = ChangeAnswer::pending(gate.pending_change_id);
  } else {
    KORVANTA_TRY(made, change(static_cast<db::Executor&>(tx)));
    answer = std::move(made);
  }
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  notify_after_commit(state, r.company_id, gate.notices);
  return answer;
}

}  // namespace korvanta::ledger
