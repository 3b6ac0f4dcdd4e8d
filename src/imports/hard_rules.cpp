/*
 * Answers whether stored approval rules forbid a bulk write, and turns a yes into a refusal. The
 * rules are read afresh for each call, in stored order, and the first one that covers the write
 * settles the answer.
 */
#include "imports/hard_rules.h"

#include <algorithm>
#include <variant>

#include "approvals/rule_trigger.h"
#include "imports/import_repository.h"

namespace korvanta::imports {

namespace {

bool listed(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

core::Result<bool> hard_rule_covers(db::Executor& ex, std::string_view company_id,
                                    std::initializer_list<std::string_view> entity_types,
                                    std::initializer_list<std::string_view> operations) {
  KORVANTA_TRY(rules, storage::enabled_approval_rules(ex, company_id));
  for (const auto& rule : rules) {
    // Read before the mode is looked at, so a broken trigger covers the write even when its rule
    // is soft.
    auto trigger = approvals::read_stored_trigger(rule.id, rule.trigger_json);
    if (!trigger) return true;  // unreadable: holds everything
    if (rule.mode != "hard") continue;
    const auto* change = std::get_if<approvals::TriggerEntityChange>(&*trigger);
    // A trigger of another kind, such as type "journal", is passed over even when entity_types
    // contains "journal".
    if (!change || !listed(change->entity_type, entity_types)) continue;
    if (change->operation == "any" || listed(change->operation, operations)) return true;
  }
  return false;
}

core::Status refuse_when_hard_rule_covers(db::Executor& ex, std::string_view company_id,
                                          std::initializer_list<std::string_view> entity_types,
                                          std::initializer_list<std::string_view> operations) {
  KORVANTA_TRY(covered, hard_rule_covers(ex, company_id, entity_types, operations));
  if (!covered) return {};
  // An empty list has no first element to read, so the message then ends after "entity=".
  std::string_view entity = entity_types.size() ? *entity_types.begin() : std::string_view();
  return core::fail(core::DomainError::validation("error.approval.hard_rule_active|entity=" +
                                                  std::string(entity)));
}

}  // namespace korvanta::imports
