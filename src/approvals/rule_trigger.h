#pragma once
// The trigger of an approval rule: when a booking or a change of master data needs approval.
// Stored as JSON text in approval_rules.trigger_json and read from the rule operations' bodies.

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/decimal.h"
#include "core/error.h"
#include "json/record.h"

namespace korvanta::approvals {

struct TriggerJournal {
  std::string journal_id;
  bool operator==(const TriggerJournal&) const = default;
};
struct TriggerAmountOver {
  core::Decimal amount;
  std::string side;
  bool operator==(const TriggerAmountOver&) const = default;
};
struct TriggerJournalAndAmount {
  std::string journal_id;
  core::Decimal amount;
  std::string side;
  bool operator==(const TriggerJournalAndAmount&) const = default;
};
struct TriggerEntityChange {
  std::string entity_type;
  std::string operation;
  bool operator==(const TriggerEntityChange&) const = default;
};
using RuleTrigger =
    std::variant<TriggerJournal, TriggerAmountOver, TriggerJournalAndAmount, TriggerEntityChange>;

// Checks the trigger's values ("error.approval.journal_required", "error.approval.amount_positive",
// "error.approval.side_invalid", "error.approval.entity_type_invalid",
// "error.approval.operation_invalid"). Creating a rule and replacing a rule's trigger both call
// it, so that no stored trigger can hold a side other than "debit"/"credit" or an amount that
// matches every booking.
std::expected<void, core::DomainError> validate_trigger(const RuleTrigger& trigger);
// A new rule: its name ("error.approval.name_required"), its approver group
// ("error.approval.group_required"), then its trigger.
std::expected<void, core::DomainError> validate_rule(std::string_view name,
                                                     std::string_view approver_group_id,
                                                     const RuleTrigger& trigger);

// The compact JSON text that is stored in approval_rules.trigger_json.
std::string trigger_text(const RuleTrigger& trigger);

// Reads a stored trigger. A text that is no trigger is an error, never a default trigger: the
// caller (the approval gate) decides, and must not let the rule drop out silently. The failure
// is logged at error level with the rule's id and the fault's position, not the stored text.
std::expected<RuleTrigger, std::string> read_stored_trigger(std::string_view rule_id,
                                                            std::string_view stored);

}  // namespace korvanta::approvals

namespace korvanta {
template <>
inline constexpr auto json::schema<approvals::TriggerJournal> = json::variant_record(
    "RuleTrigger", "Journal", json::req(&approvals::TriggerJournal::journal_id, "journal_id"));
template <>
inline constexpr auto json::schema<approvals::TriggerAmountOver> = json::variant_record(
    "RuleTrigger", "AmountOver", json::req(&approvals::TriggerAmountOver::amount, "amount"),
    json::req(&approvals::TriggerAmountOver::side, "side"));
template <>
inline constexpr auto json::schema<approvals::TriggerJournalAndAmount> =
    json::variant_record("RuleTrigger", "JournalAndAmount",
                         json::req(&approvals::TriggerJournalAndAmount::journal_id, "journal_id"),
                         json::req(&approvals::TriggerJournalAndAmount::amount, "amount"),
                         json::req(&approvals::TriggerJournalAndAmount::side, "side"));
template <>
inline constexpr auto json::schema<approvals::TriggerEntityChange> =
    json::variant_record("RuleTrigger", "EntityChange",
                         json::req(&approvals::TriggerEntityChange::entity_type, "entity_type"),
                         json::req(&approvals::TriggerEntityChange::operation, "operation"));
template <>
inline constexpr auto json::schema<approvals::RuleTrigger> = json::tagged<approvals::RuleTrigger>(
    "RuleTrigger", "journal", "amount_over", "journal_and_amount", "entity_change");
}  // namespace korvanta
