/*
 * Runs the SQL behind approval rules, approval requests and held changes; each function issues one
 * statement on the executor it is given and keeps no state between calls. The row schemas at the
 * top pair struct members with result column names, so a query's aliases and its schema must
 * change together. A request belongs either to a booking, with pending_change_id null, or to a
 * held change, with transaction_id 0, and several statements tell the two apart by that. Requests
 * start as pending, decide_request closes them one at a time, and the open_ counts tell what is
 * still undecided. No transaction is opened here, so steps that must succeed together depend on
 * the caller's executor.
 */
#include "approvals/repository.h"

#include <fmt/format.h>

#include "db/fetch.h"

// The rows this area reads, declared once.
namespace korvanta {
namespace ap = approvals;
namespace aps = approvals::storage;
// The specialisations must stand before the fetch calls that use them, since a template may not be
// specialised after it has been implicitly instantiated.
template <>
inline constexpr auto db::row_schema<aps::RuleRow> =
    db::row(db::req(&aps::RuleRow::id, "id"), db::req(&aps::RuleRow::company_id, "company_id"),
            db::req(&aps::RuleRow::name, "name"),
            db::tolerant(&aps::RuleRow::trigger_json, "trigger_json"),
            db::tolerant(&aps::RuleRow::approver_group_id, "approver_group_id"),
            db::tolerant(&aps::RuleRow::mode, "mode"),
            db::tolerant(&aps::RuleRow::enabled, "enabled"),
            db::tolerant(&aps::RuleRow::sort_order, "sort_order"));
// Reads the same table as the RuleRow schema but demands more of it. approver_group_id can be
// required here only because stored_rules turns a null group into an empty string.
template <>
inline constexpr auto db::row_schema<ap::StoredRule> =
    db::row(db::req(&ap::StoredRule::id, "id"), db::req(&ap::StoredRule::name, "name"),
            db::tolerant(&ap::StoredRule::trigger_json, "trigger_json"),
            db::req(&ap::StoredRule::approver_group_id, "approver_group_id"),
            db::req(&ap::StoredRule::mode, "mode"), db::req(&ap::StoredRule::enabled, "enabled"),
            db::req(&ap::StoredRule::sort_order, "sort_order"),
            db::req(&ap::StoredRule::created_at, "created_at"),
            db::req(&ap::StoredRule::updated_at, "updated_at"));
// The decided_ and decision_ columns stay null until a decision is written, and decided_by_name is
// also null when the user row is gone, so these tolerate a missing value. The group columns are
// required because the query replaces their nulls with ''.
template <>
inline constexpr auto db::row_schema<ap::RequestItem> = db::row(
    db::req(&ap::RequestItem::id, "id"), db::req(&ap::RequestItem::rule_id, "rule_id"),
    db::req(&ap::RequestItem::rule_name, "rule_name"), db::req(&ap::RequestItem::mode, "mode"),
    db::req(&ap::RequestItem::required_group_id, "required_group_id"),
    db::req(&ap::RequestItem::required_group_name, "required_group_name"),
    db::req(&ap::RequestItem::status, "status"),
    db::tolerant(&ap::RequestItem::decided_by, "decided_by"),
    db::tolerant(&ap::RequestItem::decided_by_name, "decided_by_name"),
    db::tolerant(&ap::RequestItem::decided_at, "decided_at"),
    db::tolerant(&ap::RequestItem::decision_reason, "decision_reason"),
    db::req(&ap::RequestItem::created_at, "created_at"));
// One struct carries both kinds of request. The tx_ members, journal_id and is_posted are filled
// from a booking; entity_type, operation, entity_id and payload from a held change. The other half
// comes back null from the left joins, hence tolerant.
template <>
inline constexpr auto db::row_schema<ap::PendingItem> = db::row(
    db::req(&ap::PendingItem::id, "id"),
    db::opt(&ap::PendingItem::transaction_id, "transaction_id"),
    db::opt(&ap::PendingItem::pending_change_id, "pending_change_id"),
    db::req(&ap::PendingItem::kind, "kind"), db::req(&ap::PendingItem::rule_id, "rule_id"),
    db::req(&ap::PendingItem::rule_name, "rule_name"), db::req(&ap::PendingItem::mode, "mode"),
    db::req(&ap::PendingItem::required_group_id, "required_group_id"),
    db::req(&ap::PendingItem::status, "status"),
    db::req(&ap::PendingItem::created_at, "created_at"),
    db::tolerant(&ap::PendingItem::tx_date, "tx_date"),
    db::tolerant(&ap::PendingItem::tx_description, "tx_description"),
    db::tolerant(&ap::PendingItem::journal_id, "journal_id"),
    db::tolerant(&ap::PendingItem::is_posted, "is_posted"),
    db::tolerant(&ap::PendingItem::entity_type, "entity_type"),
    db::tolerant(&ap::PendingItem::operation, "operation"),
    db::tolerant(&ap::PendingItem::entity_id, "entity_id"),
    db::tolerant(&ap::PendingItem::payload, "payload"));
// Both columns are tolerant so that one unreadable line reaches the caller as none instead of
// failing the whole fetch.
template <>
inline constexpr auto db::row_schema<aps::DebitLine> =
    db::row(db::tolerant(&aps::DebitLine::transaction_id, "transaction_id"),
            db::tolerant(&aps::DebitLine::amount, "amount"));
// pending_change_id tells the two kinds of request apart: none for a booking, set for a held
// change, whose transaction_id is then 0.
template <>
inline constexpr auto db::row_schema<aps::LoadedRequest> =
    db::row(db::req(&aps::LoadedRequest::transaction_id, "transaction_id"),
            db::opt(&aps::LoadedRequest::pending_change_id, "pending_change_id"),
            db::req(&aps::LoadedRequest::mode, "mode"),
            db::req(&aps::LoadedRequest::required_group_id, "required_group_id"),
            db::req(&aps::LoadedRequest::status, "status"),
            db::opt(&aps::LoadedRequest::requested_by, "requested_by"));
template <>
inline constexpr auto db::row_schema<aps::ChangeRow> =
    db::row(db::req(&aps::ChangeRow::entity_type, "entity_type"),
            db::req(&aps::ChangeRow::operation, "operation"),
            db::opt(&aps::ChangeRow::entity_id, "entity_id"),
            db::req(&aps::ChangeRow::payload_json, "payload_json"),
            db::req(&aps::ChangeRow::status, "status"));

namespace approvals::storage {
// Row type for approver_addresses alone. It has a named namespace because the schema
// specialisation below has to refer to it from the enclosing one.
struct Address {
  std::optional<std::string> email;
};
}  // namespace approvals::storage
template <>
inline constexpr auto db::row_schema<aps::Address> =
    db::row(db::tolerant(&aps::Address::email, "email"));
}  // namespace korvanta

