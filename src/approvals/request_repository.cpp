/*
 * Writes approval requests and pending changes, and withdraws the open requests of a booking. Each
 * function runs one statement on the executor it is given and hands back that call's result
 * unchanged; none opens a transaction, so grouping several writes is up to the caller. The two
 * kinds of request share one table and are told apart by pending_change_id, which the cancelling
 * statement relies on.
 */
#include "approvals/request_repository.h"

namespace korvanta::approvals::storage {

// The neighbouring text parameters share one type, so two swapped arguments still compile; their
// order has to be checked by eye.
db::DbResult<std::int64_t> insert_booking_request(db::Executor& ex, std::string_view id,
                                                  std::string_view company_id,
                                                  std::int64_t transaction_id,
                                                  std::string_view rule_id, std::string_view mode,
                                                  std::string_view group_id,
                                                  std::optional<std::string_view> requested_by) {
  // The column list leaves out pending_change_id. cancel_booking_requests finds a booking's rows
  // by that column being NULL, so it must stay unset here.
  return ex.execute(
      "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
      "required_group_id, status, requested_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7)",
      {id, company_id, transaction_id, rule_id, mode, group_id, requested_by});
}

// Unlike insert_booking_request there is no transaction parameter, so rule_id follows company_id
// directly and the change's id comes after the group.
db::DbResult<std::int64_t> insert_change_request(db::Executor& ex, std::string_view id,
                                                 std::string_view company_id,
                                                 std::string_view rule_id, std::string_view mode,
                                                 std::string_view group_id,
                                                 std::string_view pending_change_id,
                                                 std::optional<std::string_view> requested_by) {
  // The literal 0 takes no placeholder, so the numbering shifts: rule_id is ?3 here but ?4 for a
  // booking. The bound list must keep to that order.
  return ex.execute(
      "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, "
      "required_group_id, pending_change_id, status, requested_by) VALUES (?1, ?2, 0, ?3, ?4, "
      "?5, ?6, 'pending', ?7)",
      {id, company_id, rule_id, mode, group_id, pending_change_id, requested_by});
}

// The status is bound as given and not checked here, whereas both request inserts fix 'pending' in
// their SQL.
db::DbResult<std::int64_t> insert_pending_change(db::Executor& ex, std::string_view id,
                                                 std::string_view company_id,
                                                 std::string_view entity_type,
                                                 std::string_view operation,
                                                 std::optional<std::string_view> entity_id,
                                                 std::string_view payload_json,
                                                 std::optional<std::string_view> requested_by,
                                                 std::string_view status) {
  return ex.execute(
      "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, "
      "payload_json, requested_by, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {id, company_id, entity_type, operation, entity_id, payload_json, requested_by, status});
}

db::DbResult<std::int64_t> cancel_booking_requests(db::Executor& ex, std::string_view company_id,
                                                   std::int64_t transaction_id) {
  // The status condition leaves decided requests as they are: with one approved and one pending
  // request, only the pending one changes, and a second call matches nothing. datetime('now') is
  // SQLite's UTC time as text. No decider is written, so the reason text is what marks the row as
  // cancelled automatically.
  return ex.execute(
      "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
      "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND "
      "status = 'pending' AND pending_change_id IS NULL",
      {company_id, transaction_id});
}

}  // namespace korvanta::approvals::storage
