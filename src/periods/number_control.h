#pragma once
// Completeness of a company's numbering: the gaps between its transaction numbers, and the
// duplicate, missing and unnumbered invoice references of its sales and purchase journals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"

namespace korvanta::periods {

struct Gap {
  std::int64_t from = 0, to = 0, count = 0;
};
struct GapsAnswer {
  std::optional<std::int64_t> min, max;
  std::int64_t present = 0, expected = 0, missing = 0;
  std::vector<Gap> gaps;  // at most 500 runs
};
core::Result<GapsAnswer> number_gaps(db::Executor& ex, std::string_view company_id);

// The trailing run of ASCII digits as (prefix, number, width); none without such a run, when
// the number exceeds a signed 64-bit integer, or when the run is too long to be written back
// with its width.
struct SplitRef {
  std::string prefix;
  std::int64_t number = 0;
  std::size_t width = 0;
  bool operator==(const SplitRef&) const = default;
};
std::optional<SplitRef> split_ref(std::string_view ref);

struct Duplicate {
  std::string ref;
  std::int64_t count = 0;
};
struct NumericGap {
  std::string prefix;
  std::int64_t from = 0, to = 0;
  std::vector<std::string> missing;  // at most 200
};
struct JournalRefs {
  std::string journal_id, journal_type;
  std::int64_t ref_count = 0;
  std::vector<Duplicate> duplicates;
  std::vector<NumericGap> numeric_gaps;
  std::int64_t non_numeric_refs = 0;
};
struct InvoiceRefsAnswer {
  std::int64_t fiscal_year = 0;
  std::vector<JournalRefs> journals;
};
core::Result<InvoiceRefsAnswer> invoice_refs(db::Executor& ex, std::string_view company_id,
                                             std::int32_t fiscal_year);

}  // namespace korvanta::periods

namespace korvanta {
template <>
inline constexpr auto json::schema<periods::Gap> =
    json::record("Gap", json::req(&periods::Gap::from, "from"),
                 json::req(&periods::Gap::to, "to"),
                 json::req(&periods::Gap::count, "count"));
template <>
inline constexpr auto json::schema<periods::GapsAnswer> = json::record(
    "GapsAnswer", json::opt(&periods::GapsAnswer::min, "min"),
    json::opt(&periods::GapsAnswer::max, "max"),
    json::req(&periods::GapsAnswer::present, "present"),
    json::req(&periods::GapsAnswer::expected, "expected"),
    json::req(&periods::GapsAnswer::missing, "missing"),
    json::req(&periods::GapsAnswer::gaps, "gaps"));
template <>
inline constexpr auto json::schema<periods::Duplicate> =
    json::record("Duplicate", json::req(&periods::Duplicate::ref, "ref"),
                 json::req(&periods::Duplicate::count, "count"));
template <>
inline constexpr auto json::schema<periods::NumericGap> = json::record(
    "NumericGap", json::req(&periods::NumericGap::prefix, "prefix"),
    json::req(&periods::NumericGap::from, "from"),
    json::req(&periods::NumericGap::to, "to"),
    json::req(&periods::NumericGap::missing, "missing"));
template <>
inline constexpr auto json::schema<periods::JournalRefs> = json::record(
    "JournalRefs", json::req(&periods::JournalRefs::journal_id, "journal_id"),
    json::req(&periods::JournalRefs::journal_type, "journal_type"),
    json::req(&periods::JournalRefs::ref_count, "ref_count"),
    json::req(&periods::JournalRefs::duplicates, "duplicates"),
    json::req(&periods::JournalRefs::numeric_gaps, "numeric_gaps"),
    json::req(&periods::JournalRefs::non_numeric_refs, "non_numeric_refs"));
template <>
inline constexpr auto json::schema<periods::InvoiceRefsAnswer> = json::record(
    "InvoiceRefsAnswer", json::req(&periods::InvoiceRefsAnswer::fiscal_year, "fiscal_year"),
    json::req(&periods::InvoiceRefsAnswer::journals, "journals"));
}  // namespace korvanta
