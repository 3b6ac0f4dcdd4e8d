/*
 * Answers the approval endpoints: it ties the answer records to their JSON members, defines the
 * handlers and lists them in one route table. Most handlers borrow a connection through
 * on_connection, call a service function with call.company and move the result into an answer
 * record. The pending count and the decision also hand the pool itself to the service. Errors go
 * back to the caller as they are, except in the pending count, which answers zero instead.
 */
#include "approvals/routes.h"

#include <nlohmann/json.hpp>

#include "approvals/approval_records.h"
#include "approvals/service.h"
#include "queries/query_records.h"
#include "routes/route.h"

// ---- the records of the answers -------------------------------------------------------------

namespace korvanta::approvals {

// The handler reads only transaction_id from this record; the company it passes on is
// call.company, not the company_id in the query.
struct TransactionIdQuery {
  std::optional<std::string> company_id;
  std::int64_t transaction_id = 0;
};

// What the user interface gets for one rule. get_rules fills it by position, so the order of the
// members matters there.
struct RuleItem {
  std::string id;
  std::string name;
  nlohmann::ordered_json trigger;  // the stored trigger as JSON; null when it is not JSON
  std::string approver_group_id;
  std::string mode;
  bool enabled = true;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};
struct RuleList {
  std::vector<RuleItem> items;
};
struct RequestList {
  std::vector<RequestItem> items;
};
struct PendingList {
  std::vector<PendingItem> items;
};
// The defaults describe a badge that is on with nothing to show. A zero count with in_app true
// means no requests or a failed count; in_app false means the badge is turned off for the company.
struct PendingCount {
  std::int64_t count = 0;
  bool in_app = true;
};
// Carries the new rule's id, so that the client can address the rule without reading the list
// again.
struct CreatedAnswer {
  std::string id;
  std::string status;
};
struct StatusAnswer {
  std::string status;
};

}  // namespace korvanta::approvals

namespace korvanta::json {
// Summed exactly; answered as the JSON number the user interface reads (150.00 as 150.0).
template <>
struct Kind<approvals::DebitTotal> {
  // Reading goes through the decimal reader and not through a double, so the value stays exact on
  // the way in.
  static bool read(Reader& r, approvals::DebitTotal& v) { return r.read_decimal(v.value); }
  // Only the written form is a double, which holds about 15 to 17 significant digits; sums and
  // comparisons belong on the decimal before this point.
  static void write(Writer& w, const approvals::DebitTotal& v) { w.f64(v.value.to_double()); }
  static std::string text() { return "f64"; }
};
}  // namespace korvanta::json

