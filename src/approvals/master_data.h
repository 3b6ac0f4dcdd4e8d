#pragma once
// One gated create, update and delete for master data (ledger accounts, relations, ...).
//
// An entity declares its record, the gate's name for it and the repository steps; the kit runs
// every change in one write transaction: the approval gate judges first and, unless a hard rule
// holds the change, the entity's step makes it in the same transaction, so the change and what
// the gate recorded are committed together or not at all. The gate fails closed: its error
// refuses the change. The approvers are mailed after the commit. A held change is carried out
// later by the entity's applier (approvals/apply.h).
//
//   constexpr approvals::MasterData<Relation> kRelations{
//       .entity_type = "relation", .record_name = "Relation",
//       .insert = insert_checked, .update = update_relation, .remove = storage::delete_relation,
//       .deletion_payload = id_payload};
//   routes::table(state, {
//       approvals::create_row("/", routes::key("relations.manage"), kRelations),
//       approvals::update_row("/update", routes::key("relations.manage"), kRelations),
//       approvals::delete_row("/delete", routes::key("relations.manage"), kRelations), ...});
//
// The record has the members `id` and `company_id` (set from the call's company).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "approvals/notify.h"
#include "core/error.h"
#include "db/fetch.h"
#include "db/pool.h"
#include "json/json.h"
#include "json/record.h"
#include "queries/query_records.h"
#include "routes/route.h"
#include "state/app_state.h"

namespace korvanta::approvals {

// The answer of a master-data change: "created" with the id, "updated", "deleted", or
// "pending_approval" with the id of the change held for approval.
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

template <class R>
struct MasterData {
  std::string_view entity_type;  // the gate's name: "ledger_account", "relation"
  std::string_view record_name;  // what a NotFound names: "LedgerAccount", "Relation"
  // The change itself in the open transaction, once the gate lets it through: the entity's own
  // checks first, then the write. A held create or update checks nothing yet.
  core::Status (*insert)(db::Executor&, const R&) = nullptr;
  core::Status (*update)(db::Executor&, const R&) = nullptr;
  core::Status (*remove)(db::Executor&, std::string_view company_id, std::string_view id) = nullptr;
  // What a delete records for the approvers (JSON text), read under the delete's write lock;
  // none when the entity is not there (NotFound, before the gate).
  core::Result<std::optional<std::string>> (*deletion_payload)(db::Executor&,
                                                               std::string_view company_id,
                                                               std::string_view id) = nullptr;
};

// Mails the approvers of the rules the gate matched; never fails the change.
void notify_after_commit(const state::AppState& state, std::string_view company_id,
                         const std::vector<Notice>& notices);

namespace detail {

struct GatedChange {
  std::string_view company_id;
  std::string_view entity_type;
  std::string_view operation;
  std::optional<std::string_view> entity_id;
  std::string_view payload;
  std::optional<std::string_view> requested_by;
};

// The gate, then `change(tx)` unless the change is held, then the commit and the mail.
core::Result<ChangeAnswer> gated_change(
    const state::AppState& state, db::Transaction& tx, const GatedChange& change,
    const std::function<core::Result<ChangeAnswer>(db::Executor&)>& make);

inline std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (s) return std::string_view(*s);
  return std::nullopt;
}

}  // namespace detail

template <class R>
core::Result<ChangeAnswer> create_entity(const state::AppState& state, const MasterData<R>& e,
                                         const R& record,
                                         const std::optional<std::string>& requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  const std::string payload = json::to_text(record);
  return detail::gated_change(
      state, tx,
      {record.company_id, e.entity_type, "create", std::nullopt, payload,
       detail::view_of(requested_by)},
      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
        KORVANTA_CHECK(e.insert(ex, record));
        return ChangeAnswer::created(record.id);
      });
}

template <class R>
core::Result<ChangeAnswer> update_entity(const state::AppState& state, const MasterData<R>& e,
                                         const R& record,
                                         const std::optional<std::string>& requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  const std::string payload = json::to_text(record);
  return detail::gated_change(
      state, tx,
      {record.company_id, e.entity_type, "update", std::string_view(record.id), payload,
       detail::view_of(requested_by)},
      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
        KORVANTA_CHECK(e.update(ex, record));
        return ChangeAnswer::updated();
      });
}

template <class R>
core::Result<ChangeAnswer> delete_entity(const state::AppState& state, const MasterData<R>& e,
                                         std::string_view company_id, std::string_view id,
                                         const std::optional<std::string>& requested_by) {
  KORVANTA_TRY(tx, db::storage_result(state.pool.begin_immediate()));
  KORVANTA_TRY(payload, e.deletion_payload(tx, company_id, id));
  if (!payload)
    return core::fail(core::DomainError::not_found(std::string(e.record_name), std::string(id)));
  return detail::gated_change(
      state, tx, {company_id, e.entity_type, "delete", id, *payload, detail::view_of(requested_by)},
      [&](db::Executor& ex) -> core::Result<ChangeAnswer> {
        KORVANTA_CHECK(e.remove(ex, company_id, id));
        return ChangeAnswer::deleted();
      });
}

namespace detail {

// A create or update handler: the body's record in the call's company.
template <class R, class Change>
auto body_change(const MasterData<R>& e, Change change) {
  return [&e, change](const routes::Call& call, const routes::None&, const R& body) {
    R record = body;
    record.company_id = call.company;
    return change(call.state, e, record, call.user());
  };
}

}  // namespace detail

// The route-table rows: the body's record in the call's company (POST/PUT), the query's id
// (DELETE), the caller's user as the requester.
template <class R>
routes::RouteRow create_row(std::string_view path, routes::Permission permission,
                            const MasterData<R>& e) {
  return routes::post<routes::None, R>(path, permission,
                                       detail::body_change(e, &create_entity<R>));
}

template <class R>
routes::RouteRow update_row(std::string_view path, routes::Permission permission,
                            const MasterData<R>& e) {
  return routes::put<routes::None, R>(path, permission,
                                      detail::body_change(e, &update_entity<R>));
}

template <class R>
routes::RouteRow delete_row(std::string_view path, routes::Permission permission,
                            const MasterData<R>& e) {
  return routes::del<queries::IdCompanyQuery>(
      path, permission, [&e](const routes::Call& call, const queries::IdCompanyQuery& q) {
        return delete_entity(call.state, e, call.company, q.id.value_or(""), call.user());
      });
}

}  // namespace korvanta::approvals

namespace korvanta {
template <>
inline constexpr auto json::schema<approvals::ChangeAnswer> = json::record(
    "ChangeAnswer", json::req(&approvals::ChangeAnswer::status, "status"),
    json::opt_tail(&approvals::ChangeAnswer::id, "id").omit(),
    json::opt_tail(&approvals::ChangeAnswer::pending_change_id, "pending_change_id").omit());
}  // namespace korvanta
