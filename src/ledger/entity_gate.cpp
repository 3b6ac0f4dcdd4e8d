/*
 * Decides whether a master-data change may go ahead by running through the company's enabled
 * approval rules on the caller's executor. Each rule's stored trigger is parsed and compared with
 * the entity type and operation; the first blocking match ends the scan with a validation error,
 * and a scan without one returns the default outcome, in which pending is false.
 */
#include "ledger/entity_gate.h"

#include <variant>

#include "approvals/rule_trigger.h"
#include "db/fetch.h"

namespace korvanta::ledger {

core::Result<EntityGateOutcome> gate_entity_change(db::Executor& tx, std::string_view company_id,
                                                   std::string_view entity_type,
                                                   std::string_view operation,
                                                   std::optional<std::string_view>,
                                                   std::string_view,
                                                   std::optional<std::string_view>) {
  KORVANTA_TRY(rows, db::storage_result(tx.fetch_all(
                         "SELECT id, mode, trigger_json FROM approval_rules WHERE company_id = ?1 "
                         "AND enabled = 1 ORDER BY sort_order, name",
                         {company_id})));
  for (const auto& row : rows) {
    KORVANTA_TRY(id, db::storage_result(row.text(0)));
    KORVANTA_TRY(mode, db::storage_result(row.text(1)));
    KORVANTA_TRY(stored, db::storage_result(row.text(2)));
    auto trigger = approvals::read_stored_trigger(id, stored);
    bool matches = !trigger;  // an unreadable trigger counts as a matching hard rule
    if (trigger) {
      // A readable trigger of another kind leaves matches false, so its rule does not block here.
      if (const auto* change = std::get_if<approvals::TriggerEntityChange>(&*trigger))
        matches = change->entity_type == entity_type &&
                  (change->operation == operation || change->operation == "any");
    }
    // An unreadable trigger blocks whatever its mode says. A readable one blocks only when mode is
    // exactly "hard"; after any other match the loop goes on, so a later hard rule can still
    // refuse.
    if (matches && (!trigger || mode == "hard"))
      return core::fail(core::DomainError::validation("error.approval.gate_unavailable"));
  }
  return EntityGateOutcome{};
}

}  // namespace korvanta::ledger
