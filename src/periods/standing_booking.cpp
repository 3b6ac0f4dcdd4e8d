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

}  // namespace korvanta::periods::storage
