#pragma once
// The fiscal year's start month of a company: which months it may be, its own row written when
// the company is made, and a save that rebuilds the periods while the company has no booking.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods {

inline constexpr std::string_view kStartMonthKey = "fiscal_year_start_month";

// A calendar quarter's first month (1, 4, 7 or 10): then every VAT quarter is three periods of
// one fiscal year, and its periods are one calendar quarter.
bool is_quarter_start_month(unsigned month);

// The month a save of the setting names: exactly "1", "4", "7" or "10"; any other text is a
// Validation error that says why.
core::Result<unsigned> start_month_to_save(std::string_view text);

// Whether the readers that speak of calendar quarters and years (the ICP listing, the KOR's
// turnover, the unfiled-return reminder) select the company's bookings by their dates: so when
// its start month is a quarter's first. Any other month (stored before the months were limited)
// keeps them to its periods, as they always read.
bool calendar_quarters_by_date(db::Executor& ex, std::string_view company_id);

struct StoredStartMonth {
  std::string company_id, value;
};

}  // namespace korvanta::periods

namespace korvanta::periods::storage {

// Inside the caller's write transaction, for a company being made: writes its own start month,
// `month` where given, else the text it would read from company default now. A row it has
// already is kept.
core::Status pin_start_month(db::Executor& tx, std::string_view company_id,
                             std::optional<unsigned> month);

// Saves the setting for the company (default included) in one write transaction. A month other
// than the one it reads now is refused while the company has any booking (posted or held);
// without one, the periods of every fiscal year without a closed period are made again from
// the new month, together with the fiscal year that holds `today`.
core::Status save_start_month(db::Executor& ex, std::string_view company_id,
                              std::string_view text, std::optional<std::string_view> description,
                              const core::Date& today);

// The companies whose own stored start month is not one a save accepts (stored before the
// months were limited): they keep it, read as it always was.
core::Result<std::vector<StoredStartMonth>> odd_start_months(db::Executor& ex);

}  // namespace korvanta::periods::storage
