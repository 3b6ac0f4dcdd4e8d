/*
 * Pairs a journal record with its database mapping: row_schema names the column behind each
 * member, and enum_texts turns the stored type text into an enumerator and back.
 */
#pragma once
// A journal (dagboek) of a company as stored in journals.

#include <string>

#include "db/row_schema.h"

namespace korvanta::journal {

enum class JournalType { Opening, Purchase, Sales, Bank, Cash, Memorial };

struct Journal {
  std::string company_id;
  std::string id;
  std::string description;
  JournalType journal_type = JournalType::Memorial;
  bool operator==(const Journal&) const = default;
};

}  // namespace korvanta::journal

namespace korvanta {

// Texts pair with enumerators by position, so both lists must change together: Cash, fifth in the
// enum, is stored as the fifth text.
template <>
inline constexpr auto db::enum_texts<journal::JournalType> =
    db::texts("Opening", "Purchase", "Sales", "Bank", "Cash", "Memorial");

template <>
inline constexpr auto db::row_schema<journal::Journal> = db::row(
    db::req(&journal::Journal::journal_type, "journal_type")
        .invalid("Unknown journal type in DB: {}"),
    db::req(&journal::Journal::company_id, "company_id"), db::req(&journal::Journal::id, "id"),
    db::req(&journal::Journal::description, "description"));

}  // namespace korvanta
