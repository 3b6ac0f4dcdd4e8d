#pragma once
// A fiscal period of a company as stored in fiscal_periods.

#include <cstdint>
#include <string>

#include "core/date.h"
#include "db/row_schema.h"

namespace korvanta::periods {

enum class PeriodStatus { Open, Closed };

struct FiscalPeriod {
  std::string company_id;
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  std::string description;
  core::Date start_date;
  core::Date end_date;
  PeriodStatus status = PeriodStatus::Open;
  bool operator==(const FiscalPeriod&) const = default;
};

}  // namespace korvanta::periods

namespace korvanta {

template <>
inline constexpr auto db::enum_texts<periods::PeriodStatus> = db::texts("Open", "Closed");

// The dates are read in their turn and parsed after every other column.
template <>
inline constexpr auto db::row_schema<periods::FiscalPeriod> = db::row(
    db::req(&periods::FiscalPeriod::status, "status").invalid("Invalid period status: {}"),
    db::req(&periods::FiscalPeriod::start_date, "start_date")
        .invalid("Invalid date: {}")
        .parsed_last(),
    db::req(&periods::FiscalPeriod::end_date, "end_date").invalid("Invalid date: {}").parsed_last(),
    db::req(&periods::FiscalPeriod::period_number, "period_number"),
    db::req(&periods::FiscalPeriod::fiscal_year, "fiscal_year"),
    db::req(&periods::FiscalPeriod::company_id, "company_id"),
    db::req(&periods::FiscalPeriod::description, "description"));

}  // namespace korvanta
