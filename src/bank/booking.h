#pragma once
// Booking confirmed bank lines: each line becomes one booking of the bank account against its
// counter account (or one counter line per invoice it pays), passes the approval gate, and
// marks the staged line it came from booked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bank/bank_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "journal/transaction.h"

namespace korvanta::bank {

struct BookAnswer {
  std::string status = "booked";
  std::int64_t count = 0;
};

// The booking of one entry, refused with the entry's first fault.
core::Result<journal::Transaction> entry_booking(std::string_view company,
                                                 const BookRequest& request,
                                                 const BookEntry& entry);

// Books every entry or none: all are checked first, then the bookings, their approval requests
// and the staging updates commit in one write transaction; the approvers are mailed after it.
core::Result<BookAnswer> book_entries(db::Pool& pool, std::string_view company,
                                      const BookRequest& request,
                                      std::optional<std::string_view> requested_by);

}  // namespace korvanta::bank

namespace korvanta {
template <>
inline constexpr auto json::schema<bank::BookAnswer> =
    json::record("BookAnswer", json::req(&bank::BookAnswer::status, "status"),
                 json::req(&bank::BookAnswer::count, "count"));
}  // namespace korvanta
