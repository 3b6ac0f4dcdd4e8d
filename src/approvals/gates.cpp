/*
 * Turns the approval rules that match a booking or a master-data change into stored requests and
 * notices for the approvers. Each gate loads the company's rules, picks the matching ones and
 * writes inside the caller's transaction; one hard rule among them is enough to ask for a hold.
 * Nothing is committed or sent here: the caller commits first and then passes the returned notices
 * on.
 */
#include "approvals/gates.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "approvals/repository.h"
#include "core/log.h"
#include "core/uuid.h"
#include "db/fetch.h"

namespace korvanta::approvals {

namespace {

std::shared_ptr<spdlog::logger> engine_log() {
  static auto l = core::logger("korvanta_api::approvals::engine");
  return l;
}

// A UUID's text has 36 characters, four of them hyphens, so 32 remain.
std::string hex_uuid() {
  std::string u = core::new_uuid_v4();
  std::erase(u, '-');
  return u;
}

// The failed step's name before the database's own text.
core::DomainError step_error(std::string_view step, const db::DbError& e) {
  return core::DomainError::storage(fmt::format("{}: {}", step, e.text()), e.code);
}
// Only a storage error gets the step's name before its text. Its code is carried over, so a caller
// can still tell a busy database from another failure; an error of another kind is returned
// unchanged.
core::DomainError step_error(std::string_view step, const core::DomainError& e) {
  if (const auto* s = e.get_if<core::DomainError::Storage>())
    return core::DomainError::storage(fmt::format("{}: {}", step, s->text), s->code);
  return e;
}

// These two overloads let any_hard take both shapes of rule list: bookings work with rules by
// value, entity changes with pointers to rules.
const ApprovalRule& rule_of(const ApprovalRule& r) { return r; }
const ApprovalRule& rule_of(const ApprovalRule* r) { return *r; }

// Asks for the effective mode, not the stored one, so a rule stored as soft whose trigger cannot
// be read still counts as hard. An empty list gives false.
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
  // `write` reports failure through its status. Success only folds the rows into the outer
  // transaction, and a RELEASE that fails is treated like a failed write, so both end in the
  // rollback below.
  core::Status written = write();
  if (written) {
    if (auto rel = tx.execute("RELEASE approval_gate"); !rel)
      written = core::fail(step_error("commit", rel.error()));
  }
  if (!written) {
    // The failure is answered; the caller's transaction rolls back whatever these leave.
    (void)tx.execute("ROLLBACK TO approval_gate");
    (void)tx.execute("RELEASE approval_gate");
  }
  return written;
}

}  // namespace

std::string new_request_id() { return "apr_" + hex_uuid(); }
std::string new_pending_change_id() { return "pc_" + hex_uuid(); }

namespace {

// Builds the answer from the matches alone and touches no table. Two matches, one soft and one
// hard, give count 2, hard_locked true and two notices in rule order.
BookingGateResult outcome_of(const std::vector<ApprovalRule>& matched, const BookingFacts& booking) {
  BookingGateResult out;
  out.count = static_cast<std::uint32_t>(matched.size());
  out.hard_locked = any_hard(matched);
  for (const auto& rule : matched)
    out.notices.push_back(
        Notice{rule.approver_group_id, rule.name, rule.effective_mode(),
               BookingTarget{booking.id, booking.journal_id, booking.description}});
  return out;
}

// Stops at the first insert that fails. Requests written before it stay in the transaction until
// the caller of this function undoes them, through a savepoint or a full rollback.
core::Status open_booking_requests(db::Executor& tx, std::string_view company_id,
                                   const std::vector<ApprovalRule>& matched,
                                   const BookingFacts& booking,
                                   std::optional<std::string_view> requested_by) {
  for (const auto& rule : matched) {
    auto ins = storage::insert_booking_request(tx, new_request_id(), company_id, booking.id,
                                               rule.id, mode_text(rule.effective_mode()),
                                               rule.approver_group_id, requested_by);
    if (!ins) return core::fail(step_error("insert request", ins.error()));
  }
  return {};
}

}  // namespace

