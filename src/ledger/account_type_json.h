#pragma once
// The JSON names of a ledger account's kind: its stored texts.

#include "ledger/ledger_account.h"
#include "json/record.h"

namespace korvanta {
template <>
inline constexpr auto json::schema<ledger::AccountType> =
    json::enumeration<ledger::AccountType>("AccountType", "Balance", "ProfitLoss");
}  // namespace korvanta
