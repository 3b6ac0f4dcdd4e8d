#pragma once
// The statements on approval_requests and pending_changes that the gates run: approvals is the
// one area that writes these tables.

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/pool.h"

namespace korvanta::approvals::storage {

// A 'pending' request of a booking.
db::DbResult<std::int64_t> insert_booking_request(db::Executor& ex, std::string_view id,
                                                  std::string_view company_id,
                                                  std::int64_t transaction_id,
                                                  std::string_view rule_id, std::string_view mode,
                                                  std::string_view group_id,
                                                  std::optional<std::string_view> requested_by);

// A 'pending' request of a held master-data change (transaction_id 0).
db::DbResult<std::int64_t> insert_change_request(db::Executor& ex, std::string_view id,
                                                 std::string_view company_id,
                                                 std::string_view rule_id, std::string_view mode,
                                                 std::string_view group_id,
                                                 std::string_view pending_change_id,
                                                 std::optional<std::string_view> requested_by);

// A master-data change with its payload, "pending" or already "applied".
db::DbResult<std::int64_t> insert_pending_change(db::Executor& ex, std::string_view id,
                                                 std::string_view company_id,
                                                 std::string_view entity_type,
                                                 std::string_view operation,
                                                 std::optional<std::string_view> entity_id,
                                                 std::string_view payload_json,
                                                 std::optional<std::string_view> requested_by,
                                                 std::string_view status);

// The booking's pending requests become "cancelled" ("auto: tx gewijzigd"); those of held
// changes are not the booking's.
db::DbResult<std::int64_t> cancel_booking_requests(db::Executor& ex, std::string_view company_id,
                                                   std::int64_t transaction_id);

}  // namespace korvanta::approvals::storage