namespace korvanta::approvals::storage {

// ---- rules ----------------------------------------------------------------------------------

core::Result<std::vector<RuleRow>> rule_rows(db::Executor& ex, std::string_view company_id) {
  // A null or unreadable group, mode or enabled flag stays none here, whereas stored_rules reports
  // a null group as ''.
  return db::fetch_records<RuleRow>(
      ex,
      "SELECT id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order "
      "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC",
      {company_id});
}

core::Result<std::vector<StoredRule>> stored_rules(db::Executor& ex, std::string_view company_id) {
  // The ordering equals that of rule_rows, so a listing shows rules in the same sequence as the
  // gates read them.
  return db::fetch_records<StoredRule>(
      ex,
      "SELECT id, name, trigger_json, COALESCE(approver_group_id, '') AS approver_group_id, mode, "
      "enabled, sort_order, created_at, updated_at FROM approval_rules WHERE company_id = ?1 "
      "ORDER BY sort_order ASC, name ASC",
      {company_id});
}

// Matches on company and id together, so a group of another company counts as absent.
core::Result<bool> group_exists(db::Executor& ex, std::string_view company_id,
                                std::string_view group_id) {
  KORVANTA_TRY(n, db::fetch_count(
                      ex, "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND id = ?2",
                      {company_id, group_id}));
  return n > 0;
}

// created_at and updated_at are not in the column list, so their first values are left to the
// table definition.
core::Status insert_rule(db::Executor& ex, std::string_view company_id, const NewRule& rule) {
  return db::run(ex,
                 "INSERT INTO approval_rules (id, company_id, name, trigger_json, "
                 "approver_group_id, mode, enabled, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                 "?7, ?8)",
                 {rule.id, company_id, rule.name, rule.trigger_json, rule.approver_group_id,
                  rule.mode, rule.enabled, rule.sort_order});
}

