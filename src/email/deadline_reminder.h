#pragma once
// The reminder of the quarterly VAT return: at most one mail per return, to the installation's
// notification_email, within the 31 days that end with the return's deadline (the last day of
// the month after the quarter). A settings row of company default marks a return as reminded.

#include <cstdint>

#include "core/date.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::email {

struct DueReturn {
  unsigned quarter = 0;   // 1 to 4
  std::int32_t year = 0;  // the quarter's calendar year
  core::Date deadline;
  std::int64_t days_left = 0;  // whole days from today to the deadline, 0 on the day itself
};

// The return whose deadline is the nearest on or after `today`.
DueReturn due_return(core::Date today);

// One turn of the reminder, with today's local date.
void run_deadline_reminder(db::Pool& pool, const master_key::Key& key);

}  // namespace korvanta::email
