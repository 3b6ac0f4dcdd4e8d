#pragma once
// The JSON names of a journal's type and of a booking line's side: their stored texts.

#include "db/records.h"
#include "json/record.h"

namespace korvanta {
template <>
inline constexpr auto json::schema<db::records::JournalType> =
    json::enumeration<db::records::JournalType>("JournalType", "Opening", "Purchase", "Sales",
                                                "Bank", "Cash", "Memorial");
template <>
inline constexpr auto json::schema<db::records::DebitCredit> =
    json::enumeration<db::records::DebitCredit>("DebitCredit", "Debit", "Credit");
}  // namespace korvanta