core::Result<BookingGateResult> gate_booking(db::Executor& tx, std::string_view company_id,
                                             const BookingFacts& booking,
                                             std::optional<std::string_view> requested_by,
                                             const HoldBooking& hold) {
  // Logs the gate's own failures with the booking's id before answering them; a failure of `hold`
  // does not pass through here.
  auto failed = [&](core::DomainError e) -> core::Result<BookingGateResult> {
    engine_log()->error("approval gate failed on tx {} of company {}: {}", booking.id, company_id,
                        e.text());
    return core::fail(std::move(e));
  };
  auto rules = load_rules(tx, company_id);
  if (!rules) return failed(step_error("load rules", rules.error()));
  auto matched = enabled_rules(*rules, booking);
  // Leaves before any savepoint is opened, so an unmatched booking writes nothing and `hold` is
  // not called.
  if (matched.empty()) return BookingGateResult{};
  BookingGateResult out = outcome_of(matched, booking);
  // Lives outside the lambda so that, after the rollback, a failed hold can be told from a failed
  // request insert. It stays a success when `hold` is never run.
  core::Status held;
  auto written = under_savepoint(tx, [&]() -> core::Status {
    KORVANTA_CHECK(open_booking_requests(tx, company_id, matched, booking, requested_by));
    // Returning `held` makes under_savepoint undo the requests when the hold fails. Without a
    // `hold` callback the caller must act on hard_locked itself.
    if (out.hard_locked && hold) held = hold();
    return held;
  });
  // The hold's own failure is its area's to tell; the gate reports only its own.
  if (!held) return core::fail(std::move(held.error()));
  // The hold's failure has already been answered, so what is left is a savepoint step or a request
  // insert.
  if (!written) return failed(std::move(written.error()));
  return out;
}

core::Result<BookingGateResult> regate_booking(db::Executor& tx, std::string_view company_id,
                                               const BookingFacts& booking,
                                               std::optional<std::string_view> requested_by) {
  // Rules are judged on the booking as it now stands, in the same transaction as the change.
  KORVANTA_TRY(rules, load_rules(tx, company_id));
  const auto matched = enabled_rules(rules, booking);
  // Cancelling has to come before opening: in the other order the fresh requests would be pending
  // too and be cancelled with the old ones. Both steps write straight into the caller's
  // transaction, so after an error the caller must roll back.
  KORVANTA_CHECK(storage::cancel_booking_requests(tx, company_id, booking.id));
  KORVANTA_CHECK(open_booking_requests(tx, company_id, matched, booking, requested_by));
  return outcome_of(matched, booking);
}

core::Result<EntityGateOutcome> gate_entity_change(db::Executor& tx, std::string_view company_id,
                                                   std::string_view entity_type,
                                                   std::string_view operation,
                                                   std::optional<std::string_view> entity_id,
                                                   std::string_view payload_json,
                                                   std::optional<std::string_view> requested_by) {
  auto rules = load_rules(tx, company_id);
  if (!rules) return core::fail(step_error("load rules", rules.error()));
  // The matches are pointers to rules held in `rules`, which must stay alive and unchanged until
  // the notices are built at the end.
  auto applying = matching_entity_rules(*rules, entity_type, operation);
  if (applying.empty()) return EntityGateOutcome{};
  const bool hard = any_hard(applying);

  EntityGateOutcome out;
  out.pending = hard;
  // Chosen before anything is written, because the pending change and each of its requests carry
  // this same id.
  out.pending_change_id = new_pending_change_id();
  auto written = under_savepoint(tx, [&]() -> core::Status {
    // Written under soft rules too, as a record of what was asked; "applied" then relies on the
    // caller making the change in this same transaction.
    auto pc = storage::insert_pending_change(tx, out.pending_change_id, company_id, entity_type,
                                             operation, entity_id, payload_json, requested_by,
                                             hard ? "pending" : "applied");
    if (!pc) return core::fail(step_error("insert pending_change", pc.error()));
    for (const ApprovalRule* rule : applying) {
      std::string id = new_request_id();
      auto ins = storage::insert_change_request(tx, id, company_id, rule->id,
                                                mode_text(rule->effective_mode()),
                                                rule->approver_group_id, out.pending_change_id,
                                                requested_by);
      if (!ins) return core::fail(step_error("insert request", ins.error()));
      out.request_ids.push_back(std::move(id));
    }
    return {};
  });
  // `out` may already hold some request ids whose rows were undone, so it is dropped and only the
  // error is answered.
  if (!written) {
    engine_log()->error("approval gate failed on a {} {} of company {}: {}", entity_type, operation,
                        company_id, written.error().text());
    return core::fail(std::move(written.error()));
  }

  // Copies the view into a string the notice can own after the caller's text is gone. A creation
  // keeps no id here, not an empty one.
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
