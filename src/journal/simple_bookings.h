/*
 * Declares the three entry points, their answers and the JSON form of those answers. A failed
 * Result means the request could not be carried out as a whole, while refusals of single batch or
 * import rows travel inside the answer. Rows are stored one by one, each in its own write
 * transaction, so a later refusal leaves earlier rows booked. A field added to an answer must also
 * be added to its schema below to appear in the JSON.
 */
#pragma once
// Quick-book, batch booking and the import of complete entries: bookings made from simple
// inputs, each stored through the booking service and judged by the booking approval gate.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "journal/booking_records.h"
#include "journal/entry_builders.h"
#include "json/record.h"

namespace korvanta::journal {

struct QuickBookAnswer {
  std::string status = "created";
  std::int64_t id = 0;
  // Decimal texts of what was booked, not of what was asked. With 121.00 gross split into 21.00
  // and 100.00 they hold those two parts; without a VAT line they hold 0.00 and the full 121.00.
  std::string vat_amount, net_amount;
  // Set exactly when a VAT line was booked, so absent under the KOR, for zero VAT or when the rate
  // has no account.
  std::optional<std::string> vat_account_used;
};

// One row of a batch: "ok" with the number and date, or "failed" with the error.
struct BatchItem {
  // Zero-based position in the request's items, so a caller can match a failed row to its input.
  std::uint64_t index = 0;
  std::string status;
  std::optional<std::int64_t> id;
  std::optional<std::string> date;
  std::optional<std::string> error;
};

struct BatchAnswer {
  std::string status = "done";
  // failed is total minus success: 5 rows with 3 stored gives 2. The status stays "done" even if
  // no row was stored, so callers must look at the counts.
  std::uint64_t total = 0, success = 0, failed = 0;
  std::vector<BatchItem> items;
};

// "validation_error" with errors; "created" with count and ids; "partial_success" with ids and
// errors.
struct ImportAnswer {
  std::string status;
  // Given only when every entry was stored; a partial success leaves it out, and ids then lists
  // just the stored bookings.
  std::optional<std::uint64_t> count;
  std::optional<std::vector<std::int64_t>> ids;
  std::optional<std::vector<ImportError>> errors;
};

core::Result<QuickBookAnswer> quick_book(db::Pool& pool, std::string_view company,
                                         const QuickBookBody& body,
                                         std::optional<std::string_view> requested_by);
core::Result<BatchAnswer> book_batch(db::Pool& pool, std::string_view company,
                                     const BatchBody& body,
                                     std::optional<std::string_view> requested_by);
// Checks all entries before storing any. Of 5 entries, one validation error means none is stored,
// while one refusal during storing still leaves the other 4 booked.
core::Result<ImportAnswer> import_entries(db::Pool& pool, std::string_view company,
                                          const ImportEntriesBody& body,
                                          std::optional<std::string_view> requested_by);

}  // namespace korvanta::journal

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::QuickBookAnswer> = json::record(
    "QuickBookAnswer", json::req(&journal::QuickBookAnswer::status, "status"),
    json::req(&journal::QuickBookAnswer::id, "id"),
    json::req(&journal::QuickBookAnswer::vat_amount, "vat_amount"),
    json::req(&journal::QuickBookAnswer::net_amount, "net_amount"),
    json::opt(&journal::QuickBookAnswer::vat_account_used, "vat_account_used"));
template <>
inline constexpr auto json::schema<journal::BatchItem> = json::record(
    "BatchItem", json::req(&journal::BatchItem::index, "index"),
    json::req(&journal::BatchItem::status, "status"),
    json::opt(&journal::BatchItem::id, "id").omit(),
    json::opt(&journal::BatchItem::date, "date").omit(),
    json::opt(&journal::BatchItem::error, "error").omit());
template <>
inline constexpr auto json::schema<journal::BatchAnswer> = json::record(
    "BatchAnswer", json::req(&journal::BatchAnswer::status, "status"),
    json::req(&journal::BatchAnswer::total, "total"),
    json::req(&journal::BatchAnswer::success, "success"),
    json::req(&journal::BatchAnswer::failed, "failed"),
    json::req(&journal::BatchAnswer::items, "items"));
template <>
inline constexpr auto json::schema<journal::ImportAnswer> = json::record(
    "ImportAnswer", json::req(&journal::ImportAnswer::status, "status"),
    json::opt(&journal::ImportAnswer::count, "count").omit(),
    json::opt(&journal::ImportAnswer::ids, "ids").omit(),
    json::opt(&journal::ImportAnswer::errors, "errors").omit());
}  // namespace korvanta
