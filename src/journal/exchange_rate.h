#pragma once
// The conversion of a booking in a foreign currency into the base currency, and the sum of a
// list of decimal texts that several reports share.

#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/error.h"
#include "db/pool.h"
#include "journal/transaction.h"

namespace korvanta::journal {

// A booking in the base currency (setting base_currency of company default, else "EUR") loses
// its currency, rate and base amounts. A foreign one keeps its currency, takes the rate it
// carries or the latest stored rate on or before its date (direct, else the inverse rounded to 8
// places), and has its base amounts settled as settle_base_amounts does. Refused: no rate
// ("error.currency.rate_not_found|currency={}&date={}") and the refusals of
// settle_base_amounts.
core::Status apply_exchange_rate(db::Pool& pool, Transaction& tx);

// Makes a booking balance in the base currency. In a booking with a foreign currency and a rate,
// every line without a base amount gets amount × rate rounded to 2 places, half to even. When
// base debits (a line's own amount where it has no base amount) then differ from base credits
// by no more than half a cent per converted line, the difference goes to the largest converted
// line of the short side (or, when that side has none, comes off the long side's largest).
// Refused (Validation): a rate that is not above zero, a base amount below zero, and
// "Base amounts do not balance: debit {}, credit {}" for a larger difference, which lies in base
// amounts the caller gave. A booking without base amounts is left as it is.
core::Status settle_base_amounts(Transaction& tx);

// The exact sum of the texts, each trimmed; a blank or non-decimal text adds nothing.
core::Decimal parse_decimals(const std::vector<std::string>& texts);

}  // namespace korvanta::journal
