#pragma once
// The one read of the revaluation: every line of a company that can make up an open
// foreign-currency receivable or payable up to a fiscal period.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::currency {

// The fixed text that opens every revaluation booking's description; with the journal it tells
// earlier revaluations (and their reversals) apart from ordinary bookings.
inline constexpr std::string_view kRevaluationText = "Herwaardering vreemde valuta — periode ";

struct ItemLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref;
  std::string currency;  // of the booking
  std::string debit_credit;
  std::string amount;       // as stored
  std::string base_amount;  // base_amount, or amount where the line has none
  // The line's text when it belongs to an earlier revaluation booking or to its reversal.
  std::optional<std::string> revaluation_text;
};

namespace storage {

// Lines on an existing account of the company beginning with 13 or 16, with an invoice
// reference, in a booking of an earlier fiscal year or of `year` up to `period`: those of
// bookings in another currency than `base`, and those of the revaluation bookings in `journal`
// (and their reversals) whatever their currency.
core::Result<std::vector<ItemLine>> revaluation_lines(db::Executor& ex, std::string_view company,
                                                      std::string_view base,
                                                      std::string_view journal,
                                                      std::int32_t year, std::uint8_t period);

}  // namespace storage
}  // namespace korvanta::currency

namespace korvanta {
template <>
inline constexpr auto db::row_schema<currency::ItemLine> =
    db::row(db::req(&currency::ItemLine::account_id, "account_id"),
            db::opt(&currency::ItemLine::relation_id, "relation_id"),
            db::req(&currency::ItemLine::invoice_ref, "invoice_ref"),
            db::req(&currency::ItemLine::currency, "currency"),
            db::req(&currency::ItemLine::debit_credit, "debit_credit"),
            db::req(&currency::ItemLine::amount, "amount"),
            db::req(&currency::ItemLine::base_amount, "base_amount"),
            db::opt(&currency::ItemLine::revaluation_text, "revaluation_text"));
}  // namespace korvanta
