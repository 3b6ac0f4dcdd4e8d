#pragma once
// The request records of the approval routes (/api/v1/approvals): deciding a held change and
// creating, changing and deleting approval rules. Every body is read within the common 2 MiB
// JSON limit.

#include <cstdint>
#include <optional>
#include <string>

#include "approvals/rule_trigger.h"
#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::approvals {

// POST /approvals/decide.
struct DecidePayload {
  std::optional<std::string> company_id;
  std::string id;
  std::string decision;  // "approve" or "reject"; the route checks it
  std::optional<std::string> reason;
};

// POST /approvals/rules/create.
struct CreateRulePayload {
  std::optional<std::string> company_id;
  std::string name;
  RuleTrigger trigger;
  std::string approver_group_id;
  std::string mode;  // "hard" is stored as hard, every other text as soft
  bool enabled = true;
  std::int64_t sort_order = 0;
};

// POST /approvals/rules/update: absent or null members leave the stored values.
struct UpdateRulePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  std::optional<RuleTrigger> trigger;
  std::optional<std::string> approver_group_id;
  std::optional<std::string> mode;
  std::optional<bool> enabled;
  std::optional<std::int64_t> sort_order;
};

// POST /approvals/rules/delete.
struct IdPayload {
  std::string id;
  std::optional<std::string> company_id;
};

}  // namespace korvanta::approvals

namespace korvanta {

template <>
inline constexpr auto json::schema<approvals::DecidePayload> = json::record(
    "DecidePayload", json::opt_tail(&approvals::DecidePayload::company_id, "company_id"),
    json::req(&approvals::DecidePayload::id, "id"),
    json::req(&approvals::DecidePayload::decision, "decision"),
    json::opt_tail(&approvals::DecidePayload::reason, "reason"));
template <>
inline constexpr auto json::schema<approvals::CreateRulePayload> = json::record(
    "CreateRulePayload", json::opt_tail(&approvals::CreateRulePayload::company_id, "company_id"),
    json::req(&approvals::CreateRulePayload::name, "name"),
    json::req(&approvals::CreateRulePayload::trigger, "trigger"),
    json::def(&approvals::CreateRulePayload::approver_group_id, "approver_group_id"),
    json::def(&approvals::CreateRulePayload::mode, "mode"),
    json::def(&approvals::CreateRulePayload::enabled, "enabled", true),
    json::def(&approvals::CreateRulePayload::sort_order, "sort_order"));
// Defaulted to the empty text so that a body without it gets approvals::validate_rule's refusal.
template <>
inline constexpr auto routes::route_required<approvals::CreateRulePayload> =
    std::array{routes::RouteRequired{"approver_group_id", "error.approval.group_required"}};
template <>
inline constexpr auto json::schema<approvals::UpdateRulePayload> = json::record(
    "UpdateRulePayload", json::req(&approvals::UpdateRulePayload::id, "id"),
    json::opt_tail(&approvals::UpdateRulePayload::company_id, "company_id"),
    json::opt_tail(&approvals::UpdateRulePayload::name, "name"),
    json::opt_tail(&approvals::UpdateRulePayload::trigger, "trigger"),
    json::opt_tail(&approvals::UpdateRulePayload::approver_group_id, "approver_group_id"),
    json::opt_tail(&approvals::UpdateRulePayload::mode, "mode"),
    json::opt_tail(&approvals::UpdateRulePayload::enabled, "enabled"),
    json::opt_tail(&approvals::UpdateRulePayload::sort_order, "sort_order"));
template <>
inline constexpr auto json::schema<approvals::IdPayload> =
    json::record("IdPayload", json::req(&approvals::IdPayload::id, "id"),
                 json::opt_tail(&approvals::IdPayload::company_id, "company_id"));

}  // namespace korvanta
