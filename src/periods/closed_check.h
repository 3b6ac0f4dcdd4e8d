#pragma once
// Whether a booking may stand under a period: the one rule of every writer that posts, changes,
// releases or removes a booking. A period is shut when its own row is closed or when its year
// is: every period of the year closed, or the year closed by the year-end close (its row in
// closed_years, kept whatever journal a setting names later; a year closed before it had
// periods keeps no closed state in them).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods::storage {

// Every period of the year closed, or the year closed by the year-end close. A failed read is
// an error, never "open".
core::Result<bool> year_is_closed(db::Executor& ex, std::string_view company_id,
                                  std::int32_t fiscal_year);

// Every fiscal year of the company that year_is_closed calls closed, ascending.
core::Result<std::set<std::int32_t>> closed_fiscal_years(db::Executor& ex,
                                                         std::string_view company_id);

// Refuses with period_closed when the period is closed or its year is; a period without a row
// in an open year refuses nothing.
core::Status require_open_period(db::Executor& ex, std::string_view company_id,
                                 std::int32_t fiscal_year, std::uint8_t period_number);

// require_open_period's rule as an SQL condition on the booking row `alias` (its company_id,
// fiscal_year and period_number): true while a booking filed there could be posted, so that a
// reader can count a held booking only while its release could still post it. `alias` is a
// name of the caller's own statement, never outside input.
std::string open_period_condition(std::string_view alias);

// What the year-end close keeps of a year it closed: the bookings it wrote (the closing booking
// of the year, the next year's opening booking when it wrote one).
struct ClosedYear {
  std::int32_t fiscal_year = 0;
  std::int64_t closing_id = 0;
  std::optional<std::int64_t> opening_id;
};
// None for a year the close has not closed.
core::Result<std::optional<ClosedYear>> closed_year(db::Executor& ex, std::string_view company_id,
                                                    std::int32_t fiscal_year);
// Stores the row of a year the close closed; for a year with a row already, its opening booking
// (a rerun writes the one a first run left out).
core::Status store_closed_year(db::Executor& ex, std::string_view company_id,
                               const ClosedYear& row);
core::Status remove_closed_year(db::Executor& ex, std::string_view company_id,
                                std::int32_t fiscal_year);

// An audit file of `fiscal_year` read into the company, with the bookings this import stored
// that are the close's own: its closing booking of the year (the close's description in a
// memorial journal) closes the year as the close does; its opening booking of the year (the
// close's description in an opening entry) is named by the previous year's row when that row
// names none. A file holds one year, so the row of a year it closes names no opening; stored
// bookings are never looked for.
core::Status note_imported_year_end(db::Executor& ex, std::string_view company_id,
                                    std::int32_t fiscal_year, std::optional<std::int64_t> closing_id,
                                    std::optional<std::int64_t> opening_id);

// Opening entries: the bookings of a fiscal year, posted or held, in period 0 or in a journal of
// type Opening (the ones an audit file's opening entries meet).
//
// The first of the year's opening entries that no row names: one the close did not write (by
// hand, or read in), which it neither adopts nor removes.
core::Result<std::optional<std::int64_t>> unnamed_opening_entry(db::Executor& ex,
                                                                std::string_view company_id,
                                                                std::int64_t fiscal_year);
// The years whose row names one of the year's opening entries as its opening booking.
core::Result<std::vector<std::int32_t>> years_naming_opening_entries(db::Executor& ex,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year);
// Names `opening_id` (none: no booking) as the opening booking in the rows of those years.
core::Status name_opening(db::Executor& ex, std::string_view company_id,
                          const std::vector<std::int32_t>& years,
                          std::optional<std::int64_t> opening_id);

}  // namespace korvanta::periods::storage
