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
// places), and every line without a base amount gets amount × rate rounded to 2 places, half to
// even. Refused: a rate that is not above zero, a base amount below zero (Validation), no rate
// ("error.currency.rate_not_found|currency={}&date={}").
core::Status apply_exchange_rate(db::Pool& pool, Transaction& tx);

// The exact sum of the texts, each trimmed; a blank or non-decimal text adds nothing.
core::Decimal parse_decimals(const std::vector<std::string>& texts);

}  // namespace korvanta::journal
