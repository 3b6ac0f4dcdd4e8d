#pragma once
// The SQL of the bulk edit: the selection of booking lines by a filter, the VAT accounts of a
// code, the updates of the actions, the documents of an attachment and the margin totals.
// Every function takes the executor it runs on, so an action runs all of it in one write
// transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulk_edit/bulk_records.h"
#include "bulk_edit/bulk_request_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "journal/booking_table_repository.h"

namespace korvanta::bulk_edit {

// The lines a filter selects: their counts and the first `limit` of them, newest first.
struct BulkSelection {
  std::int64_t tx_count = 0;
  std::int64_t line_count = 0;
  std::int64_t closed_count = 0;     // lines whose booking lies in a closed period
  std::int64_t closed_tx_count = 0;  // bookings that lie in a closed period
  std::vector<BulkSampleLine> sample;
};

// What an action reaches: the bookings the filter selects (its account_id plays no part in
// that), and of them the lines on `line_accounts`; every line when none, no line when empty.
// The preview counts and samples exactly this, and the apply changes exactly this.
struct LineSelection {
  BulkFilter bookings;
  std::optional<std::vector<std::string>> line_accounts;
};
// The filter as the user gave it: its account_id, when given, names the lines.
LineSelection lines_of(const BulkFilter& filter);

// Appends the filter's conditions on the booking alias `t` (all but account_id, which is a
// condition on the line) to `sql`, and one bound text per condition to `binds`.
void append_filter_sql(std::string& sql, std::vector<std::string>& binds, const BulkFilter& filter);

core::Result<BulkSelection> select_matches(db::Executor& ex, std::string_view company_id,
                                           std::int64_t limit, const LineSelection& lines);
// select_matches without a sample.
core::Result<BulkSelection> count_matches(db::Executor& ex, std::string_view company_id,
                                          const LineSelection& lines);

// (to_pay_account_id, to_claim_account_id) of a VAT code; a code the company lacks is
// Validation "error.bulk_edit.vat_code_missing|code={}".
using VatAccounts = std::pair<std::optional<std::string>, std::optional<std::string>>;
core::Result<VatAccounts> vat_code_accounts(db::Executor& ex, std::string_view company_id,
                                            std::string_view code);

namespace storage {

core::Result<bool> account_exists(db::Executor& ex, std::string_view company_id,
                                  std::string_view account_id);
// The bookings the filter selects, as the journal's line moves take them; the filter's own
// account plays no part (it names lines, not bookings).
journal::storage::BookingSelection booking_selection(const BulkFilter& filter);
// The ids of the bookings that have a selected line, in the order the database gives them.
core::Result<std::vector<std::int64_t>> selected_bookings(db::Executor& ex,
                                                          std::string_view company_id,
                                                          const LineSelection& lines);
// The fiscal years of those bookings, each once.
core::Result<std::vector<std::int64_t>> selected_years(db::Executor& ex,
                                                       std::string_view company_id,
                                                       const LineSelection& lines);

struct NewDocument {
  std::string id;
  std::int64_t transaction_id = 0;
  std::string_view filename, mime_type, uploaded_at;
  std::optional<std::string_view> uploaded_by;
};
core::Status insert_document(db::Executor& ex, std::string_view company_id,
                             const NewDocument& doc, const std::vector<std::uint8_t>& data);

// The margin goods whose prices a recomputation of the months (year, month) sums: bought in
// one of them, or sold in one of them.
core::Result<std::int64_t> count_margin_goods(
    db::Executor& ex, std::string_view company_id,
    const std::vector<std::pair<std::int32_t, std::int32_t>>& months);
// The (year, month) texts of the sale and purchase dates within the filter's bounds.
core::Result<std::vector<std::pair<std::string, std::string>>> margin_months(
    db::Executor& ex, std::string_view company_id, const BulkFilter& filter);
core::Result<std::vector<std::string>> purchase_prices(db::Executor& ex,
                                                       std::string_view company_id,
                                                       std::string_view first_day,
                                                       std::string_view last_day);
core::Result<std::vector<std::string>> sale_prices(db::Executor& ex, std::string_view company_id,
                                                   std::string_view first_day,
                                                   std::string_view last_day);
struct MarginTotals {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::string purchases, sales, margin, vat_on_margin;
};
core::Status store_margin_totals(db::Executor& ex, std::string_view company_id,
                                 const MarginTotals& totals);

}  // namespace storage

}  // namespace korvanta::bulk_edit
