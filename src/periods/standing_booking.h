#pragma once
// Which stored bookings count as bookings where a new one is compared with the earlier ones: the
// invoice references of the booking checks and of the number control, and the booking route's
// look for the same booking entered twice.

#include <string>
#include <string_view>

namespace korvanta::periods::storage {

// An SQL condition on the booking row `alias` (its company_id, id and is_posted): posted, or
// held by a hard approval request still pending, whatever its period. A rejected booking (held,
// with no request left that could post it) is none, so that the booking that mends it is no
// duplicate of it. `alias` is a name of the caller's own statement, never outside input.
std::string standing_booking_condition(std::string_view alias);

// An SQL condition on the booking row `alias` (its company_id, id, period_number and journal_id):
// a booking of the year's own business, no opening entry (period 0, or a journal of type
// Opening: a year's carried balances and open items) and no closing booking a closed year names.
// A relation's history is read from these alone: a carried balance is no sale or purchase.
std::string business_booking_condition(std::string_view alias);

}  // namespace korvanta::periods::storage
