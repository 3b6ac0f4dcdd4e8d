#include "approvals/service.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

#include "approvals/apply.h"
#include "approvals/rule_trigger.h"
#include "approvals/rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "db/settings_store.h"

namespace korvanta::approvals::decision_rows {

// A request as the decision reads it, with whoever asked for it.
struct LoadedRequest {
  std::int64_t transaction_id = 0;
  std::optional<std::string> pending_change_id;
  std::string mode;
  std::string required_group_id;
  std::string status;
  std::optional<std::string> requested_by;
};
// A held change as the decision reads it.
struct ChangeRow {
  std::string entity_type;
  std::string operation;
  std::optional<std::string> entity_id;
  std::string payload_json;
  std::string status;
};

}  // namespace korvanta::approvals::decision_rows

// The rows that the lists and the decision read, declared once.
namespace korvanta {
namespace ap = approvals;
template <>
inline constexpr auto db::row_schema<ap::StoredRule> =
    db::row(db::req(&ap::StoredRule::id, "id"), db::req(&ap::StoredRule::name, "name"),
            db::tolerant(&ap::StoredRule::trigger_json, "trigger_json"),
            db::req(&ap::StoredRule::approver_group_id, "approver_group_id"),
            db::req(&ap::StoredRule::mode, "mode"), db::req(&ap::StoredRule::enabled, "enabled"),
            db::req(&ap::StoredRule::sort_order, "sort_order"),
            db::req(&ap::StoredRule::created_at, "created_at"),
            db::req(&ap::StoredRule::updated_at, "updated_at"));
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
namespace dc = approvals::decision_rows;
template <>
inline constexpr auto db::row_schema<dc::LoadedRequest> =
    db::row(db::req(&dc::LoadedRequest::transaction_id, "transaction_id"),
            db::opt(&dc::LoadedRequest::pending_change_id, "pending_change_id"),
            db::req(&dc::LoadedRequest::mode, "mode"),
            db::req(&dc::LoadedRequest::required_group_id, "required_group_id"),
            db::req(&dc::LoadedRequest::status, "status"),
            db::opt(&dc::LoadedRequest::requested_by, "requested_by"));
template <>
inline constexpr auto db::row_schema<dc::ChangeRow> =
    db::row(db::req(&dc::ChangeRow::entity_type, "entity_type"),
            db::req(&dc::ChangeRow::operation, "operation"),
            db::opt(&dc::ChangeRow::entity_id, "entity_id"),
            db::req(&dc::ChangeRow::payload_json, "payload_json"),
            db::req(&dc::ChangeRow::status, "status"));
}  // namespace korvanta

namespace korvanta::approvals {

namespace {

using core::DomainError;

std::shared_ptr<spdlog::logger> routes_log() {
  static auto l = core::logger("korvanta_api::routes::approvals");
  return l;
}

bool blank_text(std::string_view s) { return core::trim(s).empty(); }

// Well below SQLite's default limit of 32766 bound variables (and the 999 of old builds).
constexpr std::size_t kIdChunk = 500;

}  // namespace

// ---- rules ----------------------------------------------------------------------------------

core::Result<std::vector<StoredRule>> list_rules(db::Executor& ex, std::string_view company_id) {
  return db::fetch_records<StoredRule>(
      ex,
      "SELECT id, name, trigger_json, COALESCE(approver_group_id, '') AS approver_group_id, mode, "
      "enabled, sort_order, created_at, updated_at FROM approval_rules WHERE company_id = ?1 "
      "ORDER BY sort_order ASC, name ASC",
      {company_id});
}

namespace {

// An approver group is one of the rule's own company: another company's members never decide
// here. Not found as a missing group is.
core::Status require_company_group(db::Executor& ex, std::string_view company_id,
                                   std::string_view group_id) {
  auto row = ex.fetch_optional("SELECT 1 FROM groups WHERE company_id = ?1 AND id = ?2",
                               {company_id, group_id});
  if (!row) return core::fail(db::to_storage_error(std::move(row.error())));
  if (!*row) return core::fail(DomainError::not_found("Group", std::string(group_id)));
  return {};
}

}  // namespace

core::Result<std::string> create_rule(db::Executor& ex, std::string_view company_id,
                                      const CreateRulePayload& rule) {
  const std::string name = core::trim(rule.name);
  const std::string group = core::trim(rule.approver_group_id);
  if (auto ok = validate_rule(name, group, rule.trigger); !ok)
    return core::fail(std::move(ok.error()));
  KORVANTA_CHECK(require_company_group(ex, company_id, group));
  std::string id = core::new_uuid_v4();
  std::erase(id, '-');
  id = "aprule_" + id;
  auto ins = ex.execute(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, "
      "enabled, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {id, company_id, name, trigger_text(rule.trigger), group,
       mode_text(mode_from_text(rule.mode)), rule.enabled, rule.sort_order});
  if (!ins) return core::fail(db::to_storage_error(std::move(ins.error())));
  return id;
}

