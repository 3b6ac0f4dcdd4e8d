#pragma once
// The reads of the search box: at most ten rows of each kind of one company whose texts match a
// LIKE pattern (escaped with '\').

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::search::storage {

// A relation or ledger account: its id and its name or description.
struct NamedRow {
  std::string id, label;
};
// A booking, or the booking of a matching line.
struct BookingRow {
  std::int64_t id = 0;
  std::string description, date, journal_id;
};

core::Result<std::vector<NamedRow>> relations_like(db::Executor& ex, std::string_view company_id,
                                                   std::string_view pattern);
core::Result<std::vector<NamedRow>> accounts_like(db::Executor& ex, std::string_view company_id,
                                                  std::string_view pattern);
core::Result<std::vector<BookingRow>> bookings_like(db::Executor& ex, std::string_view company_id,
                                                    std::string_view pattern);
// By line description or document reference; each booking once.
core::Result<std::vector<BookingRow>> lines_like(db::Executor& ex, std::string_view company_id,
                                                 std::string_view pattern);

}  // namespace korvanta::search::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<search::storage::NamedRow> =
    db::row(db::req(&search::storage::NamedRow::id, "id"),
            db::req(&search::storage::NamedRow::label, "label"));
template <>
inline constexpr auto db::row_schema<search::storage::BookingRow> =
    db::row(db::req(&search::storage::BookingRow::id, "id"),
            db::req(&search::storage::BookingRow::description, "description"),
            db::req(&search::storage::BookingRow::date, "date"),
            db::req(&search::storage::BookingRow::journal_id, "journal_id"));
}  // namespace korvanta
