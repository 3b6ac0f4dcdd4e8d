/*
 * Checks and stores approval rules, lists what awaits a user's groups, and carries a decision
 * through to the booking or held change it concerns. Rule writes validate names, groups and
 * triggers before the first query and store the mode in normalised text. decide opens its own
 * transaction: it loads the request, checks the decider, records the decision, and only then
 * releases the booking or hands over to settle_change, each depending on what is still open.
 * list_pending gets its amounts from debit_totals, which splits long id lists into chunks.
 */
#include "approvals/service.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

#include "approvals/apply.h"
#include "approvals/repository.h"
#include "approvals/rule_trigger.h"
#include "approvals/rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/settings_store.h"

namespace korvanta::approvals {

namespace {

using core::DomainError;

std::shared_ptr<spdlog::logger> routes_log() {
  // The static local fetches the logger on the first call, not during static initialisation, and
  // reuses it afterwards.
  static auto l = core::logger("korvanta_api::routes::approvals");
  return l;
}

bool blank_text(std::string_view s) { return core::trim(s).empty(); }

// Well below SQLite's default limit of 32766 bound variables (and the 999 of old builds).
constexpr std::size_t kIdChunk = 500;

}  // namespace

// ---- rules ----------------------------------------------------------------------------------

core::Result<std::vector<StoredRule>> list_rules(db::Executor& ex, std::string_view company_id) {
  return storage::stored_rules(ex, company_id);
}

namespace {

// An approver group is one of the rule's own company: another company's members never decide
// here. Not found as a missing group is.
core::Status require_company_group(db::Executor& ex, std::string_view company_id,
                                   std::string_view group_id) {
  KORVANTA_TRY(found, storage::group_exists(ex, company_id, group_id));
  if (!found) return core::fail(DomainError::not_found("Group", std::string(group_id)));
  return {};
}

}  // namespace

core::Result<std::string> create_rule(db::Executor& ex, std::string_view company_id,
                                      const CreateRulePayload& rule) {
  // The trimmed copies are what gets validated, looked up and stored, so outer blanks do not reach
  // the table.
  const std::string name = core::trim(rule.name);
  const std::string group = core::trim(rule.approver_group_id);
  if (auto ok = validate_rule(name, group, rule.trigger); !ok)
    return core::fail(std::move(ok.error()));
  KORVANTA_CHECK(require_company_group(ex, company_id, group));
  // A version 4 UUID has 36 characters; without its 4 hyphens 32 hexadecimal digits remain, 39
  // characters with the prefix.
  std::string id = core::new_uuid_v4();
  std::erase(id, '-');
  id = "aprule_" + id;
  const std::string trigger = trigger_text(rule.trigger);
  // The mode goes through the enum and back, so only "hard" or "soft" is written: "Hard" with a
  // capital is stored as "soft".
  KORVANTA_CHECK(storage::insert_rule(
      ex, company_id,
      {id, name, trigger, group, mode_text(mode_from_text(rule.mode)), rule.enabled,
       rule.sort_order}));
  return id;
}

core::Status update_rule(db::Executor& ex, std::string_view company_id,
                         const UpdateRulePayload& change, core::Instant now) {
  // The checks of a new rule, for the members that are given.
  if (change.name && blank_text(*change.name))
    return core::fail(DomainError::validation("error.approval.name_required"));
  if (change.approver_group_id && blank_text(*change.approver_group_id))
    return core::fail(DomainError::validation("error.approval.group_required"));
  // Stays unset when no trigger is given, which keeps "not given" apart from a new value on the
  // way to storage::update_rule.
  std::optional<std::string> trigger;
  if (change.trigger) {
    if (auto ok = validate_trigger(*change.trigger); !ok) return core::fail(std::move(ok.error()));
    trigger = trigger_text(*change.trigger);
  }
  // Runs after the text and trigger checks, so input that fails those is answered without a query.
  if (change.approver_group_id)
    KORVANTA_CHECK(require_company_group(ex, company_id, *change.approver_group_id));
  std::optional<std::string> mode;
  if (change.mode) mode = std::string(mode_text(mode_from_text(*change.mode)));
  return storage::update_rule(ex, company_id,
                              {change.id, change.name, std::move(trigger),
                               change.approver_group_id, std::move(mode), change.enabled,
                               change.sort_order, core::rfc3339_utc(now)});
}

core::Status delete_rule(db::Executor& ex, std::string_view company_id, std::string_view id) {
  return storage::delete_rule(ex, company_id, id);
}

// ---- requests -------------------------------------------------------------------------------

core::Result<std::vector<RequestItem>> requests_for_transaction(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::int64_t transaction_id) {
  return storage::requests_of_booking(ex, company_id, transaction_id);
}

core::Result<std::vector<std::pair<std::int64_t, core::Decimal>>> debit_totals(
    db::Executor& ex, std::string_view company_id, std::vector<std::int64_t> ids) {
  // Duplicates must go first: an id that landed in two chunks would have its lines fetched and
  // added twice. The list {7, 3, 7} becomes {3, 7}.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<std::int64_t, core::Decimal> totals;
  // 1200 ids run as chunks of 500, 500 and 200; an empty list runs no query and gives an empty
  // result.
  for (std::size_t at = 0; at < ids.size(); at += kIdChunk) {
    const std::size_t n = std::min(kIdChunk, ids.size() - at);
    KORVANTA_TRY(rows, storage::debit_lines(ex, company_id,
                                            std::span<const std::int64_t>(ids).subspan(at, n)));
    for (const auto& row : rows) {
      const auto& id = row.transaction_id;
      if (!id) continue;
      auto amount = core::Decimal::parse(core::trim(row.amount.value_or("")));
      // The line is left out of the sum and the others still count; a booking with no readable
      // line gets no entry at all.
      if (!amount) {
        routes_log()->warn("booking {} of company {} has a debit line whose amount is no number",
                           *id, company_id);
        continue;
      }
      // operator[] starts a booking at the default Decimal on its first line. An overflow fails
      // the whole call, so no partial sum is returned.
      auto sum = totals[*id].checked_add(*amount);
      if (!sum)
        return core::fail(
            DomainError::storage(fmt::format("debit total of booking {} overflows", *id)));
      totals[*id] = *sum;
    }
  }
  // The map hands the pairs out in ascending id order.
  return std::vector<std::pair<std::int64_t, core::Decimal>>(totals.begin(), totals.end());
}

core::Result<std::vector<PendingItem>> list_pending(db::Executor& ex, std::string_view company_id,
                                                    std::string_view user_id) {
  if (user_id.empty()) return std::vector<PendingItem>{};
  auto items = storage::pending_of_user(ex, company_id, user_id);
  if (!items) return core::fail(std::move(items.error()));
  std::vector<PendingItem> out = std::move(*items);
  std::vector<std::int64_t> bookings;
  // Ids may repeat, since several requests can concern one booking; debit_totals removes the
  // repeats. Id 0 stands for master-data requests, which have no booking to sum.
  for (const auto& p : out)
    if (p.transaction_id && *p.transaction_id != 0) bookings.push_back(*p.transaction_id);
  auto totals = debit_totals(ex, company_id, std::move(bookings));
  if (!totals) return core::fail(std::move(totals.error()));
  std::map<std::int64_t, core::Decimal> by_id(totals->begin(), totals->end());
  // Each request of the same booking gets the full total; an item whose id has no entry keeps its
  // default total.
  for (auto& p : out)
    if (p.transaction_id)
      if (auto it = by_id.find(*p.transaction_id); it != by_id.end())
        p.debit_total.value = it->second;
  return out;
}

core::Result<std::int64_t> count_pending(db::Executor& ex, std::string_view company_id,
                                         std::string_view user_id) {
  if (user_id.empty()) return 0;
  return storage::count_pending_of_user(ex, company_id, user_id);
}

bool in_app_badge_on(const db::Pool& pool, std::string_view company_id) {
  std::string v = db::get_setting(pool, company_id, "approval.notify.in_app", "true");
  return v == "true" || v == "1";
}

// ---- the decision ---------------------------------------------------------------------------

namespace {

// Runs inside decide's transaction, after the request itself has been updated. A rejection settles
// a pending change at once, even with other requests open; an approval waits until none is open.
// An error returned here makes decide leave without committing.
core::Status settle_change(db::Executor& tx, std::string_view company_id,
                           const std::string& change_id, const std::string& decider,
                           const std::string& new_status,
                           const std::optional<std::string>& reason) {
  KORVANTA_TRY(found, storage::pending_change(tx, company_id, change_id));
  if (!found) return core::fail(DomainError::not_found("PendingChange", change_id));
  const storage::ChangeRow& pc = *found;
  // A change already in force (soft rules only), or decided before, stays as it is.
  if (pc.status != "pending") return {};

  if (new_status == "rejected")
    return storage::reject_change(tx, company_id, change_id, decider, reason);
  // The request just approved no longer counts as open: of three requests on one change, the first
  // two approvals end below and the third carries the change out.
  KORVANTA_TRY(open, storage::open_change_requests(tx, company_id, change_id));
  if (open != 0) return {};

  // The view points into found, which lives to the end of the function.
  std::optional<std::string_view> entity_id;
  if (pc.entity_id) entity_id = *pc.entity_id;
  if (auto applied =
          apply_change(tx, company_id, pc.entity_type, pc.operation, entity_id, pc.payload_json);
      !applied) {
    // The log line remains even though the decision is dropped with the transaction, so the failed
    // attempt can still be traced.
    routes_log()->warn("approved change {} of company {} could not be carried out: {}", change_id,
                       company_id, applied.error().text());
    return core::fail(
        DomainError::validation("error.approval.apply_failed|reason=" + applied.error().text()));
  }
  // Reached only once apply_change has succeeded; both writes belong to the same transaction.
  return storage::mark_change_applied(tx, company_id, change_id, decider);
}

}  // namespace

core::Result<std::string> decide(const db::Pool& pool, std::string_view company_id,
                                 const std::optional<std::string>& decider,
                                 const DecidePayload& decision, core::Instant now) {
  std::string new_status;
  // Settled before the transaction opens, so an unknown decision text takes no write lock.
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

  KORVANTA_TRY(loaded, storage::request_for_decision(*tx, company_id, decision.id));
  if (!loaded) return core::fail(DomainError::not_found("ApprovalRequest", decision.id));
  const storage::LoadedRequest& req = *loaded;

  if (req.status != "pending")
    return core::fail(DomainError::validation("error.approval.already_decided"));
  // A request without a required group can be decided by nobody, and a missing user decides
  // nothing; both get the same answer as a user outside the group.
  if (req.required_group_id.empty() || !decider || decider->empty())
    return core::fail(DomainError::validation("error.approval.group_mismatch"));
  KORVANTA_TRY(member,
               storage::is_group_member(*tx, company_id, *decider, req.required_group_id));
  if (!member) return core::fail(DomainError::validation("error.approval.group_mismatch"));
  // Being a member of the group does not help here: the requester is still refused. A request with
  // no recorded requester skips this test.
  if (req.requested_by && *req.requested_by == *decider)
    return core::fail(DomainError::access_denied("error.approval.own_request"));

  const std::string decided_at = core::rfc3339_utc(now);
  KORVANTA_TRY(changed,
               storage::decide_request(*tx, company_id,
                                       {decision.id, new_status, *decider, decided_at,
                                        decision.reason}));
  // The update reports how many rows it changed; anything but one means the decision was not
  // recorded, and returning here leaves the transaction uncommitted.
  if (changed != 1) return core::fail(DomainError::validation("error.approval.already_decided"));

  // Only the approval of a hard request can release a booking; a soft approval or a rejection
  // leaves it as it is.
  if (req.mode == "hard" && new_status == "approved" && !req.pending_change_id) {
    // Counted after decide_request, so this request is no longer among the open ones. With two
    // hard requests on a booking, the first approval finds 1 and posts nothing, the second finds 0
    // and releases it.
    KORVANTA_TRY(open, storage::open_hard_requests(*tx, company_id, req.transaction_id));
    if (open == 0) KORVANTA_CHECK(release_booking(*tx, company_id, req.transaction_id));
  }
  // Runs for both outcomes and both modes, unlike the booking branch; settle_change works out
  // whether anything remains to be done.
  if (req.pending_change_id) {
    if (auto settled = settle_change(*tx, company_id, *req.pending_change_id, *decider, new_status,
                                     decision.reason);
        !settled)
      return core::fail(std::move(settled.error()));
  }
  // Nothing written above is kept until this succeeds; each earlier return drops the decision
  // along with its effects.
  if (auto done = tx->commit(); !done)
    return core::fail(db::to_storage_error(std::move(done.error())));
  return new_status;
}

}  // namespace korvanta::approvals