// Each optional member binds as null when it is none, and COALESCE then falls back to the stored
// value. With only name set, ?1 replaces the name while ?2 to ?6 leave their columns alone. False,
// 0 and '' are values, not nulls, so enabled = false does switch a rule off. For the same reason
// no column can be reset to null through this call. updated_at is written even if nothing else
// changes.
core::Status update_rule(db::Executor& ex, std::string_view company_id, const RuleChange& c) {
  return db::run(
      ex,
      "UPDATE approval_rules SET name = COALESCE(?1, name), trigger_json = COALESCE(?2, "
      "trigger_json), approver_group_id = COALESCE(?3, approver_group_id), mode = COALESCE(?4, "
      "mode), enabled = COALESCE(?5, enabled), sort_order = COALESCE(?6, sort_order), "
      "updated_at = ?7 WHERE company_id = ?8 AND id = ?9",
      {c.name, c.trigger_json, c.approver_group_id, c.mode, c.enabled, c.sort_order, c.updated_at,
       company_id, c.id});
}

// Touches only the rule row. Requests that still refer to it drop out of requests_of_booking and
// pending_of_user, which join on the rule, but the counting functions do not look at rules and
// still include them.
core::Status delete_rule(db::Executor& ex, std::string_view company_id, std::string_view id) {
  return db::run(ex, "DELETE FROM approval_rules WHERE company_id = ?1 AND id = ?2",
                 {company_id, id});
}

// ---- requests -------------------------------------------------------------------------------

core::Status insert_booking_request(db::Executor& ex, std::string_view id,
                                    std::string_view company_id, std::int64_t transaction_id,
                                    std::string_view rule_id, std::string_view mode,
                                    std::string_view group_id,
                                    std::optional<std::string_view> requested_by) {
  // pending_change_id is left out of the column list; a null there is what marks the request as a
  // booking's in cancel_booking_requests and pending_of_user.
  return db::run(
      ex,
      "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
      "required_group_id, status, requested_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7)",
      {id, company_id, transaction_id, rule_id, mode, group_id, requested_by});
}

// The arguments are mostly adjacent string views, so the compiler will not notice two of them
// swapped. The order also differs from insert_booking_request: the change id comes after the
// group.
core::Status insert_change_request(db::Executor& ex, std::string_view id,
                                   std::string_view company_id, std::string_view rule_id,
                                   std::string_view mode, std::string_view group_id,
                                   std::string_view pending_change_id,
                                   std::optional<std::string_view> requested_by) {
  return db::run(
      ex,
      "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
      "required_group_id, pending_change_id, status, requested_by) VALUES (?1, ?2, 0, ?3, ?4, "
      "?5, ?6, 'pending', ?7)",
      {id, company_id, rule_id, mode, group_id, pending_change_id, requested_by});
}

