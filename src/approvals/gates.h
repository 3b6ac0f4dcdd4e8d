#pragma once
// The two approval gates that every route changing bookings or master data calls.
//
// Both run inside the caller's own write transaction (a db::Transaction begun with BEGIN
// IMMEDIATE, passed as db::Executor&), so the booking or the change and its approval requests
// are committed together or not at all. A gate writes its rows under a savepoint of its own:
// when it fails, none of its rows stay.
//
// Booking: the area that stores bookings calls the gate with the booking's facts and holds the
// booking itself (is_posted 0) when the gate says so or fails (journal/approval_gate.h does this
// for every booking path).
//
// Master data (create/update/delete of ledger accounts, relations, journals; companies under
// company "default"), before the change is made (approvals/master_data.h does this for an
// entity that declares itself):
//
//   auto tx = pool.begin_immediate();
//   auto gate = approvals::gate_entity_change(*tx, company, "ledger_account", "update", id,
//                                             json::to_text(account), caller_user_id);
//   if (!gate) return core::fail(gate.error());   // refused: nothing changes
//   if (!gate->pending) { ... make the change in *tx ... }
//   tx->commit();
//   approvals::notify_approvers(pool, master_key, company, gate->notices);
//   answer gate->pending ? approvals::pending_answer(*gate) : the route's usual answer
//
// Fail closed: a gate that cannot judge (a failed read or write) answers an error, never "no
// rule matched"; none of its own rows stay. A rule whose stored trigger cannot be read counts
// as a matching hard rule.
//
// `requested_by` is the person the booking or change is made for (the caller's session user);
// it is kept on every request, and that person may not decide it. Pass none only for runs that
// no person started, such as a scheduled integration sync.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/notify.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::approvals {

struct BookingGateResult {
  std::uint32_t count = 0;   // requests opened, one per matching rule
  bool hard_locked = false;  // a hard rule matched: the booking must be held (is_posted 0)
  std::vector<Notice> notices;
};

// Opens one pending request per enabled rule the booking matches (in rule order) with the
// rule's mode and approver group and the requesting user; `hard_locked` says whether the
// booking must be held. When it must, `hold` (the booking's own area holding it) runs under the
// gate's savepoint after the requests, so that the requests and the hold stand or fall
// together; its error is answered as it is. A booking that no rule matches costs one read.
using HoldBooking = std::function<core::Status()>;
core::Result<BookingGateResult> gate_booking(db::Executor& tx, std::string_view company_id,
                                             const BookingFacts& booking,
                                             std::optional<std::string_view> requested_by,
                                             const HoldBooking& hold = {});

// A changed booking: its pending requests are cancelled ("auto: tx gewijzigd") and one new
// request per matching rule is opened; `hard_locked` says whether it must now be held.
core::Result<BookingGateResult> regate_booking(db::Executor& tx, std::string_view company_id,
                                               const BookingFacts& booking,
                                               std::optional<std::string_view> requested_by);

struct EntityGateOutcome {
  // true: a hard rule applies; the caller must not make the change, which waits in
  // pending_changes until its requests are decided. false: the caller makes the change now.
  bool pending = false;
  std::string pending_change_id;  // empty when no rule applied
  std::vector<std::string> request_ids;
  std::vector<Notice> notices;
};

// Judges a change of "ledger_account", "relation", "journal" or "company" ("create", "update",
// "delete"). When rules apply it records the change with its payload (the new state, or the old
// state of a deletion) and the requesting user as one pending_changes row, "pending" under a
// hard rule and "applied" under soft rules only, and one request per rule pointing to it.
core::Result<EntityGateOutcome> gate_entity_change(db::Executor& tx, std::string_view company_id,
                                                   std::string_view entity_type,
                                                   std::string_view operation,
                                                   std::optional<std::string_view> entity_id,
                                                   std::string_view payload_json,
                                                   std::optional<std::string_view> requested_by);

// The answer of a master-data route whose change is held:
// {"status": "pending_approval", "pending_change_id": id}.
struct PendingApprovalAnswer {
  std::string status = "pending_approval";
  std::string pending_change_id;
};
PendingApprovalAnswer pending_answer(const EntityGateOutcome& outcome);

// "apr_" / "pc_" followed by the 32 hexadecimal digits of a new random UUID.
std::string new_request_id();
std::string new_pending_change_id();

}  // namespace korvanta::approvals

namespace korvanta {
template <>
inline constexpr auto json::schema<approvals::PendingApprovalAnswer> = json::record(
    "PendingApprovalAnswer", json::req(&approvals::PendingApprovalAnswer::status, "status"),
    json::req(&approvals::PendingApprovalAnswer::pending_change_id, "pending_change_id"));
}  // namespace korvanta
