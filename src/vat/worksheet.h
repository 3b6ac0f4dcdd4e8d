#pragma once
// The VAT return worksheet: the boxes of the return computed from a company's posted bookings
// in a range of periods of one fiscal year, through the company's own box mapping or, while it
// has none, the built-in one.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The built-in mapping (DEFAULT_OB_MAPPING): 15 keys of the catalogue with their accounts. It
// knows no 4a and 4b accounts; companies without rows of their own have always been computed
// with it, so it stays as it is.
const ObMapping& default_ob_mapping();

// Whether the key is one of the catalogue: a box of the return, `afdracht`, `rc` or
// `exempt_revenue` (exempt sales, in no box).
bool is_ob_key(std::string_view key);
// The key's words on the return (Dutch), empty for a key outside the catalogue.
std::string_view ob_key_label(std::string_view key);

// One selected line: its account, side, base-currency amount text, whether its transaction has
// a line on a settlement account, its transaction, and whether that transaction is the booking
// of a margin-scheme sale. The texts view the row being read.
struct WorksheetLine {
  std::string_view account_id;
  std::string_view debit_credit;
  std::string_view amount;
  bool settlement = false;
  std::int64_t transaction_id = 0;
  bool margin_sale = false;
};

// The worksheet in exact decimals; to_answer turns it into the answer's numbers.
struct ObWorksheet {
  core::Decimal r1a_rev, r1a_vat, r1b_rev, r1b_vat, r1e_rev, r2a_rev, r2a_vat, r3a_rev, r3b_rev,
      r3c_vat, r3d_vat, r4a_rev, r4a_vat, r4b_rev, r4b_vat, r5b_vat, r5d_kor, r5ef, r5a, r5c, r5g, rc,
      afdracht;
  bool kor_enabled = false;
};

// Debit-positive totals per account, folded one selected line at a time: of every line, and of
// the lines outside settlement bookings.
class WorksheetTotals {
 public:
  // An unreadable amount counts 0; false when a total would leave the decimal range.
  bool add(const WorksheetLine& line);
  // The boxes through the mapping; a sum that leaves the decimal range is refused. The lines of
  // margin sales count in every box but the revenue boxes: their revenue is the sale price less
  // the VAT, where the return asks for the margin without VAT, which `margin_revenue` (the sum
  // over the period's margin sales) adds to 1a.
  core::Result<ObWorksheet> worksheet(const ObMapping& mapping, bool kor_enabled,
                                      const core::Decimal& margin_revenue = {}) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Totals = std::unordered_map<std::string, core::Decimal, Hash, std::equal_to<>>;
  Totals full_, box_, margin_box_;  // margin_box_: the box lines of margin sales
};

// The settlement accounts of a mapping: those of `afdracht`, then those of `rc`.
std::vector<std::string> settlement_accounts(const ObMapping& mapping);
// Every account of the mapping once, in the order first met.
std::vector<std::string> mapped_accounts(const ObMapping& mapping);

// The mapping the company's return is computed with: its own rows, or the built-in mapping
// while it has none. The one place that says what an account's bookings are for the return;
// the e-invoice reads it too. A failed read is a Storage error, never the built-in mapping.
core::Result<ObMapping> company_ob_mapping(db::Executor& ex, std::string_view company_id);

// The worksheet of the company (vat::ob_worksheet). Reads the mapping, the kor_enabled setting
// and the lines in separate statements; a failed read of the mapping or of the lines is a
// Storage error.
core::Result<ObWorksheet> ob_worksheet(db::Executor& ex, std::string_view company_id,
                                       const PeriodRangeQuery& q);

WorksheetAnswer to_answer(const ObWorksheet& w);

}  // namespace korvanta::vat
