#pragma once
// The approval gate of master-data changes (ledger accounts, relations) as the create, update
// and delete services call it: inside their own write transaction, before the change is made.
//
// STAND-IN until the approvals engine's approvals::gate_entity_change is merged: it has the
// same arguments and outcome, so the services switch by replacing this one call. Until then it
// fails closed: an enabled rule on this kind of change whose mode is hard (or whose trigger
// cannot be read) refuses the change, since nothing here can hold it for a decision; soft rules
// let it go ahead unrecorded.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::ledger {

struct EntityGateOutcome {
  // true: the change waits for approval; the caller must not make it.
  bool pending = false;
  std::string pending_change_id;
};

core::Result<EntityGateOutcome> gate_entity_change(db::Executor& tx, std::string_view company_id,
                                                   std::string_view entity_type,
                                                   std::string_view operation,
                                                   std::optional<std::string_view> entity_id,
                                                   std::string_view payload_json,
                                                   std::optional<std::string_view> requested_by);

// The answer of a master-data change: "created" with the id, "updated", "deleted", or
// "pending_approval" with the pending change's id.
struct ChangeAnswer {
  std::string status;
  std::optional<std::string> id;
  std::optional<std::string> pending_change_id;

  static ChangeAnswer created(std::string id) { return {"created", std::move(id), {}}; }
  static ChangeAnswer updated() { return {"updated", {}, {}}; }
  static ChangeAnswer deleted() { return {"deleted", {}, {}}; }
  static ChangeAnswer pending(std::string change_id) {
    return {"pending_approval", {}, std::move(change_id)};
  }
};

}  // namespace korvanta::ledger

namespace korvanta {
template <>
inline constexpr auto json::schema<ledger::ChangeAnswer> = json::record(
    "ChangeAnswer", json::req(&ledger::ChangeAnswer::status, "status"),
    json::opt_tail(&ledger::ChangeAnswer::id, "id").omit(),
    json::opt_tail(&ledger::ChangeAnswer::pending_change_id, "pending_change_id").omit());
}  // namespace korvanta
