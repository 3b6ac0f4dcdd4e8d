#pragma once
// What the approval routes do: the rules of a company, the requests of a booking, the pending
// requests of a user's groups, and the decision on one request. Each call takes the executor to
// run on (the pool for one statement; the decision opens its own write transaction on the pool).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/approval_records.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::approvals {

// ---- rules ----------------------------------------------------------------------------------

// A rule as stored; the trigger as its stored text (none when the column is not text).
struct StoredRule {
  std::string id;
  std::string name;
  std::optional<std::string> trigger_json;
  std::string approver_group_id;  // empty when NULL
  std::string mode;
  bool enabled = true;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};
// By sort_order, then name (byte order); disabled rules included.
core::Result<std::vector<StoredRule>> list_rules(db::Executor& ex, std::string_view company_id);

// Validates (name and group trimmed first, then the trigger) and stores a new rule; answers
// its id ("aprule_" and 32 hexadecimal digits).
core::Result<std::string> create_rule(db::Executor& ex, std::string_view company_id,
                                      const CreateRulePayload& rule);
// Changes the given members; a given name, group or trigger passes the same checks as on
// creation. updated_at becomes `now` in RFC 3339. An id the company lacks changes nothing.
core::Status update_rule(db::Executor& ex, std::string_view company_id,
                         const UpdateRulePayload& change, core::Instant now);
// The rule's requests stay.
core::Status delete_rule(db::Executor& ex, std::string_view company_id, std::string_view id);

// ---- requests -------------------------------------------------------------------------------

// One request of a booking with the names a reader needs.
struct RequestItem {
  std::string id;
  std::string rule_id;
  std::string rule_name;
  std::string mode;
  std::string required_group_id;    // empty when NULL
  std::string required_group_name;  // empty when the group is gone
  std::string status;
  std::optional<std::string> decided_by;
  std::optional<std::string> decided_by_name;
  std::optional<std::string> decided_at;
  std::optional<std::string> decision_reason;
  std::string created_at;
};
// Every request of the booking (0: the master-data requests) whose rule still exists, oldest
// first.
core::Result<std::vector<RequestItem>> requests_for_transaction(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::int64_t transaction_id);

// The exact sum of a booking's debit line amounts; the answer writes it as a JSON number.
struct DebitTotal {
  core::Decimal value;
};

// A pending request as an approver sees it: the booking or the held change it is about.
struct PendingItem {
  std::string id;
  std::optional<std::int64_t> transaction_id;  // none for a master-data request
  std::optional<std::string> pending_change_id;
  std::string kind;  // "transaction" or "entity"
  std::string rule_id;
  std::string rule_name;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::string created_at;
  std::optional<std::string> tx_date;
  std::optional<std::string> tx_description;
  std::optional<std::string> journal_id;
  std::optional<bool> is_posted;
  DebitTotal debit_total;  // zero for a master-data request or a booking that is gone
  std::optional<std::string> entity_type;
  std::optional<std::string> operation;
  std::optional<std::string> entity_id;
  std::optional<std::string> payload;  // the stored JSON text, not parsed
};
// The pending requests of the user's groups in the company (none without a user), oldest first,
// each booking with the exact sum of its debit lines.
core::Result<std::vector<PendingItem>> list_pending(db::Executor& ex, std::string_view company_id,
                                                    std::string_view user_id);
// The number of those requests (rules deleted or not).
core::Result<std::int64_t> count_pending(db::Executor& ex, std::string_view company_id,
                                         std::string_view user_id);
// Whether the in-app badge is on: approval.notify.in_app exactly "true" or "1" (default "true").
bool in_app_badge_on(const db::Pool& pool, std::string_view company_id);

// The exact debit totals of the bookings, by id; ids are bound in chunks below SQLite's
// variable limit.
core::Result<std::vector<std::pair<std::int64_t, core::Decimal>>> debit_totals(
    db::Executor& ex, std::string_view company_id, std::vector<std::int64_t> transaction_ids);

// ---- the decision ---------------------------------------------------------------------------

// Approves or rejects one pending request as `decider` (none: no session user), all in one
// write transaction: the request changes only while it is still pending; the approval that
// leaves no hard request of a booking pending posts it; the last approval of a held change
// carries the change out (a change that cannot be carried out fails the whole decision, which
// then changes nothing), and a rejection discards it. Nobody decides a request they asked for.
// Answers the new status, "approved" or "rejected".
core::Result<std::string> decide(const db::Pool& pool, std::string_view company_id,
                                 const std::optional<std::string>& decider,
                                 const DecidePayload& decision, core::Instant now);

}  // namespace korvanta::approvals
