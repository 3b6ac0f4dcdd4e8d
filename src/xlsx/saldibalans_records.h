/*
 * Defines the two possible answers of the trial-balance import and ties each member of them, and
 * of the reading and proposal types they contain, to a JSON key. Both answers carry a `status`, by
 * which a client can tell a result from a parse error. The schemas are specialisations of one
 * variable template, so this header must be included before any code uses the schema of one of
 * these types.
 */
#pragma once
// The JSON forms of the trial-balance reading and its proposal, as the client receives them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "xlsx/proposal.h"
#include "xlsx/saldibalans.h"

namespace korvanta::saldibalans {

// The options as they took effect (the journal and the column overrides are not repeated).
struct EffectiveConfig {
  // A plain number here, since a year is always in effect, unlike the optional year of the answer.
  std::int32_t fiscal_year = 0;
  std::string tegen_rek_correctie, tegen_rek_vjp, date_correctie, date_vjp;
  bool include_correctie = true;
  bool include_vjp = true;
};

// The successful answer: what was read, what is proposed from it and the options used, side by
// side, so that a client can show the proposal next to its source rows.
struct SaldibalansAnswer {
  std::string status = "ok";
  std::optional<std::int32_t> fiscal_year;  // the year the workbook names
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  Proposal proposal;
  // Separate from the proposal's own `warnings`, which are sent inside `proposal`; a client that
  // shows warnings has to look at both lists.
  std::vector<std::string> warnings;
  EffectiveConfig config;
};

// Sent in place of the full answer and shares only the `status` key with it, so read `status`
// before any other key.
struct ParseErrorAnswer {
  std::string status = "parse_error";
  std::string error;
};

}  // namespace korvanta::saldibalans

namespace korvanta {
namespace sb = saldibalans;
// The key is a string of its own beside the member pointer: renaming a member leaves the JSON as
// it is, while changing the string changes what clients receive. Every column is marked optional,
// the header row too.
template <>
inline constexpr auto json::schema<sb::ColumnMapping> = json::record(
    "ColumnMapping", json::opt(&sb::ColumnMapping::account_col, "account_col"),
    json::opt(&sb::ColumnMapping::interne_col, "interne_col"),
    json::opt(&sb::ColumnMapping::correctie_begin_col, "correctie_begin_col"),
    json::opt(&sb::ColumnMapping::vjp_col, "vjp_col"),
    json::opt(&sb::ColumnMapping::jaarrekening_col, "jaarrekening_col"),
    json::opt(&sb::ColumnMapping::header_row, "header_row"));
// The source row, account and description are required; the four amounts are optional, so a row
// need not have a value in each column.
template <>
inline constexpr auto json::schema<sb::AccountRow> = json::record(
    "AccountRow", json::req(&sb::AccountRow::source_row, "source_row"),
    json::req(&sb::AccountRow::account_id, "account_id"),
    json::req(&sb::AccountRow::description, "description"),
    json::opt(&sb::AccountRow::interne, "interne"),
    json::opt(&sb::AccountRow::correctie_begin, "correctie_begin"),
    json::opt(&sb::AccountRow::vjp, "vjp"),
    json::opt(&sb::AccountRow::jaarrekening, "jaarrekening"));
// Debit and credit are both optional, and nothing in this schema demands that exactly one of them
// is set.
template <>
inline constexpr auto json::schema<sb::ProposedLine> = json::record(
    "ProposedLine", json::req(&sb::ProposedLine::account_id, "account_id"),
    json::opt(&sb::ProposedLine::debit, "debit"), json::opt(&sb::ProposedLine::credit, "credit"),
    json::req(&sb::ProposedLine::description, "description"));
template <>
inline constexpr auto json::schema<sb::ProposedEntry> = json::record(
    "ProposedEntry", json::req(&sb::ProposedEntry::journal_id, "journal_id"),
    json::req(&sb::ProposedEntry::date, "date"),
    json::req(&sb::ProposedEntry::description, "description"),
    json::req(&sb::ProposedEntry::lines, "lines"));
template <>
inline constexpr auto json::schema<sb::Proposal> =
    json::record("Proposal", json::req(&sb::Proposal::entries, "entries"),
                 json::req(&sb::Proposal::warnings, "warnings"));
// All members are required, so the client sees every option in effect, including those left at
// their defaults.
template <>
inline constexpr auto json::schema<sb::EffectiveConfig> = json::record(
    "EffectiveConfig", json::req(&sb::EffectiveConfig::fiscal_year, "fiscal_year"),
    json::req(&sb::EffectiveConfig::tegen_rek_correctie, "tegen_rek_correctie"),
    json::req(&sb::EffectiveConfig::tegen_rek_vjp, "tegen_rek_vjp"),
    json::req(&sb::EffectiveConfig::date_correctie, "date_correctie"),
    json::req(&sb::EffectiveConfig::date_vjp, "date_vjp"),
    json::req(&sb::EffectiveConfig::include_correctie, "include_correctie"),
    json::req(&sb::EffectiveConfig::include_vjp, "include_vjp"));
// Only the year named by the workbook is optional. The year actually used is in `config`, under
// the same key one level down.
template <>
inline constexpr auto json::schema<sb::SaldibalansAnswer> = json::record(
    "SaldibalansAnswer", json::req(&sb::SaldibalansAnswer::status, "status"),
    json::opt(&sb::SaldibalansAnswer::fiscal_year, "fiscal_year"),
    json::req(&sb::SaldibalansAnswer::columns, "columns"),
    json::req(&sb::SaldibalansAnswer::rows, "rows"),
    json::req(&sb::SaldibalansAnswer::proposal, "proposal"),
    json::req(&sb::SaldibalansAnswer::warnings, "warnings"),
    json::req(&sb::SaldibalansAnswer::config, "config"));
template <>
inline constexpr auto json::schema<sb::ParseErrorAnswer> =
    json::record("ParseErrorAnswer", json::req(&sb::ParseErrorAnswer::status, "status"),
                 json::req(&sb::ParseErrorAnswer::error, "error"));
}  // namespace korvanta