core::Status update_rule(db::Executor& ex, std::string_view company_id,
                         const UpdateRulePayload& change, core::Instant now) {
  // The checks of a new rule, for the members that are given.
  if (change.name && blank_text(*change.name))
    return core::fail(DomainError::validation("error.approval.name_required"));
  if (change.approver_group_id && blank_text(*change.approver_group_id))
    return core::fail(DomainError::validation("error.approval.group_required"));
  std::optional<std::string> trigger;
  if (change.trigger) {
    if (auto ok = validate_trigger(*change.trigger); !ok) return core::fail(std::move(ok.error()));
    trigger = trigger_text(*change.trigger);
  }
  if (change.approver_group_id)
    KORVANTA_CHECK(require_company_group(ex, company_id, *change.approver_group_id));
  std::optional<std::string> mode;
  if (change.mode) mode = std::string(mode_text(mode_from_text(*change.mode)));
  auto up = ex.execute(
      "UPDATE approval_rules SET name = COALESCE(?1, name), trigger_json = COALESCE(?2, "
      "trigger_json), approver_group_id = COALESCE(?3, approver_group_id), mode = COALESCE(?4, "
      "mode), enabled = COALESCE(?5, enabled), sort_order = COALESCE(?6, sort_order), "
      "updated_at = ?7 WHERE company_id = ?8 AND id = ?9",
      {change.name, trigger, change.approver_group_id, mode, change.enabled, change.sort_order,
       core::rfc3339_utc(now), company_id, change.id});
  if (!up) return core::fail(db::to_storage_error(std::move(up.error())));
  return {};
}

core::Status delete_rule(db::Executor& ex, std::string_view company_id, std::string_view id) {
  auto del =
      ex.execute("DELETE FROM approval_rules WHERE company_id = ?1 AND id = ?2", {company_id, id});
  if (!del) return core::fail(db::to_storage_error(std::move(del.error())));
  return {};
}

// ---- requests -------------------------------------------------------------------------------

