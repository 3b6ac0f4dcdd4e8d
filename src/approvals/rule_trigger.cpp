/*
 * Checks the values of approval rules and their triggers, and turns triggers into stored text and
 * back. The checks stop at the first fault and return its message key as a validation error.
 * Reading a stored text checks only its form; the value checks are a separate call.
 */
#include "approvals/rule_trigger.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/text.h"
#include "json/json.h"

namespace korvanta::approvals {

namespace {

using core::DomainError;

// Text of nothing but whitespace counts as missing, so " \t" is refused like "".
bool blank(std::string_view s) { return core::trim(s).empty(); }

std::expected<void, DomainError> refuse(const char* key) {
  return std::unexpected(DomainError::validation(key));
}

// Compares exactly, case included: "Debit" does not match "debit".
bool one_of(std::string_view v, std::initializer_list<std::string_view> accepted) {
  for (auto a : accepted)
    if (v == a) return true;
  return false;
}

std::expected<void, DomainError> check_journal(const std::string& journal_id) {
  if (blank(journal_id)) return refuse("error.approval.journal_required");
  return {};
}

std::expected<void, DomainError> check_amount_side(const core::Decimal& amount,
                                                   const std::string& side) {
  // Zero is refused along with negative amounts, so the smallest accepted amount is anything above
  // 0.
  if (amount.is_zero() || amount.is_negative()) return refuse("error.approval.amount_positive");
  if (!one_of(side, {"debit", "credit"})) return refuse("error.approval.side_invalid");
  return {};
}

}  // namespace

// The visitor has one overload for each alternative, so a new kind of trigger does not compile
// until its check is written.
std::expected<void, DomainError> validate_trigger(const RuleTrigger& trigger) {
  struct Check {
    std::expected<void, DomainError> operator()(const TriggerJournal& t) const {
      return check_journal(t.journal_id);
    }
    std::expected<void, DomainError> operator()(const TriggerAmountOver& t) const {
      return check_amount_side(t.amount, t.side);
    }
    std::expected<void, DomainError> operator()(const TriggerJournalAndAmount& t) const {
      // The journal comes first: a blank journal with amount 0 reports the journal, not the
      // amount.
      if (auto r = check_journal(t.journal_id); !r) return r;
      return check_amount_side(t.amount, t.side);
    }
    std::expected<void, DomainError> operator()(const TriggerEntityChange& t) const {
      if (!one_of(t.entity_type, {"journal", "company", "relation", "ledger_account"}))
        return refuse("error.approval.entity_type_invalid");
      if (!one_of(t.operation, {"any", "create", "update", "delete"}))
        return refuse("error.approval.operation_invalid");
      return {};
    }
  };
  return std::visit(Check{}, trigger);
}

// The order decides which single message the user sees when several fields are wrong.
std::expected<void, DomainError> validate_rule(std::string_view name,
                                               std::string_view approver_group_id,
                                               const RuleTrigger& trigger) {
  if (blank(name)) return refuse("error.approval.name_required");
  if (blank(approver_group_id)) return refuse("error.approval.group_required");
  return validate_trigger(trigger);
}

std::string trigger_text(const RuleTrigger& trigger) { return json::to_text(trigger); }

std::expected<RuleTrigger, std::string> read_stored_trigger(std::string_view rule_id,
                                                            std::string_view stored) {
  // The whole text has to be one trigger; anything left after it is a fault too.
  auto t = json::read_whole<RuleTrigger>(stored);
  if (t) return std::move(*t);
  const json::Fault& f = t.error();
  // The stored text stays out of the log; the position leads to the fault.
  core::logger("korvanta::approvals")
      ->error("approval rule {}: stored trigger unreadable at line {} column {}", rule_id, f.line,
              f.column);
  // The caller gets the fault's own message with its position, which says more than the log line
  // does.
  return std::unexpected(f.positioned());
}

}  // namespace korvanta::approvals
