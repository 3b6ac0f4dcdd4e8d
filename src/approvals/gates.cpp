#include "approvals/gates.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/log.h"
#include "core/uuid.h"

namespace korvanta::approvals {

namespace {

constexpr std::string_view kHold =
    "UPDATE transactions SET is_posted = 0 WHERE company_id = ?1 AND id = ?2";

std::shared_ptr<spdlog::logger> engine_log() {
  static auto l = core::logger("korvanta_api::approvals::engine");
  return l;
}

std::string hex_uuid() {
  std::string u = core::new_uuid_v4();
  std::erase(u, '-');
  return u;
}

// The failed step's name before the database's own text.
core::DomainError step_error(std::string_view step, const db::DbError& e) {
  return core::DomainError::storage(fmt::format("{}: {}", step, e.text()), e.code);
}
core::DomainError step_error(std::string_view step, const core::DomainError& e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>())
    return core::DomainError::storage(fmt::format("{}: {}", step, s->text), s->code);
  return e;
}

const ApprovalRule& rule_of(const ApprovalRule& r) { return r; }
const ApprovalRule& rule_of(const ApprovalRule* r) { return *r; }

bool any_hard(const auto& rules) {
  return std::any_of(rules.begin(), rules.end(), [](const auto& r) {
    return rule_of(r).effective_mode() == ApprovalMode::Hard;
  });
}

// The gate's rows under a savepoint of their own inside the caller's transaction: written all
// together, or undone when a step fails.
template <class Write>
core::Status under_savepoint(db::Executor& tx, Write write) {
  if (auto sp = tx.execute("SAVEPOINT approval_gate"); !sp)
    return core::fail(step_error("begin tx", sp.error()));
  core::Status written = write();
  if (written) {
    if (auto rel = tx.execute("RELEASE approval_gate"); !rel)
      written = core::fail(step_error("commit", rel.error()));
  }
  if (!written) {
    (void)tx.execute("ROLLBACK TO approval_gate");
    (void)tx.execute("RELEASE approval_gate");
  }
  return written;
}

}  // namespace

std::string new_request_id() { return "apr_" + hex_uuid(); }
std::string new_pending_change_id() { return "pc_" + hex_uuid(); }

core::Result<BookingGateResult> gate_booking(db::Executor& tx, std::string_view company_id,
                                             std::int64_t transaction_id,
                                             const journal::Transaction& booking,
                                             std::optional<std::string_view> requested_by) {
  // Whatever goes wrong, the booking does not count until someone has looked at it.
  auto held_with = [&](core::DomainError e) -> core::Result<BookingGateResult> {
    auto held = tx.execute(kHold, {company_id, transaction_id});
    engine_log()->error("approval gate failed on tx {} of company {} ({}): {}", transaction_id,
                        company_id, held ? "held" : "not held", e.text());
    return core::fail(std::move(e));
  };

  auto rules = load_rules(tx, company_id);
  if (!rules) return held_with(step_error("load rules", rules.error()));
  auto matched = enabled_rules(*rules, booking);
  if (matched.empty()) return BookingGateResult{};
  const bool hard = any_hard(matched);

  auto written = under_savepoint(tx, [&]() -> core::Status {
    for (const auto& rule : matched) {
      auto ins = tx.execute(
          "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
          "required_group_id, status, requested_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', "
          "?7)",
          {new_request_id(), company_id, transaction_id, rule.id, mode_text(rule.effective_mode()),
           rule.approver_group_id, requested_by});
      if (!ins) return core::fail(step_error("insert request", ins.error()));
    }
    if (hard) {
      auto n = tx.execute(kHold, {company_id, transaction_id});
      if (!n) return core::fail(step_error("lock tx", n.error()));
      // Requests for a booking that is not there would hold nothing.
      if (*n != 1)
        return core::fail(core::DomainError::storage(fmt::format(
            "lock tx: booking {} of company {} not found", transaction_id, company_id)));
    }
    return {};
  });
  if (!written) return held_with(std::move(written.error()));

  BookingGateResult out;
  out.count = static_cast<std::uint32_t>(matched.size());
  out.hard_locked = hard;
  for (const auto& rule : matched)
    out.notices.push_back(
        Notice{rule.approver_group_id, rule.name, rule.effective_mode(),
               BookingTarget{transaction_id, booking.journal_id, booking.description}});
  return out;
}

core::Result<EntityGateOutcome> gate_entity_change(db::Executor& tx, std::string_view company_id,
                                                   std::string_view entity_type,
                                                   std::string_view operation,
                                                   std::optional<std::string_view> entity_id,
                                                   std::string_view payload_json,
                                                   std::optional<std::string_view> requested_by) {
  auto rules = load_rules(tx, company_id);
  if (!rules) return core::fail(step_error("load rules", rules.error()));
  auto applying = matching_entity_rules(*rules, entity_type, operation);
  if (applying.empty()) return EntityGateOutcome{};
  const bool hard = any_hard(applying);

  EntityGateOutcome out;
  out.pending = hard;
  out.pending_change_id = new_pending_change_id();
  auto written = under_savepoint(tx, [&]() -> core::Status {
    auto pc = tx.execute(
        "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, "
        "payload_json, requested_by, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {out.pending_change_id, company_id, entity_type, operation, entity_id, payload_json,
         requested_by, hard ? "pending" : "applied"});
    if (!pc) return core::fail(step_error("insert pending_change", pc.error()));
    for (const ApprovalRule* rule : applying) {
      std::string id = new_request_id();
      auto ins = tx.execute(
          "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
          "required_group_id, pending_change_id, status, requested_by) VALUES (?1, ?2, 0, ?3, "
          "?4, ?5, ?6, 'pending', ?7)",
          {id, company_id, rule->id, mode_text(rule->effective_mode()), rule->approver_group_id,
           out.pending_change_id, requested_by});
      if (!ins) return core::fail(step_error("insert request", ins.error()));
      out.request_ids.push_back(std::move(id));
    }
    return {};
  });
  if (!written) {
    engine_log()->error("approval gate failed on a {} {} of company {}: {}", entity_type, operation,
                        company_id, written.error().text());
    return core::fail(std::move(written.error()));
  }

  std::optional<std::string> target_id;
  if (entity_id) target_id = std::string(*entity_id);
  for (const ApprovalRule* rule : applying)
    out.notices.push_back(
        Notice{rule->approver_group_id, rule->name, rule->effective_mode(),
               EntityTarget{std::string(entity_type), std::string(operation), target_id}});
  return out;
}

PendingApprovalAnswer pending_answer(const EntityGateOutcome& outcome) {
  return PendingApprovalAnswer{"pending_approval", outcome.pending_change_id};
}

}  // namespace korvanta::approvals