core::Result<std::vector<RequestItem>> requests_for_transaction(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::int64_t transaction_id) {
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

core::Result<std::vector<std::pair<std::int64_t, core::Decimal>>> debit_totals(
    db::Executor& ex, std::string_view company_id, std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<std::int64_t, core::Decimal> totals;
  for (std::size_t at = 0; at < ids.size(); at += kIdChunk) {
    const std::size_t n = std::min(kIdChunk, ids.size() - at);
    std::string marks;
    std::vector<db::Param> params{db::Param(company_id)};
    for (std::size_t i = 0; i < n; ++i) {
      marks += fmt::format("{}?{}", i ? "," : "", i + 2);
      params.emplace_back(ids[at + i]);
    }
    auto rows = db::storage_result(ex.fetch_all(
        fmt::format("SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 "
                    "AND debit_credit = 'Debit' AND transaction_id IN ({})",
                    marks),
        std::span<const db::Param>(params)));
    if (!rows) return core::fail(std::move(rows.error()));
    for (const auto& row : *rows) {
      auto id = row.i64(0);
      auto text = row.opt_text(1);
      if (!id) continue;
      auto amount = core::Decimal::parse(core::trim(text && *text ? **text : std::string()));
      if (!amount) {
        routes_log()->warn("booking {} of company {} has a debit line whose amount is no number",
                           *id, company_id);
        continue;
      }
      auto sum = totals[*id].checked_add(*amount);
      if (!sum)
        return core::fail(
            DomainError::storage(fmt::format("debit total of booking {} overflows", *id)));
      totals[*id] = *sum;
    }
  }
  return std::vector<std::pair<std::int64_t, core::Decimal>>(totals.begin(), totals.end());
}

core::Result<std::vector<PendingItem>> list_pending(db::Executor& ex, std::string_view company_id,
                                                    std::string_view user_id) {
  if (user_id.empty()) return std::vector<PendingItem>{};
  auto items = db::fetch_records<PendingItem>(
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
  if (!items) return core::fail(std::move(items.error()));
  std::vector<PendingItem> out = std::move(*items);
  std::vector<std::int64_t> bookings;
  for (const auto& p : out)
    if (p.transaction_id && *p.transaction_id != 0) bookings.push_back(*p.transaction_id);
  auto totals = debit_totals(ex, company_id, std::move(bookings));
  if (!totals) return core::fail(std::move(totals.error()));
  std::map<std::int64_t, core::Decimal> by_id(totals->begin(), totals->end());
  for (auto& p : out)
    if (p.transaction_id)
      if (auto it = by_id.find(*p.transaction_id); it != by_id.end())
        p.debit_total.value = it->second;
  return out;
}

core::Result<std::int64_t> count_pending(db::Executor& ex, std::string_view company_id,
                                         std::string_view user_id) {
  if (user_id.empty()) return 0;
  return db::fetch_count(ex,
                         "SELECT COUNT(*) FROM approval_requests ar WHERE ar.company_id = ?1 AND "
                         "ar.status = 'pending' AND ar.required_group_id IN ( SELECT group_id "
                         "FROM user_groups WHERE company_id = ?1 AND user_id = ?2)",
                         {company_id, user_id});
}

bool in_app_badge_on(const db::Pool& pool, std::string_view company_id) {
  std::string v = db::get_setting(pool, company_id, "approval.notify.in_app", "true");
  return v == "true" || v == "1";
}

// ---- the decision ---------------------------------------------------------------------------

namespace {

core::Status settle_change(db::Executor& tx, std::string_view company_id,
                           const std::string& change_id, const std::string& decider,
                           const std::string& new_status,
                           const std::optional<std::string>& reason) {
  auto found = db::fetch_record<decision_rows::ChangeRow>(
      tx,
      "SELECT entity_type, operation, entity_id, payload_json, status FROM pending_changes WHERE "
      "company_id = ?1 AND id = ?2",
      {company_id, change_id});
  if (!found) return core::fail(std::move(found.error()));
  if (!*found) return core::fail(DomainError::not_found("PendingChange", change_id));
  const decision_rows::ChangeRow& pc = **found;
  // A change already in force (soft rules only), or decided before, stays as it is.
  if (pc.status != "pending") return {};

  if (new_status == "rejected") {
    return db::storage_status(
        tx.execute("UPDATE pending_changes SET status = 'rejected', decided_at = datetime('now'), "
                   "decided_by = ?1, decision_reason = ?2 WHERE company_id = ?3 AND id = ?4",
                   {decider, reason, company_id, change_id}));
  }
  auto open = db::fetch_count(tx,
                              "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND "
                              "pending_change_id = ?2 AND status = 'pending'",
                              {company_id, change_id});
  if (!open) return core::fail(std::move(open.error()));
  if (*open != 0) return {};

  std::optional<std::string_view> entity_id;
  if (pc.entity_id) entity_id = *pc.entity_id;
  if (auto applied =
          apply_change(tx, company_id, pc.entity_type, pc.operation, entity_id, pc.payload_json);
      !applied) {
    routes_log()->warn("approved change {} of company {} could not be carried out: {}", change_id,
                       company_id, applied.error());
    return core::fail(
        DomainError::validation("error.approval.apply_failed|reason=" + applied.error()));
  }
  return db::storage_status(tx.execute(
      "UPDATE pending_changes SET status = 'applied', decided_at = datetime('now'), decided_by = "
      "?1, decision_reason = NULL WHERE company_id = ?2 AND id = ?3",
      {decider, company_id, change_id}));
}

}  // namespace

core::Result<std::string> decide(const db::Pool& pool, std::string_view company_id,
                                 const std::optional<std::string>& decider,
                                 const DecidePayload& decision, core::Instant now) {
  std::string new_status;
  if (decision.decision == "approve")
    new_status = "approved";
  else if (decision.decision == "reject")
    new_status = "rejected";
  else
    return core::fail(DomainError::validation("error.approval.decision_invalid"));

  // One write transaction from the first read on: two decisions of one request are serialised,
  // and the decision, the posting of a booking and the carrying out of a change stand or fall
  // together.
  auto tx = db::storage_result(pool.begin_immediate());
  if (!tx) return core::fail(std::move(tx.error()));

  auto loaded = db::fetch_record<decision_rows::LoadedRequest>(
      *tx,
      "SELECT ar.transaction_id, ar.pending_change_id, ar.mode, COALESCE(ar.required_group_id, "
      "'') AS required_group_id, ar.status, COALESCE(ar.requested_by, pc.requested_by) AS "
      "requested_by FROM approval_requests ar LEFT JOIN pending_changes pc ON pc.company_id = "
      "ar.company_id AND pc.id = ar.pending_change_id WHERE ar.company_id = ?1 AND ar.id = ?2",
      {company_id, decision.id});
  if (!loaded) return core::fail(std::move(loaded.error()));
  if (!*loaded) return core::fail(DomainError::not_found("ApprovalRequest", decision.id));
  const decision_rows::LoadedRequest& req = **loaded;

  if (req.status != "pending")
    return core::fail(DomainError::validation("error.approval.already_decided"));
  if (req.required_group_id.empty() || !decider || decider->empty())
    return core::fail(DomainError::validation("error.approval.group_mismatch"));
  auto member = db::storage_result(tx->fetch_optional(
      "SELECT 1 FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3",
      {company_id, *decider, req.required_group_id}));
  if (!member) return core::fail(std::move(member.error()));
  if (!*member) return core::fail(DomainError::validation("error.approval.group_mismatch"));
  if (req.requested_by && *req.requested_by == *decider)
    return core::fail(DomainError::access_denied("error.approval.own_request"));

  auto changed = db::storage_result(tx->execute(
      "UPDATE approval_requests SET status = ?1, decided_by = ?2, decided_at = ?3, "
      "decision_reason = ?4 WHERE company_id = ?5 AND id = ?6 AND status = 'pending'",
      {new_status, *decider, core::rfc3339_utc(now), decision.reason, company_id, decision.id}));
  if (!changed) return core::fail(std::move(changed.error()));
  if (*changed != 1) return core::fail(DomainError::validation("error.approval.already_decided"));

  if (req.mode == "hard" && new_status == "approved" && !req.pending_change_id) {
    auto open = db::fetch_count(*tx,
                                "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 "
                                "AND transaction_id = ?2 AND mode = 'hard' AND status = 'pending'",
                                {company_id, req.transaction_id});
    if (!open) return core::fail(std::move(open.error()));
    if (*open == 0) KORVANTA_CHECK(release_booking(*tx, company_id, req.transaction_id));
  }
  if (req.pending_change_id) {
    if (auto settled = settle_change(*tx, company_id, *req.pending_change_id, *decider, new_status,
                                     decision.reason);
        !settled)
      return core::fail(std::move(settled.error()));
  }
  if (auto done = tx->commit(); !done)
    return core::fail(db::to_storage_error(std::move(done.error())));
  return new_status;
}

}  // namespace korvanta::approvals
