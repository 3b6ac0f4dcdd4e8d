#pragma once
// The one read of the revaluation: every line of a company that can make up an open
// foreign-currency receivable or payable up to a fiscal period.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::currency {

// The fixed text that opens every revaluation booking's description; with the journal it tells
// earlier revaluations (and their reversals) apart from ordinary bookings.
inline constexpr std::string_view kRevaluationText = "Herwaardering vreemde valuta — periode ";

// One line as the statement steps past it: the texts stay valid only while the handler runs.
struct ItemLine {
  std::string_view account_id;
  std::optional<std::string_view> relation_id;
  std::string_view invoice_ref;
  std::string_view currency;  // of the booking
  std::string_view debit_credit;
  std::string_view amount;       // as stored
  std::string_view base_amount;  // base_amount, or amount where the line has none
  // The line's text when it belongs to an earlier revaluation booking or to its reversal.
  std::optional<std::string_view> revaluation_text;
};

namespace storage {

// Hands each line to `on_line` (false stops): lines on an existing account of the company
// beginning with 13 or 16, with an invoice reference, in a booking of an earlier fiscal year or
// of `year` up to `period`; those of bookings in another currency than `base`, and those of the
// revaluation bookings in `journal` (and their reversals) whatever their currency.
core::Status each_revaluation_line(db::Executor& ex, std::string_view company,
                                   std::string_view base, std::string_view journal,
                                   std::int32_t year, std::uint8_t period,
                                   const std::function<bool(const ItemLine&)>& on_line);

}  // namespace storage
}  // namespace korvanta::currency
