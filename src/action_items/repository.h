#pragma once
// The reads behind the dashboard's to-do list. A statement that fails is logged naming the read
// and is the error of the whole list: a check that cannot read never reads as "nothing found".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::action_items::storage {

core::Result<std::int64_t> unbooked_bank_lines(db::Executor& ex, std::string_view company_id);
core::Result<std::int64_t> pending_mail(db::Executor& ex, std::string_view company_id);
core::Result<std::int64_t> review_questions(db::Executor& ex, std::string_view company_id);
// Open periods of `from_year` or later that ended before `ended_before` (a date's text).
core::Result<std::int64_t> overdue_open_periods(db::Executor& ex, std::string_view company_id,
                                                std::int32_t from_year,
                                                std::string_view ended_before);
// Per fiscal year that has periods or was closed by the year-end close, whether it is closed
// by the rule every writer asks (periods::storage::year_is_closed).
core::Result<std::map<std::int32_t, bool>> year_states(db::Executor& ex,
                                                       std::string_view company_id);
// Whether the company has a booking in the fiscal year.
core::Result<bool> has_bookings(db::Executor& ex, std::string_view company_id, std::int32_t year);
// The first fiscal year with bookings after `after` (from the first one when none) and before
// `before`, none when there is no such year; each step reads one entry of the bookings' year
// index.
core::Result<std::optional<std::int32_t>> next_booked_year(db::Executor& ex,
                                                           std::string_view company_id,
                                                           std::optional<std::int32_t> after,
                                                           std::int32_t before);
// The posted bookings of a quarter that are VAT activity: the year-end close's own are not
// (the opening of period 0, the closing booking of a closed year), nor a held or rejected one.
core::Result<std::int64_t> bookings_in_periods(db::Executor& ex, std::string_view company_id,
                                               std::int32_t year, std::int32_t first,
                                               std::int32_t last);
// Posted bookings dated from `first` to `last`, texts of dates, but for the opening
// bookings (period 0) and the closing booking of a closed year.
core::Result<std::int64_t> bookings_dated(db::Executor& ex, std::string_view company_id,
                                          std::string_view first, std::string_view last);
core::Result<std::int64_t> filed_quarter_returns(db::Executor& ex, std::string_view company_id,
                                                 std::int32_t year, std::int32_t quarter);
// The date of the latest booking in a Bank journal; none without one.
core::Result<std::optional<std::string>> latest_bank_booking(db::Executor& ex,
                                                             std::string_view company_id);

}  // namespace korvanta::action_items::storage
