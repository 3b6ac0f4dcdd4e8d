#pragma once
// The JSON names of a ledger account's kind: its stored texts.

#include "db/records.h"
#include "json/record.h"

namespace korvanta {
template <>
inline constexpr auto json::schema<db::records::AccountType> =
    json::enumeration<db::records::AccountType>("AccountType", "Balance", "ProfitLoss");
}  // namespace korvanta
