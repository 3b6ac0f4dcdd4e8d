#pragma once
// The revaluation of open foreign-currency receivables (accounts 13…) and payables (16…) at
// the rate of a reference date, and its booking as one memorial entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "currency/answer_records.h"
#include "currency/query_records.h"
#include "db/pool.h"

namespace korvanta::currency {

// The open items up to the period with a difference of at least 0.01, by account, relation,
// reference and currency.
// An item's booked base value includes earlier revaluation bookings of it (and their
// reversals), posted or waiting for a pending hard approval that could still post them (their
// period open), so a difference is booked once.
// A period outside 1-12 is "error.invalid_period|period={}".
core::Result<std::vector<RevaluationItem>> compute_revaluation(db::Executor& ex,
                                                               std::string_view company,
                                                               std::int32_t year,
                                                               std::uint8_t period,
                                                               std::string_view as_of);

core::Result<PreviewAnswer> revalue_preview(db::Executor& ex, std::string_view company,
                                            const AsOfQuery& q);

// Computes and books in one write transaction, through the approval gate, so that applies
// running at the same time book a difference once. A booking a hard rule holds is answered
// "held"; while its request is pending and its period open it counts as booked for the next
// computation.
using ApplyAnswer = std::variant<NoAdjustmentsAnswer, BookedAnswer>;
core::Result<ApplyAnswer> revalue_apply(const db::Pool& pool, std::string_view company,
                                        const AsOfQuery& q,
                                        std::optional<std::string_view> requested_by);

}  // namespace korvanta::currency
