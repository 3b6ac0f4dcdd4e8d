#pragma once
// Every statement of the approvals area: the rules, the requests and the held changes. approvals
// is the one area that writes approval_requests and pending_changes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/service.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::approvals::storage {

// ---- rules ----------------------------------------------------------------------------------

// A rule as the gates read it: the key columns must read; every other column that does not
// read as its kind is none, and the loader decides what that means.
struct RuleRow {
  std::string id;
  std::string company_id;
  std::string name;
  std::optional<std::string> trigger_json;
  std::optional<std::string> approver_group_id;
  std::optional<std::string> mode;
  std::optional<std::int64_t> enabled;
  std::optional<std::int64_t> sort_order;
};
// By sort_order, then name (byte order); disabled rules included.
core::Result<std::vector<RuleRow>> rule_rows(db::Executor& ex, std::string_view company_id);
core::Result<std::vector<StoredRule>> stored_rules(db::Executor& ex, std::string_view company_id);

core::Result<bool> group_exists(db::Executor& ex, std::string_view company_id,
                                std::string_view group_id);

struct NewRule {
  std::string_view id, name, trigger_json, approver_group_id, mode;
  bool enabled = true;
  std::int64_t sort_order = 0;
};
core::Status insert_rule(db::Executor& ex, std::string_view company_id, const NewRule& rule);

// Members that are none keep their value.
struct RuleChange {
  std::string_view id;
  std::optional<std::string> name, trigger_json, approver_group_id, mode;
  std::optional<bool> enabled;
  std::optional<std::int64_t> sort_order;
  std::string updated_at;
};
core::Status update_rule(db::Executor& ex, std::string_view company_id, const RuleChange& change);
core::Status delete_rule(db::Executor& ex, std::string_view company_id, std::string_view id);

// ---- requests -------------------------------------------------------------------------------

// A 'pending' request of a booking.
core::Status insert_booking_request(db::Executor& ex, std::string_view id,
                                    std::string_view company_id, std::int64_t transaction_id,
                                    std::string_view rule_id, std::string_view mode,
                                    std::string_view group_id,
                                    std::optional<std::string_view> requested_by);
// A 'pending' request of a held master-data change (transaction_id 0).
core::Status insert_change_request(db::Executor& ex, std::string_view id,
                                   std::string_view company_id, std::string_view rule_id,
                                   std::string_view mode, std::string_view group_id,
                                   std::string_view pending_change_id,
                                   std::optional<std::string_view> requested_by);
// The booking's pending requests become "cancelled" ("auto: tx gewijzigd"); those of held
// changes are not the booking's.
core::Status cancel_booking_requests(db::Executor& ex, std::string_view company_id,
                                     std::int64_t transaction_id);

// Every request of the booking (0: the master-data requests) whose rule still exists, oldest
// first, with the names a reader needs.
core::Result<std::vector<RequestItem>> requests_of_booking(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::int64_t transaction_id);

// The pending requests of the user's groups, oldest first, whose rule still exists; debit
// totals are not filled in.
core::Result<std::vector<PendingItem>> pending_of_user(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view user_id);
// The number of those requests, rules deleted or not.
core::Result<std::int64_t> count_pending_of_user(db::Executor& ex, std::string_view company_id,
                                                 std::string_view user_id);

// One debit line of a booking as stored: either column may be unreadable.
struct DebitLine {
  std::optional<std::int64_t> transaction_id;
  std::optional<std::string> amount;
};
// The debit lines of the bookings named (at most some hundreds at a time).
core::Result<std::vector<DebitLine>> debit_lines(db::Executor& ex, std::string_view company_id,
                                                 std::span<const std::int64_t> transaction_ids);

// ---- the decision ---------------------------------------------------------------------------

// A request as the decision reads it, with whoever asked for it (the change's requester for a
// master-data request).
struct LoadedRequest {
  std::int64_t transaction_id = 0;
  std::optional<std::string> pending_change_id;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::optional<std::string> requested_by;
};
core::Result<std::optional<LoadedRequest>> request_for_decision(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view id);
core::Result<bool> is_group_member(db::Executor& ex, std::string_view company_id,
                                   std::string_view user_id, std::string_view group_id);

struct Decision {
  std::string_view id, status, decided_by, decided_at;
  const std::optional<std::string>& reason;
};
// Only while the request is still pending; answers the number of rows changed (0 or 1).
core::Result<std::int64_t> decide_request(db::Executor& ex, std::string_view company_id,
                                          const Decision& decision);
core::Result<std::int64_t> open_hard_requests(db::Executor& ex, std::string_view company_id,
                                              std::int64_t transaction_id);
core::Result<std::int64_t> open_change_requests(db::Executor& ex, std::string_view company_id,
                                                std::string_view change_id);

// ---- held changes ---------------------------------------------------------------------------

// A master-data change with its payload, "pending" or already "applied".
core::Status insert_pending_change(db::Executor& ex, std::string_view id,
                                   std::string_view company_id, std::string_view entity_type,
                                   std::string_view operation,
                                   std::optional<std::string_view> entity_id,
                                   std::string_view payload_json,
                                   std::optional<std::string_view> requested_by,
                                   std::string_view status);

// A held change as the decision reads it.
struct ChangeRow {
  std::string entity_type;
  std::string operation;
  std::optional<std::string> entity_id;
  std::string payload_json;
  std::string status;
};
core::Result<std::optional<ChangeRow>> pending_change(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::string_view id);
core::Status reject_change(db::Executor& ex, std::string_view company_id, std::string_view id,
                           std::string_view decided_by, const std::optional<std::string>& reason);
core::Status mark_change_applied(db::Executor& ex, std::string_view company_id,
                                 std::string_view id, std::string_view decided_by);

// ---- approvers ------------------------------------------------------------------------------

// The distinct non-empty addresses of the group's active members within the company.
core::Result<std::vector<std::string>> approver_addresses(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view group_id);

}  // namespace korvanta::approvals::storage
