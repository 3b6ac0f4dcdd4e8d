#pragma once
// Booking an audit file into a company: master data that is new, then the bookings, in one
// write transaction, so that a file that fails anywhere leaves nothing behind.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {

struct ImportSummary {
  std::string company_id;
  std::string company_name;
  std::int32_t fiscal_year = 0;
  std::string opening_balance_mode_applied;
  bool opening_balance_overlap_detected = false;
  std::int32_t opening_balance_rows_skipped = 0;
  std::int32_t relations = 0;
  std::int32_t ledger_accounts = 0;
  std::int32_t vat_codes = 0;
  std::int32_t journals = 0;
  std::int32_t transactions = 0;
  std::uint64_t transaction_lines = 0;
  core::Decimal total_debit;
  core::Decimal total_credit;
};

// Stores the file's records that the company lacks and its bookings under the file's fiscal
// year. Opening entries (period 0, or a journal the file lists as an opening journal) meet the
// year's stored ones by `mode`: "keep_existing" skips the file's, "overwrite" deletes the stored
// ones first, anything else keeps both. Every booking must balance (Import "... does not
// balance"); none may land in, or be deleted from, a closed period (PeriodClosed). A negative
// amount is stored as the positive amount on the other side.
core::Result<ImportSummary> import_auditfile(const db::Pool& pool, std::string_view company_id,
                                             const XafImportData& data, std::string_view mode);

}  // namespace korvanta::xaf