core::Status cancel_booking_requests(db::Executor& ex, std::string_view company_id,
                                     std::int64_t transaction_id) {
  // The status condition keeps requests that were already decided as they are. The null test on
  // pending_change_id matters for transaction_id 0, which the held-change requests share: without
  // it such a call would cancel them across the company. The reason text is stored data, and
  // decided_by is left untouched.
  return db::run(
      ex,
      "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
      "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "status = 'pending' AND pending_change_id IS NULL",
      {company_id, transaction_id});
}

core::Result<std::vector<RequestItem>> requests_of_booking(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::int64_t transaction_id) {
  // The inner join on the rule drops requests whose rule is gone, while the left joins keep a
  // request whose decider or group cannot be found. Requests with equal created_at come in no
  // fixed order.
  return db::fetch_records<RequestItem>(
      ex,
      "SELECT ar.id, ar.rule_id, ar.mode, COALESCE(ar.required_group_id, '') AS "
      "required_group_id, ar.status, ar.decided_by, ar.decided_at, ar.decision_reason, "
      "ar.created_at, rule.name as rule_name, u.display_name as decided_by_name, "
      "COALESCE(g.name, '') as required_group_name FROM approval_requests ar JOIN approval_rules "
      "rule ON rule.company_id = ar.company_id AND rule.id = ar.rule_id LEFT JOIN users u ON u.id "
      "= ar.decided_by LEFT JOIN groups g ON g.company_id = ar.company_id AND g.id = "
      "ar.required_group_id WHERE ar.company_id = ?1 AND ar.transaction_id = ?2 ORDER BY "
      "ar.created_at ASC",
      {company_id, transaction_id});
}

// A request is visible to any member of its required group, in whatever mode it has. The
// membership test is an IN subquery, not a join, so it cannot multiply rows. A request with a null
// group matches no one.
core::Result<std::vector<PendingItem>> pending_of_user(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view user_id) {
  // The CASE expressions hide the 0 placeholder. A row with transaction_id 42 and no change id
  // yields 42 and kind 'transaction'; a row with transaction_id 0 and a change id yields a null
  // transaction_id and kind 'entity'. The <> 0 test in the join keeps a held change from picking
  // up booking columns.
  return db::fetch_records<PendingItem>(
      ex,
      "SELECT ar.id, CASE WHEN ar.pending_change_id IS NULL THEN ar.transaction_id END AS "
      "transaction_id, ar.pending_change_id, CASE WHEN ar.pending_change_id IS NULL THEN "
      "'transaction' ELSE 'entity' END AS kind, ar.rule_id, ar.mode, "
      "COALESCE(ar.required_group_id, '') AS required_group_id, ar.status, ar.created_at, "
      "rule.name as rule_name, t.date as tx_date, t.description as tx_description, t.journal_id, "
      "t.is_posted, pc.entity_type, pc.operation, pc.entity_id, pc.payload_json as payload FROM "
      "approval_requests ar JOIN approval_rules rule ON rule.company_id = ar.company_id AND "
      "rule.id = ar.rule_id LEFT JOIN transactions t ON t.company_id = ar.company_id AND t.id = "
      "ar.transaction_id AND ar.transaction_id <> 0 LEFT JOIN pending_changes pc ON "
      "pc.company_id = ar.company_id AND pc.id = ar.pending_change_id WHERE ar.company_id = ?1 "
      "AND ar.status = 'pending' AND ar.required_group_id IN ( SELECT group_id FROM user_groups "
      "WHERE company_id = ?1 AND user_id = ?2) ORDER BY ar.created_at ASC",
      {company_id, user_id});
}

// Uses the same company, status and membership conditions as pending_of_user, so a change to who
// may see a request has to be made in both. Without the join on rules the number can exceed the
// length of that list.
core::Result<std::int64_t> count_pending_of_user(db::Executor& ex, std::string_view company_id,
                                                 std::string_view user_id) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM approval_requests ar WHERE ar.company_id = ?1 AND "
                         "ar.status = 'pending' AND ar.required_group_id IN ( SELECT group_id "
                         "FROM user_groups WHERE company_id = ?1 AND user_id = ?2)",
                         {company_id, user_id});
}

