#pragma once
// Section totals over up to ten consecutive fiscal years: the company's layout laid over the
// posted lines of each year, per headline group and section, with the group totals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::annual_report {

struct MultiYearSection {
  std::string label;
  std::vector<std::string> values;
};
struct MultiYearGroup {
  std::string parent, label;
  std::vector<MultiYearSection> sections;
  std::vector<std::string> totals_per_year;
};
struct MultiYear {
  std::vector<std::int32_t> fiscal_years;
  std::vector<MultiYearGroup> parents;
};

// `years` clamped to 2..10, 5 when absent; the last year `fiscal_year`. Calculated sections
// are left out; amounts are rounded to two decimals (half to even) only when written.
core::Result<MultiYear> multi_year(db::Executor& ex, std::string_view company,
                                   std::int32_t fiscal_year, std::optional<std::int32_t> years);

}  // namespace korvanta::annual_report

namespace korvanta {
template <>
inline constexpr auto json::schema<annual_report::MultiYearSection> =
    json::record("MultiYearSection", json::req(&annual_report::MultiYearSection::label, "label"),
                 json::req(&annual_report::MultiYearSection::values, "values"));
template <>
inline constexpr auto json::schema<annual_report::MultiYearGroup> = json::record(
    "MultiYearGroup", json::req(&annual_report::MultiYearGroup::parent, "parent"),
    json::req(&annual_report::MultiYearGroup::label, "label"),
    json::req(&annual_report::MultiYearGroup::sections, "sections"),
    json::req(&annual_report::MultiYearGroup::totals_per_year, "totals_per_year"));
template <>
inline constexpr auto json::schema<annual_report::MultiYear> =
    json::record("MultiYear", json::req(&annual_report::MultiYear::fiscal_years, "fiscal_years"),
                 json::req(&annual_report::MultiYear::parents, "parents"));
}  // namespace korvanta
