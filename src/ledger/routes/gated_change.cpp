#include "ledger/routes/gated_change.h"

#include "approvals/notify.h"
#include "integrations/context.h"
#include "integrations/crypto.h"
#include "permissions/caller.h"

namespace korvanta::ledger {

core::Result<std::optional<std::string>> requesting_user(const routes::Call& call) {
  auto caller = permissions::request_caller(call.state.pool, call.request);
  if (!caller) return core::fail(db::to_storage_error(std::move(caller.error())));
  if (!*caller) return std::optional<std::string>{};
  return std::optional<std::string>((*caller)->user_id);
}

void notify_after_commit(const state::AppState& state, std::string_view company_id,
                         const std::vector<approvals::Notice>& notices) {
  if (notices.empty()) return;
  settings::SecretKey key{};
  if (state.integrations) {
    key = state.integrations->master_key;
  } else if (auto stored = integrations::crypto::load_master_key(state.pool); stored && *stored) {
    key = **stored;
  }
  approvals::notify_approvers(state.pool, key, company_id, notices);
}

}  // namespace korvanta::ledger