namespace korvanta {
namespace a = approvals;
// The record calls itself "TransactionQuery", which is not the name of the C++ type.
template <>
inline constexpr auto json::schema<a::TransactionIdQuery> =
    json::record("TransactionQuery", json::opt(&a::TransactionIdQuery::company_id, "company_id"),
                 json::req(&a::TransactionIdQuery::transaction_id, "transaction_id"));
// Each line pairs a C++ member with the name clients see. Renaming the member is harmless to them,
// changing the quoted name is not.
template <>
inline constexpr auto json::schema<a::RuleItem> =
    json::record("RuleItem", json::req(&a::RuleItem::id, "id"),
                 json::req(&a::RuleItem::name, "name"), json::req(&a::RuleItem::trigger, "trigger"),
                 json::req(&a::RuleItem::approver_group_id, "approver_group_id"),
                 json::req(&a::RuleItem::mode, "mode"), json::req(&a::RuleItem::enabled, "enabled"),
                 json::req(&a::RuleItem::sort_order, "sort_order"),
                 json::req(&a::RuleItem::created_at, "created_at"),
                 json::req(&a::RuleItem::updated_at, "updated_at"));
template <>
inline constexpr auto json::schema<a::RuleList> =
    json::record("RuleList", json::req(&a::RuleList::items, "items"));
// The four decision members are optional because a request that is still pending has no decider,
// time or reason yet.
template <>
inline constexpr auto json::schema<a::RequestItem> = json::record(
    "RequestItem", json::req(&a::RequestItem::id, "id"),
    json::req(&a::RequestItem::rule_id, "rule_id"),
    json::req(&a::RequestItem::rule_name, "rule_name"), json::req(&a::RequestItem::mode, "mode"),
    json::req(&a::RequestItem::required_group_id, "required_group_id"),
    json::req(&a::RequestItem::required_group_name, "required_group_name"),
    json::req(&a::RequestItem::status, "status"),
    json::opt(&a::RequestItem::decided_by, "decided_by"),
    json::opt(&a::RequestItem::decided_by_name, "decided_by_name"),
    json::opt(&a::RequestItem::decided_at, "decided_at"),
    json::opt(&a::RequestItem::decision_reason, "decision_reason"),
    json::req(&a::RequestItem::created_at, "created_at"));
template <>
inline constexpr auto json::schema<a::RequestList> =
    json::record("RequestList", json::req(&a::RequestList::items, "items"));
// One record serves both kinds of pending request: the members of a booking and those of a held
// change are all optional, and kind is always present to tell them apart. debit_total is required
// and is written as a number through the Kind defined above.
template <>
inline constexpr auto json::schema<a::PendingItem> = json::record(
    "PendingItem", json::req(&a::PendingItem::id, "id"),
    json::opt(&a::PendingItem::transaction_id, "transaction_id"),
    json::opt(&a::PendingItem::pending_change_id, "pending_change_id"),
    json::req(&a::PendingItem::kind, "kind"), json::req(&a::PendingItem::rule_id, "rule_id"),
    json::req(&a::PendingItem::rule_name, "rule_name"), json::req(&a::PendingItem::mode, "mode"),
    json::req(&a::PendingItem::required_group_id, "required_group_id"),
    json::req(&a::PendingItem::status, "status"),
    json::req(&a::PendingItem::created_at, "created_at"),
    json::opt(&a::PendingItem::tx_date, "tx_date"),
    json::opt(&a::PendingItem::tx_description, "tx_description"),
    json::opt(&a::PendingItem::journal_id, "journal_id"),
    json::opt(&a::PendingItem::is_posted, "is_posted"),
    json::req(&a::PendingItem::debit_total, "debit_total"),
    json::opt(&a::PendingItem::entity_type, "entity_type"),
    json::opt(&a::PendingItem::operation, "operation"),
    json::opt(&a::PendingItem::entity_id, "entity_id"),
    json::opt(&a::PendingItem::payload, "payload"));
template <>
inline constexpr auto json::schema<a::PendingList> =
    json::record("PendingList", json::req(&a::PendingList::items, "items"));
template <>
inline constexpr auto json::schema<a::PendingCount> =
    json::record("PendingCount", json::req(&a::PendingCount::count, "count"),
                 json::req(&a::PendingCount::in_app, "in_app"));
template <>
inline constexpr auto json::schema<a::CreatedAnswer> =
    json::record("CreatedAnswer", json::req(&a::CreatedAnswer::id, "id"),
                 json::req(&a::CreatedAnswer::status, "status"));
template <>
inline constexpr auto json::schema<a::StatusAnswer> =
    json::record("StatusAnswer", json::req(&a::StatusAnswer::status, "status"));
}  // namespace korvanta

// ---- the handlers ---------------------------------------------------------------------------

