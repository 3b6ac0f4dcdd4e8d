#pragma once
// The answer of a master-data change (ledger accounts, relations): "created" with the id,
// "updated", "deleted", or "pending_approval" with the id of the change held for approval.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::ledger {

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
