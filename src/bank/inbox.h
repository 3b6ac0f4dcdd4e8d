#pragma once
// What the bank inbox offers other areas: the claim of a staged line by a booking that another
// area made for it (a provider's payout booked from its draft), so that the inbox does not book
// the line again.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::bank {

// Marks the company's staged line booked by the booking, only while it is unbooked, on the
// caller's executor (its open transaction, so that the line is claimed with the booking or not
// at all); answers whether this call claimed it.
core::Result<bool> claim_line(db::Executor& tx, std::string_view company, std::int64_t line_id,
                              std::int64_t transaction_id);

}  // namespace korvanta::bank