core::Result<std::vector<DebitLine>> debit_lines(db::Executor& ex, std::string_view company_id,
                                                 std::span<const std::int64_t> ids) {
  // One placeholder per id; only their number depends on the input.
  std::string marks;
  // The company takes ?1, so the ids start at ?2. The order of this vector has to follow the
  // numbering.
  std::vector<db::Param> params{db::Param(company_id)};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // For ids {7, 9} this builds "?2,?3" while 7 and 9 are appended as parameters. Only
    // placeholder numbers enter the SQL text; the ids themselves are always bound.
    marks += fmt::format("{}?{}", i ? "," : "", i + 2);
    params.emplace_back(ids[i]);
  }
  // Returns one row per debit line, unsummed and in no set order. A booking with several debit
  // lines appears several times, and one without any does not appear at all. Each id uses up a
  // bound parameter, which is why the caller has to pass ids in limited batches.
  return db::fetch_records<DebitLine>(
      ex,
      fmt::format("SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
                  "AND debit_credit = 'Debit' AND transaction_id IN ({})",
                  marks),
      std::span<const db::Param>(params));
}

// ---- the decision ---------------------------------------------------------------------------

core::Result<std::optional<LoadedRequest>> request_for_decision(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::string_view id) {
  // There is no status condition, so a request that is already closed is loaded too and the caller
  // can tell it from one that does not exist. The request's own requester takes precedence, and
  // the change's is used only when that is null. The left join keeps booking requests, which have
  // no change to join.
  return db::fetch_record<LoadedRequest>(
      ex,
      "SELECT ar.transaction_id, ar.pending_change_id, ar.mode, COALESCE(ar.required_group_id, "
      "'') AS required_group_id, ar.status, COALESCE(ar.requested_by, pc.requested_by) AS "
      "requested_by FROM approval_requests ar LEFT JOIN pending_changes pc ON pc.company_id = "
      "ar.company_id AND pc.id = ar.pending_change_id WHERE ar.company_id = ?1 AND ar.id = ?2",
      {company_id, id});
}

// Membership is held per company: the same user and group under another company do not count.
core::Result<bool> is_group_member(db::Executor& ex, std::string_view company_id,
                                   std::string_view user_id, std::string_view group_id) {
  KORVANTA_TRY(n, db::fetch_count(ex,
                                  "SELECT COUNT(*) FROM user_groups WHERE company_id = ?1 AND "
                                  "user_id = ?2 AND group_id = ?3",
                                  {company_id, user_id, group_id}));
  return n > 0;
}

// The pending test sits inside the update, so checking and writing are one step. If two decisions
// arrive for one request, the first changes 1 row and the second 0, and the first decision stands.
// Callers need to look at the count, since 0 is not an error.
core::Result<std::int64_t> decide_request(db::Executor& ex, std::string_view company_id,
                                          const Decision& d) {
  // Calls execute directly because the number of changed rows is the answer here. Unlike the
  // cancel and change updates, the time comes from the caller and not from the database clock.
  return db::storage_result(ex.execute(
      "UPDATE approval_requests SET status = ?1, decided_by = ?2, decided_at = ?3, "
      "decision_reason = ?4 WHERE company_id = ?5 AND id = ?6 AND status = 'pending'",
      {d.status, d.decided_by, d.decided_at, d.reason, company_id, d.id}));
}

// Counts only mode 'hard', so pending requests in another mode do not show up. Called after
// decide_request on the same executor, it no longer includes the request just decided. Held-change
// requests all share transaction_id 0, so this is meaningful for real booking ids;
// open_change_requests serves the others.
core::Result<std::int64_t> open_hard_requests(db::Executor& ex, std::string_view company_id,
                                              std::int64_t transaction_id) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND "
                         "transaction_id = ?2 AND mode = 'hard' AND status = 'pending'",
                         {company_id, transaction_id});
}

