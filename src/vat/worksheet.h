#pragma once
// The VAT return worksheet: the boxes of the return computed from a company's posted bookings
// in a range of periods of one fiscal year, through the company's own box mapping or, while it
// has none, the built-in one.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "vat/answer_records.h"
#include "vat/query_records.h"

namespace korvanta::vat {

// A mapping: per box key its accounts, keys in the order they were read.
using ObMapping = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The built-in mapping (DEFAULT_OB_MAPPING): the 15 keys of the catalogue with their accounts.
const ObMapping& default_ob_mapping();

// One selected line: its account, side, base-currency amount text, and whether its
// transaction has a line on a settlement account.
struct WorksheetLine {
  std::string account_id;
  std::string debit_credit;
  std::string amount;
  std::int64_t settlement = 0;  // 1 when the transaction touches a settlement account
};

// The worksheet in exact decimals; to_answer turns it into the answer's numbers.
struct ObWorksheet {
  core::Decimal r1a_rev, r1a_vat, r1b_rev, r1b_vat, r1e_rev, r2a_vat, r3a_rev, r3b_rev, r3c_vat,
      r3d_vat, r5b_vat, r5d_kor, r5ef, r5a, r5c, r5g, rc, afdracht;
  bool kor_enabled = false;
};

// The settlement accounts of a mapping: those of `afdracht`, then those of `rc`.
std::vector<std::string> settlement_accounts(const ObMapping& mapping);
// Every account of the mapping once, in the order first met.
std::vector<std::string> mapped_accounts(const ObMapping& mapping);

// The boxes from the selected lines. A sum that leaves the decimal range is a Validation error.
core::Result<ObWorksheet> compute_worksheet(const ObMapping& mapping, bool kor_enabled,
                                            const std::vector<WorksheetLine>& lines);

// The worksheet of the company (vat::ob_worksheet). Reads the mapping, the kor_enabled setting
// and the lines in separate statements; a failed read of the mapping or of the lines is a
// Storage error.
core::Result<ObWorksheet> ob_worksheet(db::Executor& ex, std::string_view company_id,
                                       const PeriodRangeQuery& q);

WorksheetAnswer to_answer(const ObWorksheet& w);

}  // namespace korvanta::vat
