/*
 * Puts one master-data change through the approval gate, commits it, and only then passes the
 * gate's notices on for mailing. A gate or step error returns before the commit, so no mail goes
 * out for a change that was not stored.
 */
#include "approvals/master_data.h"

#include "approvals/gates.h"
#include "db/fetch.h"
#include "state/app_state.h"

namespace korvanta::approvals {

void notify_after_commit(const state::AppState& state, std::string_view company_id,
                         const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  // Uses the key already held in the state; without one, the pool overload loads it from the
  // database.
  if (state.master_key) {
    notify_approvers(state.pool, *state.master_key, company_id, notices);
    return;
  }
  notify_after_commit(state.pool, company_id, notices);
}

namespace detail {

core::Result<ChangeAnswer> gated_change(
    const state::AppState& state, db::Transaction& tx, const GatedChange& change,
    const std::function<core::Result<ChangeAnswer>(db::Executor&)>& make) {
  KORVANTA_TRY(gate, gate_entity_change(tx, change.company_id, change.entity_type,
                                        change.operation, change.entity_id, change.payload,
                                        change.requested_by));
  ChangeAnswer answer;
  if (gate.pending) {
    answer = ChangeAnswer::pending(gate.pending_change_id);
  } else {
    KORVANTA_TRY(made, make(static_cast<db::Executor&>(tx)));
    answer = std::move(made);
  }
  // A held change is committed too, because the gate's work ran in this same transaction.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  notify_after_commit(state, change.company_id, gate.notices);
  return answer;
}

}  // namespace detail

}  // namespace korvanta::approvals
