/*
 * Passes the gate's notices on once a change is committed, choosing the sender by whether
 * integrations are present.
 */
#include "ledger/routes/gated_change.h"

#include "approvals/notify.h"
#include "integrations/context.h"

namespace korvanta::ledger {

void notify_after_commit(const state::AppState& state, std::string_view company_id,
                         const std::vector<approvals::Notice>& notices) {
  if (notices.empty()) return;
  // The master key lives in the integrations context, so the call that needs it depends on that
  // context.
  if (state.integrations) {
    approvals::notify_approvers(state.pool, state.integrations->master_key, company_id, notices);
    return;
  }
  approvals::notify_after_commit(state.pool, company_id, notices);
}

}  // namespace korvanta::ledger
