#include "journal/approval_gate.h"

#include <fmt/format.h>

#include <optional>
#include <variant>
#include <vector>

#include "approvals/rule_trigger.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::journal {

namespace {

struct Rule {
  std::string id;
  std::string approver_group_id;
  bool hard = false;
  std::optional<approvals::RuleTrigger> trigger;  // none: unreadable, judged as matching hard
};

core::Result<std::vector<Rule>> load_enabled_rules(db::Executor& tx, std::string_view company) {
  KORVANTA_TRY(rows, db::storage_result(tx.fetch_all(
                         "SELECT id, trigger_json, approver_group_id, mode FROM approval_rules "
                         "WHERE company_id = ?1 AND enabled = 1 ORDER BY sort_order ASC, name ASC",
                         {company})));
  std::vector<Rule> rules;
  for (const auto& r : rows) {
    Rule rule;
    KORVANTA_TRY(id, db::storage_result(r.text(0)));
    KORVANTA_TRY(trigger_text, db::storage_result(r.text(1)));
    KORVANTA_TRY(group, db::storage_result(r.text(2)));
    KORVANTA_TRY(mode, db::storage_result(r.text(3)));
    rule.id = std::move(id);
    rule.approver_group_id = std::move(group);
    auto trigger = approvals::read_stored_trigger(rule.id, trigger_text);
    if (trigger) rule.trigger = std::move(*trigger);
    rule.hard = mode == "hard" || !rule.trigger;
    rules.push_back(std::move(rule));
  }
  return rules;
}

core::Decimal largest_on_side(const Transaction& booking, std::string_view side) {
  const DebitCredit wanted = side == "credit" ? DebitCredit::Credit : DebitCredit::Debit;
  core::Decimal largest;
  for (const auto& l : booking.lines)
    if (l.debit_credit == wanted && l.amount > largest) largest = l.amount;
  return largest;
}

bool matches_booking(const Rule& rule, const Transaction& booking) {
  if (!rule.trigger) return true;
  return std::visit(
      [&](const auto& t) -> bool {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, approvals::TriggerJournal>)
          return booking.journal_id == t.journal_id;
        else if constexpr (std::is_same_v<T, approvals::TriggerAmountOver>)
          return largest_on_side(booking, t.side) >= t.amount;
        else if constexpr (std::is_same_v<T, approvals::TriggerJournalAndAmount>)
          return booking.journal_id == t.journal_id && largest_on_side(booking, t.side) >= t.amount;
        else
          return false;
      },
      *rule.trigger);
}

core::Status insert_request(db::Executor& tx, std::string_view company, std::int64_t id,
                            const Rule& rule, std::optional<std::string_view> pending_change) {
  return db::run(tx,
                 "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
                 "required_group_id, pending_change_id, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                 "?7, 'pending')",
                 {"apr_" + core::new_uuid_v4(), company, id, rule.id, rule.hard ? "hard" : "soft",
                  rule.approver_group_id,
                  pending_change ? db::Param(*pending_change) : db::Param()});
}

// Opens the requests of the matching rules and sets the posting state from them.
core::Result<CreateResult> open_requests(db::Executor& tx, std::string_view company,
                                         std::int64_t id, const Transaction& booking,
                                         bool always_set_posting) {
  KORVANTA_TRY(rules, load_enabled_rules(tx, company));
  CreateResult result;
  for (const auto& rule : rules) {
    if (!matches_booking(rule, booking)) continue;
    KORVANTA_CHECK(insert_request(tx, company, id, rule, std::nullopt));
    ++result.count;
    result.hard_locked = result.hard_locked || rule.hard;
  }
  if (result.hard_locked || always_set_posting)
    KORVANTA_CHECK(db::run(tx, "UPDATE transactions SET is_posted = ?1 WHERE company_id = ?2 AND id = ?3",
                           {result.hard_locked ? 0 : 1, company, id}));
  return result;
}

}  // namespace

core::Result<CreateResult> approval_gate_booking(db::Executor& tx, std::string_view company_id,
                                                 std::int64_t id, const Transaction& booking) {
  return open_requests(tx, company_id, id, booking, false);
}

core::Result<CreateResult> approval_cancel_on_edit(db::Executor& tx, std::string_view company_id,
                                                   const Transaction& booking) {
  KORVANTA_CHECK(db::run(
      tx,
      "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
      "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "status = 'pending' AND pending_change_id IS NULL",
      {company_id, booking.id}));
  return open_requests(tx, company_id, booking.id, booking, true);
}

core::Result<JournalGateResult> approval_gate_journal_create(db::Executor& tx,
                                                             std::string_view company_id,
                                                             std::string_view payload_json) {
  KORVANTA_TRY(rules, load_enabled_rules(tx, company_id));
  std::vector<const Rule*> matching;
  bool hard = false;
  for (const auto& rule : rules) {
    bool applies = !rule.trigger;
    if (rule.trigger)
      if (const auto* t = std::get_if<approvals::TriggerEntityChange>(&*rule.trigger))
        applies = t->entity_type == "journal" &&
                  (t->operation == "create" || t->operation == "any");
    if (!applies) continue;
    matching.push_back(&rule);
    hard = hard || rule.hard;
  }
  JournalGateResult result;
  if (matching.empty()) return result;
  result.pending = hard;
  result.pending_change_id = "pc_" + core::new_uuid_v4();
  KORVANTA_CHECK(db::run(tx,
                         "INSERT INTO pending_changes (id, company_id, entity_type, operation, "
                         "entity_id, payload_json, requested_by, status) VALUES (?1, ?2, "
                         "'journal', 'create', NULL, ?3, NULL, ?4)",
                         {result.pending_change_id, company_id, payload_json,
                          hard ? "pending" : "applied"}));
  for (const Rule* rule : matching)
    KORVANTA_CHECK(insert_request(tx, company_id, 0, *rule, result.pending_change_id));
  return result;
}

}  // namespace korvanta::journal
