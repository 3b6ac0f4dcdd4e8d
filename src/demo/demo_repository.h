#pragma once
// The statements of the demo data set that no area's repository offers: removing a company's
// demo-able rows and its recurring template.

#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::demo::storage {

// Removes the company's bookings with their lines and its closed years' rows, templates,
// relations, journals and accounts.
core::Status wipe_company(db::Executor& ex, std::string_view company_id);

core::Result<bool> template_exists(db::Executor& ex, std::string_view company_id,
                                   std::string_view id);

// A monthly recurring template on day 1, first run on `next_run_date`.
struct MonthlyTemplate {
  std::string_view id, company_id, name, description, journal_id, lines, relation_id,
      next_run_date;
};
core::Status insert_monthly_template(db::Executor& ex, const MonthlyTemplate& t);

}  // namespace korvanta::demo::storage
