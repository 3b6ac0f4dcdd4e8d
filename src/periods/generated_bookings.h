#pragma once
// The year-end writes its closing and opening bookings through the area that keeps the
// bookings. That area reads the fiscal periods of this one, so it cannot be called from here:
// it registers how a generated booking is stored and removed at start-up (app/ wires it).
// Registering again replaces the earlier one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods {

struct GeneratedLine {
  std::string account_id;
  bool debit = true;
  core::Decimal amount;  // never negative; the side is in `debit`
  std::string description;
  // An opening line of a debtor or creditor account carries the open item it brings forward.
  std::optional<std::string> relation_id = std::nullopt;
  std::optional<std::string> invoice_ref = std::nullopt;
};

// A booking of the year-end. Its lines are numbered from 1 in their order and take the
// booking's date as their own.
struct GeneratedBooking {
  std::string company_id, journal_id, description;
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  core::Date date;
  std::vector<GeneratedLine> lines;
};

// The descriptions by which the closing booking of a year and the opening booking of the next
// are written and found again (the whole text, case-sensitive).
std::string closing_description(std::int64_t year);
std::string opening_description(std::int64_t year);

struct BookingStore {
  // Stores the booking in `tx` under a newly drawn number and answers that number.
  std::function<core::Result<std::int64_t>(db::Executor& tx, const GeneratedBooking&)> insert;
  // Removes a booking with its lines and dependent rows in `tx`.
  std::function<core::Status(db::Executor& tx, std::string_view company_id, std::int64_t id)>
      remove;
};
void register_booking_store(BookingStore store);

// Through the registered store; an error when none is registered, so that a close never
// reports a booking written that was not.
core::Result<std::int64_t> insert_generated_booking(db::Executor& tx,
                                                    const GeneratedBooking& booking);
core::Status remove_generated_booking(db::Executor& tx, std::string_view company_id,
                                      std::int64_t id);

}  // namespace korvanta::periods
