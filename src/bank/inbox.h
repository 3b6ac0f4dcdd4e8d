#pragma once
// What the bank inbox offers other areas: the lines that may have brought a provider's payout,
// found by their reference or date and amount, the proposal of an account for one, and the claim
// of a staged line by a booking that another area made for it (a provider's payout booked from
// its draft), so that the inbox does not book the line again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::bank {

// Marks the company's staged line booked by the booking, only while it is unbooked, on the
// caller's executor (its open transaction, so that the line is claimed with the booking or not
// at all); answers whether this call claimed it.
// A staged line as a payout draft judges it.
struct PayoutLine {
  std::int64_t id = 0;
  std::string status;                                 // unbooked, booked or dismissed
  std::optional<std::int64_t> booked_transaction_id;  // the booking that booked it
  std::string date;                                   // its statement date, "YYYY-MM-DD"
};

// The lines of the company that may have brought a payout: credit lines, unbooked or booked,
// whose amount is `amount` within half a cent (compared as exact decimals; a stored amount that
// does not read is no match) and whose description holds `reference` (taken literally, ASCII
// letter case aside), or, for a payout without a reference, dated within `window` (inclusive,
// "YYYY-MM-DD"); the oldest first. Without either nothing is found.
struct PayoutSearch {
  std::string_view reference;
  core::Decimal amount;
  std::optional<std::pair<std::string, std::string>> window;
};
core::Result<std::vector<PayoutLine>> payout_lines(db::Executor& ex, std::string_view company,
                                                   const PayoutSearch& search);

// The company's staged line with that id as it stands now; none when there is none.
core::Result<std::optional<PayoutLine>> payout_line(db::Executor& ex, std::string_view company,
                                                    std::int64_t id);

// Proposes the account for the line while it is unbooked; answers whether the line changed.
core::Result<bool> propose_account(db::Executor& ex, std::string_view company,
                                   std::int64_t line_id, std::string_view account_id);

core::Result<bool> claim_line(db::Executor& tx, std::string_view company, std::int64_t line_id,
                              std::int64_t transaction_id);

}  // namespace korvanta::bank
