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

namespace korvanta::number_control {

struct Gap {
  std::int64_t from = 0, to = 0, count = 0;
};
struct GapsAnswer {
  std::optional<std::int64_t> min, max;
  std::int64_t present = 0, expected = 0, missing = 0;
  std::vector<Gap> gaps;  // at most 500 runs
};
core::Result<GapsAnswer> gaps(db::Executor& ex, std::string_view company_id);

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

}  // namespace korvanta::number_control

namespace korvanta {
template <>
inline constexpr auto json::schema<number_control::Gap> =
    json::record("Gap", json::req(&number_control::Gap::from, "from"),
                 json::req(&number_control::Gap::to, "to"),
                 json::req(&number_control::Gap::count, "count"));
template <>
inline constexpr auto json::schema<number_control::GapsAnswer> = json::record(
    "GapsAnswer", json::opt(&number_control::GapsAnswer::min, "min"),
    json::opt(&number_control::GapsAnswer::max, "max"),
    json::req(&number_control::GapsAnswer::present, "present"),
    json::req(&number_control::GapsAnswer::expected, "expected"),
    json::req(&number_control::GapsAnswer::missing, "missing"),
    json::req(&number_control::GapsAnswer::gaps, "gaps"));
template <>
inline constexpr auto json::schema<number_control::Duplicate> =
    json::record("Duplicate", json::req(&number_control::Duplicate::ref, "ref"),
                 json::req(&number_control::Duplicate::count, "count"));
template <>
inline constexpr auto json::schema<number_control::NumericGap> = json::record(
    "NumericGap", json::req(&number_control::NumericGap::prefix, "prefix"),
    json::req(&number_control::NumericGap::from, "from"),
    json::req(&number_control::NumericGap::to, "to"),
    json::req(&number_control::NumericGap::missing, "missing"));
template <>
inline constexpr auto json::schema<number_control::JournalRefs> = json::record(
    "JournalRefs", json::req(&number_control::JournalRefs::journal_id, "journal_id"),
    json::req(&number_control::JournalRefs::journal_type, "journal_type"),
    json::req(&number_control::JournalRefs::ref_count, "ref_count"),
    json::req(&number_control::JournalRefs::duplicates, "duplicates"),
    json::req(&number_control::JournalRefs::numeric_gaps, "numeric_gaps"),
    json::req(&number_control::JournalRefs::non_numeric_refs, "non_numeric_refs"));
template <>
inline constexpr auto json::schema<number_control::InvoiceRefsAnswer> = json::record(
    "InvoiceRefsAnswer", json::req(&number_control::InvoiceRefsAnswer::fiscal_year, "fiscal_year"),
    json::req(&number_control::InvoiceRefsAnswer::journals, "journals"));
}  // namespace korvanta
