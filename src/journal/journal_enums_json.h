#pragma once
// The JSON names of a journal's type and of a booking line's side: their stored texts.

#include "journal/journal.h"
#include "journal/transaction.h"
#include "json/record.h"

namespace korvanta {
template <>
inline constexpr auto json::schema<journal::JournalType> =
    json::enumeration<journal::JournalType>("JournalType", "Opening", "Purchase", "Sales",
                                                "Bank", "Cash", "Memorial");
template <>
inline constexpr auto json::schema<journal::DebitCredit> =
    json::enumeration<journal::DebitCredit>("DebitCredit", "Debit", "Credit");
}  // namespace korvanta
