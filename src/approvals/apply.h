#pragma once
// Carrying out what a decision releases: a held master-data change once all of its approval
// requests are approved, and a booking once no hard request holds it.
//
// approvals writes only its own tables: each area that keeps master data under the entity gate,
// and the area that keeps the bookings, registers at start-up how its own rows are changed
// (app/ wires them). Registering again replaces the earlier one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::approvals {

// Writes an approved change of one entity type from its stored payload in `tx`. `entity_id` is
// empty for a creation. The error (Internal) renders as the failed step's text ("payload: {}",
// "insert ledger: {}", "delete relation: {}", ...), recorded as the reason the decision failed.
using ChangeApplier = std::function<core::Status(
    db::Executor& tx, std::string_view company_id, std::string_view operation,
    std::string_view entity_id, std::string_view payload_json)>;
void register_change_applier(std::string entity_type, ChangeApplier applier);

// Posts a booking that no pending hard request holds any more (is_posted 1).
using BookingRelease = std::function<core::Status(db::Executor& tx, std::string_view company_id,
                                                  std::int64_t transaction_id)>;
void register_booking_release(BookingRelease release);

// A step of an applier that could not be carried out: an Internal error whose text is `reason`.
core::DomainError change_refused(std::string reason);

// An applier's answer for one step: nothing when it went well, else a refusal whose text is
// "{step}: " and the error's text. A failed statement keeps the database's own text (no
// "Storage error: " before it).
core::Status step_outcome(std::string_view step, const core::Status& done);
core::Status statement_outcome(std::string_view step, const core::Status& done);

// Writes the change from its stored payload, in the decision's own write transaction `tx`, so
// that an approval and its change are committed together. Works under a savepoint: a change
// that fails leaves nothing half written. The error's text is the failed step's: "unknown
// entity/operation: {}/{}" for an entity type nobody registered or an operation other than
// create, update and delete, "missing entity_id" for an update or delete without one, else the
// applier's own.
core::Status apply_change(db::Executor& tx, std::string_view company_id,
                          std::string_view entity_type, std::string_view operation,
                          std::optional<std::string_view> entity_id,
                          std::string_view payload_json);

// Posts the booking through the registered release; an error when none is registered, so that
// a decision never reports a booking posted that was not.
core::Status release_booking(db::Executor& tx, std::string_view company_id,
                             std::int64_t transaction_id);

}  // namespace korvanta::approvals