namespace korvanta::approvals {

namespace {

using queries::CompanyQuery;


// The executor of one statement: a connection borrowed for its duration.
template <class F>
auto on_connection(const routes::Call& call, F work) -> decltype(work(std::declval<db::Conn&>())) {
  // Holds the connection until this function returns, so the work must finish with it and not keep
  // a reference to it.
  auto conn = call.state.pool.acquire();
  // A failed acquire returns before the work runs. The return type is the work's own, so the work
  // has to return a result that can carry this error.
  if (!conn) return core::fail(db::to_storage_error(std::move(conn.error())));
  return work(*conn);
}

// The query record is unnamed because nothing is read from it; the company comes from the call.
core::Result<RuleList> get_rules(const routes::Call& call, const CompanyQuery&) {
  auto rules = on_connection(call, [&](db::Conn& c) { return list_rules(c, call.company); });
  if (!rules) return core::fail(std::move(rules.error()));
  RuleList out;
  // Taken by non-const reference so that the texts can be moved out; the service's rows are spent
  // after this loop.
  for (auto& r : *rules) {
    // A rule without trigger text is answered as an empty object, which keeps it distinct from the
    // null of an unreadable text.
    nlohmann::ordered_json trigger = nlohmann::ordered_json::object();
    // The last argument turns exceptions off, so a bad text gives a discarded value instead of a
    // throw that would cost the whole list. A text such as {"type": ends up as null, and the other
    // rules are still shown.
    if (r.trigger_json) trigger = nlohmann::ordered_json::parse(*r.trigger_json, nullptr, false);
    // A discarded value is no JSON value and would not serialize as valid JSON, so it is replaced
    // before it enters the answer.
    if (trigger.is_discarded()) trigger = nullptr;
    // Filled by position: several neighbouring members are strings, so a swapped pair would
    // compile and show the wrong text.
    out.items.push_back(RuleItem{std::move(r.id), std::move(r.name), std::move(trigger),
                                 std::move(r.approver_group_id), std::move(r.mode), r.enabled,
                                 r.sort_order, std::move(r.created_at), std::move(r.updated_at)});
  }
  return out;
}

core::Result<CreatedAnswer> post_create(const routes::Call& call, const CompanyQuery&,
                                        const CreateRulePayload& body) {
  // The service returns the id of the new rule, which is moved into the answer below.
  auto id = on_connection(call, [&](db::Conn& c) { return create_rule(c, call.company, body); });
  if (!id) return core::fail(std::move(id.error()));
  return CreatedAnswer{std::move(*id), "created"};
}

core::Result<StatusAnswer> post_update(const routes::Call& call, const CompanyQuery&,
                                       const UpdateRulePayload& body) {
  // The time is taken here and passed in, so update_rule gets it as an argument.
  auto done = on_connection(
      call, [&](db::Conn& c) { return update_rule(c, call.company, body, core::now()); });
  if (!done) return core::fail(std::move(done.error()));
  return StatusAnswer{"updated"};
}

core::Result<StatusAnswer> post_delete(const routes::Call& call, const CompanyQuery&,
                                       const IdPayload& body) {
  // Of the body only the id is used. The company passed beside it comes from the call, so a
  // company_id in the body has no effect here.
  auto done =
      on_connection(call, [&](db::Conn& c) { return delete_rule(c, call.company, body.id); });
  if (!done) return core::fail(std::move(done.error()));
  return StatusAnswer{"deleted"};
}

core::Result<RequestList> get_for_transaction(const routes::Call& call,
                                              const TransactionIdQuery& q) {
  // The booking is looked up together with the call's company, not by its number alone.
  auto items = on_connection(call, [&](db::Conn& c) {
    return requests_for_transaction(c, call.company, q.transaction_id);
  });
  if (!items) return core::fail(std::move(items.error()));
  return RequestList{std::move(*items)};
}

// Approvers are people: an API key sees no pending request and decides none, though what it
// books is its user's own request (the requester the gates record is the key's user).
core::Result<PendingList> get_pending(const routes::Call& call, const CompanyQuery&) {
  // A call without a person becomes an empty user id, and the service is still asked.
  const std::string user = call.person().value_or("");
  auto items =
      on_connection(call, [&](db::Conn& c) { return list_pending(c, call.company, user); });
  if (!items) return core::fail(std::move(items.error()));
  return PendingList{std::move(*items)};
}

core::Result<PendingCount> get_pending_count(const routes::Call& call, const CompanyQuery&) {
  // Checked first, so that a company with the badge off costs no count query. It takes the pool,
  // and no connection is held here while it runs.
  if (!in_app_badge_on(call.state.pool, call.company)) return PendingCount{0, false};
  const std::string user = call.person().value_or("");
  auto n = on_connection(call, [&](db::Conn& c) { return count_pending(c, call.company, user); });
  // The badge is a hint; a failed count shows none rather than failing the page.
  return PendingCount{n ? *n : 0, true};
}

core::Result<StatusAnswer> post_decide(const routes::Call& call, const CompanyQuery&,
                                       const DecidePayload& body) {
  // Takes the pool rather than a borrowed connection, and the person still optional: unlike the
  // pending list, a missing person is not turned into an empty id here. The status answered is the
  // text decide returns, not a fixed word as for the rule changes.
  auto status = decide(call.state.pool, call.company, call.person(), body, core::now());
  if (!status) return core::fail(std::move(status.error()));
  return StatusAnswer{std::move(*status)};
}

}  // namespace

// Each entry names its record types, its path and either a permission key or the reason why none
// is asked. The three rule changes need approval.manage_rules. The others state a reason, and for
// /pending and /decide that reason depends on the service holding to the caller's groups, so a
// change there has to keep these texts true.
http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          routes::get<CompanyQuery>(
              "/rules", routes::no_key("every member of the company may see its rules"), get_rules),
          routes::post<CompanyQuery, CreateRulePayload>(
              "/rules/create", routes::key("approval.manage_rules"), post_create),
          routes::post<CompanyQuery, UpdateRulePayload>(
              "/rules/update", routes::key("approval.manage_rules"), post_update),
          routes::post<CompanyQuery, IdPayload>("/rules/delete",
                                                routes::key("approval.manage_rules"), post_delete),
          routes::get<TransactionIdQuery>(
              "/for-transaction",
              routes::no_key("every member of the company may see a booking's approvals"),
              get_for_transaction),
          routes::get<CompanyQuery>(
              "/pending",
              routes::no_key("only the requests of the caller's own groups; an API key sees none"),
              get_pending),
          routes::get<CompanyQuery>(
              "/pending-count",
              routes::no_key("only the requests of the caller's own groups; an API key sees none"),
              get_pending_count),
          routes::post<CompanyQuery, DecidePayload>(
              "/decide",
              routes::no_key("membership of the request's approver group is the entitlement; an "
                             "API key decides none"),
              post_decide),
      });
}

}  // namespace korvanta::approvals
