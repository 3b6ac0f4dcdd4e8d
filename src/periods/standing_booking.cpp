/*
 * Builds two SQL conditions as text for a caller's own statement; both write the row alias before
 * each column of the booking and bind no parameter, so the caller's placeholder numbers stay as
 * they are.
 */
#include "periods/standing_booking.h"

#include <fmt/format.h>

namespace korvanta::periods::storage {

std::string standing_booking_condition(std::string_view alias) {
  // Held with a request still pending: the approval of its last hard request posts it.
  return fmt::format(
      "({0}.is_posted = 1 OR EXISTS (SELECT 1 FROM approval_requests sq WHERE sq.company_id = "
      "{0}.company_id AND sq.transaction_id = {0}.id AND sq.mode = 'hard' AND sq.status = "
      "'pending'))",
      alias);
}

std::string business_booking_condition(std::string_view alias) {
  // A booking with a NULL period_number fails this, since NULL <> 0 is not true in SQL.
  return fmt::format(
      "({0}.period_number <> 0 AND NOT EXISTS (SELECT 1 FROM journals bj WHERE bj.company_id = "
      "{0}.company_id AND bj.id = {0}.journal_id AND bj.journal_type = 'Opening') AND NOT EXISTS "
      "(SELECT 1 FROM closed_years bc WHERE bc.company_id = {0}.company_id AND "
      "bc.closing_transaction_id = {0}.id))",
      alias);
}

}  // namespace korvanta::periods::storage
