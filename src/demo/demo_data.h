#pragma once
// The demo data set: a small sample administration (accounts, journals, relations, nine
// bookings over the current year and one monthly template) to try the system out with.

#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "demo/records.h"

namespace korvanta::demo {

// Master data where missing, then the nine bookings through the booking service (validated and
// numbered as any booking), then the company's own template where it has none. `wipe_existing`
// first removes the company's bookings, templates, relations, journals and accounts. `today`
// (the local date) gives the year of the bookings and the template's first run.
core::Result<SeedAnswer> load_demo(db::Pool& pool, std::string_view company,
                                   bool wipe_existing, const core::Date& today);

}  // namespace korvanta::demo
