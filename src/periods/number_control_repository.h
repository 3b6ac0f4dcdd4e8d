#pragma once
// The statements of the number control: the range and the gaps of a company's booking numbers,
// and the invoice references of its sales and purchase journals. Each runs on the executor it
// is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::periods::storage {

// The lowest and highest booking number and the count; no numbers without bookings.
struct IdRange {
  std::optional<std::int64_t> min, max;
  std::int64_t count = 0;
};
core::Result<IdRange> transaction_id_range(db::Executor& ex, std::string_view company_id);

// The first `limit` runs of missing numbers between the lowest and the highest, ascending.
struct IdRun {
  std::int64_t from = 0, to = 0;
};
core::Result<std::vector<IdRun>> transaction_id_gaps(db::Executor& ex,
                                                     std::string_view company_id, int limit);

// The references on lines of Sales and Purchase journals of the year, with the number of
// distinct bookings per journal and reference (a rejected booking counted as none), ordered by
// journal and reference.
struct RefRow {
  std::string journal_id, journal_type, invoice_ref;
  std::int64_t tx_cnt = 0;
};
core::Result<std::vector<RefRow>> invoice_ref_rows(db::Executor& ex, std::string_view company_id,
                                                   std::int32_t fiscal_year);

}  // namespace korvanta::periods::storage

namespace korvanta {

template <>
inline constexpr auto db::row_schema<periods::storage::IdRange> =
    db::row(db::opt(&periods::storage::IdRange::min, "min_id"),
            db::opt(&periods::storage::IdRange::max, "max_id"),
            db::req(&periods::storage::IdRange::count, "cnt"));
template <>
inline constexpr auto db::row_schema<periods::storage::IdRun> =
    db::row(db::req(&periods::storage::IdRun::from, "gap_start"),
            db::req(&periods::storage::IdRun::to, "gap_end"));
template <>
inline constexpr auto db::row_schema<periods::storage::RefRow> =
    db::row(db::req(&periods::storage::RefRow::journal_id, "journal_id"),
            db::req(&periods::storage::RefRow::journal_type, "journal_type"),
            db::req(&periods::storage::RefRow::invoice_ref, "invoice_ref"),
            db::req(&periods::storage::RefRow::tx_cnt, "tx_cnt"));

}  // namespace korvanta