// Counts every mode, unlike open_hard_requests, so any pending request keeps the number above 0.
core::Result<std::int64_t> open_change_requests(db::Executor& ex, std::string_view company_id,
                                                std::string_view change_id) {
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND "
                         "pending_change_id = ?2 AND status = 'pending'",
                         {company_id, change_id});
}

// ---- held changes ---------------------------------------------------------------------------

core::Status insert_pending_change(db::Executor& ex, std::string_view id,
                                   std::string_view company_id, std::string_view entity_type,
                                   std::string_view operation,
                                   std::optional<std::string_view> entity_id,
                                   std::string_view payload_json,
                                   std::optional<std::string_view> requested_by,
                                   std::string_view status) {
  // The status is stored as given. A none entity_id or requested_by becomes null, and the decision
  // columns are not set here.
  return db::run(
      ex,
      "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, "
      "payload_json, requested_by, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {id, company_id, entity_type, operation, entity_id, payload_json, requested_by, status});
}

// Despite its name, it returns the change in whatever status it has, so status must be read before
// acting on the row. An empty optional means that this company has no such change.
core::Result<std::optional<ChangeRow>> pending_change(db::Executor& ex,
                                                      std::string_view company_id,
                                                      std::string_view id) {
  return db::fetch_record<ChangeRow>(
      ex,
      "SELECT entity_type, operation, entity_id, payload_json, status FROM pending_changes WHERE "
      "company_id = ?1 AND id = ?2",
      {company_id, id});
}

// Matches on company and id alone, whatever the current status, so the caller must have
// established beforehand that the change is still open. Requests that belong to the change are not
// altered.
core::Status reject_change(db::Executor& ex, std::string_view company_id, std::string_view id,
                           std::string_view decided_by,
                           const std::optional<std::string>& reason) {
  return db::run(ex,
                 "UPDATE pending_changes SET status = 'rejected', decided_at = datetime('now'), "
                 "decided_by = ?1, decision_reason = ?2 WHERE company_id = ?3 AND id = ?4",
                 {decided_by, reason, company_id, id});
}

// Records the outcome only; the payload is not carried out here. decision_reason is cleared, so an
// applied change carries no reason. As with reject_change, the previous status is not tested.
core::Status mark_change_applied(db::Executor& ex, std::string_view company_id,
                                 std::string_view id, std::string_view decided_by) {
  return db::run(
      ex,
      "UPDATE pending_changes SET status = 'applied', decided_at = datetime('now'), decided_by = "
      "?1, decision_reason = NULL WHERE company_id = ?2 AND id = ?3",
      {decided_by, company_id, id});
}

// ---- approvers ------------------------------------------------------------------------------

core::Result<std::vector<std::string>> approver_addresses(db::Executor& ex,
                                                          std::string_view company_id,
                                                          std::string_view group_id) {
  // DISTINCT compares the stored text, so addresses that differ only in spelling both remain. An
  // inactive user is left out even while still a member of the group.
  KORVANTA_TRY(rows, db::fetch_records<Address>(
                         ex,
                         "SELECT DISTINCT u.email FROM user_groups ug JOIN users u ON u.id = "
                         "ug.user_id WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND u.active = "
                         "1 AND u.email IS NOT NULL AND u.email <> ''",
                         {company_id, group_id}));
  std::vector<std::string> out;
  // The query already excludes null and empty addresses, but the tolerant schema can still give
  // none for a value that does not read as text, and dereferencing that would be undefined. The
  // loop variable is a non-const reference so that the string can be moved out.
  for (auto& row : rows)
    if (row.email && !row.email->empty()) out.push_back(std::move(*row.email));
  return out;
}

}  // namespace korvanta::approvals::storage
