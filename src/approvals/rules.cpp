/*
 * Turns a company's stored rules into ApprovalRule values and picks out those a booking or an
 * entity change falls under. load_rules keeps a rule whose trigger cannot be read, with the
 * trigger left unset; both kinds of matching test for that before they look inside the variant and
 * count it as a match. Disabled rules are loaded too and dropped only by enabled_rules and
 * matching_entity_rules, so matches_booking alone does not tell whether a rule is in force.
 */
#include "approvals/rules.h"

#include <type_traits>
#include <variant>

#include "approvals/repository.h"

namespace korvanta::approvals {

std::string_view mode_text(ApprovalMode mode) {
  return mode == ApprovalMode::Hard ? "hard" : "soft";
}

ApprovalMode mode_from_text(std::string_view text) {
  return text == "hard" ? ApprovalMode::Hard : ApprovalMode::Soft;
}

core::Result<std::vector<ApprovalRule>> load_rules(db::Executor& ex, std::string_view company_id) {
  // The key columns are NOT NULL texts; a row that breaks that is a broken store, and the gate
  // must not judge without it (a Storage error from the read).
  KORVANTA_TRY(rows, storage::rule_rows(ex, company_id));
  std::vector<ApprovalRule> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    ApprovalRule r;
    r.id = std::move(row.id);
    r.company_id = std::move(row.company_id);
    r.name = std::move(row.name);
    // Takes r.id because row.id has already been moved from. On failure r.trigger stays unset and
    // the rest of the rule is still read.
    if (auto t = read_stored_trigger(r.id, row.trigger_json.value_or(""))) r.trigger = *t;
    r.approver_group_id = row.approver_group_id.value_or("");
    r.mode = row.mode ? mode_from_text(*row.mode) : ApprovalMode::Soft;
    // An unreadable switch takes part: a rule that cannot be read as off is not off.
    r.enabled = row.enabled.value_or(1) != 0;
    r.sort_order = row.sort_order.value_or(0);
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

const core::Decimal& largest_on_side(const BookingFacts& booking, std::string_view side) {
  return side == "debit" ? booking.largest_debit : booking.largest_credit;
}

}  // namespace

bool matches_booking(const ApprovalRule& rule, const BookingFacts& booking) {
  // Must come before the visit, which dereferences the trigger.
  if (!rule.trigger) return true;
  return std::visit(
      [&](const auto& t) -> bool {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TriggerJournal>) {
          return booking.journal_id == t.journal_id;
        } else if constexpr (std::is_same_v<T, TriggerAmountOver>) {
          // The limit itself matches: with an amount of 1000, a largest line of 1000 matches and
          // 999.99 does not, nor do two lines of 600.
          return largest_on_side(booking, t.side) >= t.amount;
        } else if constexpr (std::is_same_v<T, TriggerJournalAndAmount>) {
          return booking.journal_id == t.journal_id && largest_on_side(booking, t.side) >= t.amount;
        } else {
          // Every other alternative lands here, so a trigger type added to the variant matches no
          // booking until it gets its own branch.
          return false;
        }
      },
      *rule.trigger);
}

std::vector<ApprovalRule> enabled_rules(const std::vector<ApprovalRule>& rules,
                                        const BookingFacts& booking) {
  std::vector<ApprovalRule> out;
  for (const auto& r : rules)
    if (r.enabled && matches_booking(r, booking)) out.push_back(r);
  return out;
}

// The pointers point into rules, so the caller's vector must outlive the result and stay
// unmodified; enabled_rules returns copies instead.
std::vector<const ApprovalRule*> matching_entity_rules(const std::vector<ApprovalRule>& rules,
                                                       std::string_view entity_type,
                                                       std::string_view operation) {
  std::vector<const ApprovalRule*> out;
  for (const auto& r : rules) {
    if (!r.enabled) continue;
    if (!r.trigger) {
      out.push_back(&r);
      continue;
    }
    const auto* t = std::get_if<TriggerEntityChange>(&*r.trigger);
    if (t && t->entity_type == entity_type && (t->operation == "any" || t->operation == operation))
      out.push_back(&r);
  }
  return out;
}

}  // namespace korvanta::approvals
