#pragma once
// A company's approval rules as the gates use them: loading them in their order, and the
// predicates that pick the rules a booking or a master-data change falls under.
//
// A rule whose stored trigger cannot be read is kept, marked unreadable, and counts as a
// matching hard rule in both gates (while it is enabled): a rule that cannot be judged holds,
// it never lets a booking or change pass unseen. The loader logs it with the rule's id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/rule_trigger.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::approvals {

enum class ApprovalMode { Soft, Hard };
// "soft" / "hard".
std::string_view mode_text(ApprovalMode mode);
// Hard only for exactly "hard"; every other text is soft.
ApprovalMode mode_from_text(std::string_view text);

struct ApprovalRule {
  std::string id;
  std::string company_id;
  std::string name;
  std::string approver_group_id;       // empty when the rule has none
  std::optional<RuleTrigger> trigger;  // none: the stored trigger is unreadable
  std::int64_t sort_order = 0;
  ApprovalMode mode = ApprovalMode::Soft;
  bool enabled = true;

  bool unreadable() const { return !trigger.has_value(); }
  // The mode the gates apply: an unreadable rule holds as a hard rule whatever its mode.
  ApprovalMode effective_mode() const { return unreadable() ? ApprovalMode::Hard : mode; }
};

// What the booking gate judges a booking by, handed over by the area that stores it: its
// journal, and the largest single line amount on each side (lines are never added up).
struct BookingFacts {
  std::int64_t id = 0;  // the id the booking is stored under
  std::string journal_id;
  std::string description;
  core::Decimal largest_debit;
  core::Decimal largest_credit;
};

// All rules of the company, disabled ones included, by sort_order and then name (byte order).
// A failed read is a Storage error, never an empty list.
core::Result<std::vector<ApprovalRule>> load_rules(db::Executor& ex, std::string_view company_id);

// Whether the booking falls under the rule's trigger. Journal ids compare exactly; an amount
// trigger compares the largest single line amount on its side (lines are never added up), on
// the credit side for every side other than exactly "debit". Entity-change triggers never
// match a booking; an unreadable trigger always does.
bool matches_booking(const ApprovalRule& rule, const BookingFacts& booking);

// The enabled rules that the booking matches, in the given order.
std::vector<ApprovalRule> enabled_rules(const std::vector<ApprovalRule>& rules,
                                        const BookingFacts& booking);

// The enabled rules that cover a change of this entity type and operation (the trigger's
// operation exactly that one or "any"), unreadable enabled rules included, in the given order.
std::vector<const ApprovalRule*> matching_entity_rules(const std::vector<ApprovalRule>& rules,
                                                       std::string_view entity_type,
                                                       std::string_view operation);

}  // namespace korvanta::approvals
