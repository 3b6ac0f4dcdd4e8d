/*
 * Answers two numbering checks from rows the repository reads, and writes nothing. For transaction
 * numbers, SQL finds the gaps and the totals are figured here. For invoice references, the rows
 * are cut into one block per journal, split_ref parts each reference into prefix, number and
 * width, and holes are sought inside each series that shares prefix and width.
 */
#include "periods/number_control.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "periods/number_control_repository.h"

namespace korvanta::periods {

namespace {

// Caps the listed runs only; the missing total still counts every absent number.
constexpr int kMaxGapRuns = 500;
constexpr std::int64_t kMaxSeriesSpan = 100000;
constexpr std::size_t kMaxMissingRefs = 200;
// The widest digit run that is written back with its width.
constexpr std::size_t kMaxWidth = std::numeric_limits<std::uint16_t>::max();

}  // namespace

// Numbers 3, 4 and 7 give expected 5, present 3, missing 2 and the one gap 5..6 with count 2.
// Without bookings, min and max stay empty and the counts zero.
core::Result<GapsAnswer> number_gaps(db::Executor& ex, std::string_view company_id) {
  KORVANTA_TRY(range, storage::transaction_id_range(ex, company_id));
  GapsAnswer answer;
  if (!range.min || !range.max) return answer;
  answer.min = range.min;
  answer.max = range.max;
  answer.present = range.count;
  answer.expected = *range.max - *range.min + 1;
  answer.missing = answer.expected - range.count;
  KORVANTA_TRY(runs, storage::transaction_id_gaps(ex, company_id, kMaxGapRuns));
  for (const auto& r : runs) answer.gaps.push_back({r.from, r.to, r.to - r.from + 1});
  return answer;
}

std::optional<SplitRef> split_ref(std::string_view ref) {
  std::size_t start = ref.size();
  while (start > 0 && ref[start - 1] >= '0' && ref[start - 1] <= '9') --start;
  const std::size_t width = ref.size() - start;
  if (width == 0 || width > kMaxWidth) return std::nullopt;
  std::int64_t number = 0;
  for (char c : ref.substr(start)) {
    const int digit = c - '0';
    // Tests before multiplying, so the signed number never overflows. At 922337203685477580 a
    // further 7 still passes, while an 8 lowers the limit to 922337203685477579 and is refused.
    if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return SplitRef{std::string(ref.substr(0, start)), number, width};
}

core::Result<InvoiceRefsAnswer> invoice_refs(db::Executor& ex, std::string_view company_id,
                                             std::int32_t fiscal_year) {
  KORVANTA_TRY(rows, storage::invoice_ref_rows(ex, company_id, fiscal_year));
  InvoiceRefsAnswer answer;
  answer.fiscal_year = fiscal_year;
  // Rows come ordered by journal and reference; each journal's rows are consecutive.
  for (std::size_t i = 0; i < rows.size();) {
    // Row i matches itself, so end passes i and the outer loop always moves on.
    std::size_t end = i;
    while (end < rows.size() && rows[end].journal_id == rows[i].journal_id) ++end;
    JournalRefs j;
    j.journal_id = rows[i].journal_id;
    j.journal_type = rows[i].journal_type;
    j.ref_count = static_cast<std::int64_t>(end - i);
    // Width is part of the key: "A09" and "A10" share a series, "A9" and "A10" do not.
    std::map<std::pair<std::string, std::size_t>, std::vector<std::int64_t>> series;
    for (std::size_t k = i; k < end; ++k) {
      const auto& r = rows[k];
      // Several lines of one booking count once. A reference with count 0 is no duplicate but
      // still fills its place in the series.
      if (r.tx_cnt > 1) j.duplicates.push_back({r.invoice_ref, r.tx_cnt});
      auto split = split_ref(r.invoice_ref);
      if (!split) {
        ++j.non_numeric_refs;
        continue;
      }
      series[{split->prefix, split->width}].push_back(split->number);
    }
    for (auto& [key, numbers] : series) {
      // unique drops only neighbouring equals, so the sort must come first; it also puts the
      // lowest and highest at the ends.
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      if (numbers.size() < 2) continue;
      const std::int64_t lo = numbers.front(), hi = numbers.back();
      // Bounds the walk below: a span of exactly 100000 is still searched, a wider one is left out
      // of the gaps.
      if (hi - lo > kMaxSeriesSpan) continue;
      const std::unordered_set<std::int64_t> present(numbers.begin(), numbers.end());
      NumericGap gap{key.first, lo, hi, {}};
      for (std::int64_t n = lo; n <= hi && gap.missing.size() < kMaxMissingRefs; ++n)
        if (!present.contains(n))
          gap.missing.push_back(fmt::format("{}{:0>{}}", key.first, n, key.second));
      if (!gap.missing.empty()) j.numeric_gaps.push_back(std::move(gap));
    }
    answer.journals.push_back(std::move(j));
    i = end;
  }
  return answer;
}

}  // namespace korvanta::periods
