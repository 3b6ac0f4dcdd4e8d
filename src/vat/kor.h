#pragma once
// The small-business scheme (KOR): a company's choice kept in three settings, switched on and
// off, and a status that sets the year's revenue on the 8-accounts against the threshold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::vat {

struct KorStatus {
  bool enabled = false;
  std::optional<std::string> start_date;
  std::string threshold;
  std::int32_t year = 0;
  std::string ytd_revenue;
  std::string pct_of_threshold;
  std::string remaining;
  std::string warning_level;
};

struct KorEnabled {
  std::string status = "enabled";
  std::string start_date;
  std::string threshold;
};

// The revenue as a percentage of the threshold: revenue x 100 / threshold as an exact quotient,
// rounded half to even to one decimal (a quotient with one decimal or none stays as it is); 0
// for a threshold of zero or below. None when the figures leave the decimal range.
std::optional<core::Decimal> kor_percentage(const core::Decimal& revenue,
                                            const core::Decimal& threshold);
// "exceeded" once the revenue is above the threshold (the threshold itself is not, whatever the
// rounded percentage says), else "warning" from 80 %, "notice" from 50 % of the rounded
// percentage, else "none"; "none" while off.
std::string_view kor_warning_level(bool enabled, const core::Decimal& revenue,
                                   const core::Decimal& threshold,
                                   const core::Decimal& percentage);

// The scheme's period as stored: from `kor_start_date`, while on open-ended, once switched off
// up to and including `kor_end_date`. A sale booked in it is exempt under the scheme.
struct KorPeriod {
  std::string start_date;            // empty: the scheme was never switched on
  std::optional<std::string> end_date;  // none while the scheme is on
  bool covers(std::string_view date) const;
};
core::Result<KorPeriod> kor_period(db::Executor& ex, std::string_view company_id);

// The status of the year (the calendar year of today's local date when none is given).
core::Result<KorStatus> kor_status(db::Executor& ex, std::string_view company_id,
                                   std::optional<std::int32_t> year);
// Checks the start date (today's local date when absent) and the threshold ("20000.00" when absent),
// then writes the three settings (and clears an end date of an earlier period) in one
// transaction and the audit entry.
core::Result<KorEnabled> kor_enable(db::Pool& pool, std::string_view company_id,
                                    std::optional<std::string> start_date,
                                    std::optional<std::string> threshold);
// kor_enabled "false" and kor_end_date today (the local date), so that the sales of the scheme's period
// stay exempt under it; start date and threshold stay. The reason goes to the audit entry.
core::Status kor_disable(db::Pool& pool, std::string_view company_id,
                         const std::optional<std::string>& reason);

}  // namespace korvanta::vat

namespace korvanta {
template <>
inline constexpr auto json::schema<vat::KorStatus> =
    json::record("KorStatus", json::req(&vat::KorStatus::enabled, "enabled"),
                 json::opt(&vat::KorStatus::start_date, "start_date"),
                 json::req(&vat::KorStatus::threshold, "threshold"),
                 json::req(&vat::KorStatus::year, "year"),
                 json::req(&vat::KorStatus::ytd_revenue, "ytd_revenue"),
                 json::req(&vat::KorStatus::pct_of_threshold, "pct_of_threshold"),
                 json::req(&vat::KorStatus::remaining, "remaining"),
                 json::req(&vat::KorStatus::warning_level, "warning_level"));
template <>
inline constexpr auto json::schema<vat::KorEnabled> =
    json::record("KorEnabled", json::req(&vat::KorEnabled::status, "status"),
                 json::req(&vat::KorEnabled::start_date, "start_date"),
                 json::req(&vat::KorEnabled::threshold, "threshold"));
}  // namespace korvanta
