#pragma once
// Straight-line depreciation of a fixed asset per fiscal year (the company's own: twelve months
// from its first day), and the schedule of a company's register for one year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::annual_report::fixed_assets {

struct YearDepreciation {
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;  // up to the end of the year (or the disposal year)
  core::Decimal book_value_end_of_year;
  std::int64_t months_in_year = 0;
  bool fully_depreciated = false;
};

// How many fiscal years after the one that starts in `year_first`'s month the date lies: 0 in
// that year, negative before it. The years before and after it are twelve months each.
std::int64_t fiscal_years_after(core::Date date, core::Date year_first);

// The figures of one asset for the fiscal year whose first day is `year_first` (from
// `periods::storage::fiscal_year_span`). Every fiscal year from the purchase on is recomputed
// with the same monthly amount; the purchase and the disposal month count whole. None when an
// amount leaves the range of the decimal type.
std::optional<YearDepreciation> depreciation_for_year(const core::Decimal& price,
                                                      const core::Decimal& residual,
                                                      core::Date purchase,
                                                      std::optional<core::Date> disposed,
                                                      std::string_view method, std::int64_t years,
                                                      core::Date year_first);

// The answer of calculate-depreciation as JSON text: every asset of the company with its
// figures for the year and the totals. Writes nothing.
core::Result<std::string> calculate_depreciation(db::Executor& ex, std::string_view company,
                                                 std::int32_t year);

// Books the year's depreciation of every asset as one memorial booking on the fiscal year's
// last day, in the period that holds it, once per company and year: the check for an earlier
// booking, the build and the insert hold one write transaction, so postings at once find each
// other's booking. The booking passes the
// approval gate; a held one still counts as the year's posting. The answer as JSON text.
core::Result<std::string> post_depreciation(db::Pool& pool, std::string_view company,
                                            std::int32_t year,
                                            std::optional<std::string> requested_by);

}  // namespace korvanta::annual_report::fixed_assets
