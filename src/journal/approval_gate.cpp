#include "journal/approval_gate.h"

#include "approvals/gates.h"
#include "approvals/rules.h"
#include "db/fetch.h"

namespace korvanta::journal {

core::Result<CreateResult> approval_gate_booking(db::Executor& tx, std::string_view company_id,
                                                 std::int64_t id, const Transaction& booking,
                                                 std::optional<std::string_view> requested_by) {
  Transaction stored = booking;
  stored.id = id;
  KORVANTA_TRY(gate, approvals::gate_booking(tx, company_id, id, stored, requested_by));
  return CreateResult{gate.count, gate.hard_locked};
}

core::Result<CreateResult> approval_cancel_on_edit(db::Executor& tx, std::string_view company_id,
                                                   const Transaction& booking,
                                                   std::optional<std::string_view> requested_by) {
  // Rules are judged on the booking as it now stands, in the same transaction as the change.
  KORVANTA_TRY(rules, approvals::load_rules(tx, company_id));
  const auto matched = approvals::enabled_rules(rules, booking);
  KORVANTA_CHECK(db::run(
      tx,
      "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
      "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "status = 'pending' AND pending_change_id IS NULL",
      {company_id, booking.id}));
  CreateResult result;
  for (const auto& rule : matched) {
    KORVANTA_CHECK(db::run(tx,
                           "INSERT INTO approval_requests (id, company_id, transaction_id, "
                           "rule_id, mode, required_group_id, status, requested_by) VALUES (?1, "
                           "?2, ?3, ?4, ?5, ?6, 'pending', ?7)",
                           {approvals::new_request_id(), company_id, booking.id, rule.id,
                            approvals::mode_text(rule.effective_mode()), rule.approver_group_id,
                            requested_by}));
    ++result.count;
    result.hard_locked =
        result.hard_locked || rule.effective_mode() == approvals::ApprovalMode::Hard;
  }
  KORVANTA_CHECK(db::run(tx, "UPDATE transactions SET is_posted = ?1 WHERE company_id = ?2 AND id = ?3",
                         {result.hard_locked ? 0 : 1, company_id, booking.id}));
  return result;
}

core::Result<JournalGateResult> approval_gate_journal_create(
    db::Executor& tx, std::string_view company_id, std::string_view payload_json,
    std::optional<std::string_view> requested_by) {
  KORVANTA_TRY(gate, approvals::gate_entity_change(tx, company_id, "journal", "create",
                                                   std::nullopt, payload_json, requested_by));
  return JournalGateResult{gate.pending, gate.pending_change_id};
}

}  // namespace korvanta::journal
