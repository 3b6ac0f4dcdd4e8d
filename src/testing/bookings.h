#pragma once
// Bookings written straight into the tables, for tests that need ledger rows to read (reports,
// checks, exports) without going through the booking service and its gates. Nothing here checks
// balance, periods or the journal: a test may want exactly the rows the service would refuse.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"

namespace korvanta::testing {

struct SeedLine {
  std::string account;
  std::string amount;
  std::string side = "Debit";  // "Debit" or "Credit"
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> base_amount = std::nullopt;
  std::optional<std::string> doc_ref = std::nullopt;
  std::optional<std::string> invoice_ref = std::nullopt;
  std::string description = "x";
  std::optional<std::string> effective_date = std::nullopt;  // the booking's date when not given
};

struct SeedBooking {
  std::string company = "acme";
  std::int64_t id = 0;  // 0: one past the company's highest booking id
  std::string journal = "MEMO";
  std::string date = "2024-01-05";
  std::string description = "x";
  int period = 1;
  std::optional<int> fiscal_year = std::nullopt;  // the date's year when not given
  bool posted = true;
  std::string currency = "EUR";  // the column's default
  std::optional<std::int64_t> reverses = std::nullopt;  // the booking this one reverses
  std::vector<SeedLine> lines = {};
};

// Writes the booking and its lines (numbered from 1) in one transaction when given the pool, or
// inside the caller's transaction; answers the booking id. A failing statement throws.
std::int64_t seed_booking(db::Executor& ex, const SeedBooking& booking);
std::int64_t seed_booking(const db::Pool& pool, const SeedBooking& booking);

}  // namespace korvanta::testing
