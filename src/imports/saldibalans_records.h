/*
 * Defines the two answers to a trial-balance upload, one for success and one for a parse error,
 * and the JSON schemas of the records they carry. SaldibalansAnswer bundles the parsed columns and
 * rows with the proposal and the settings used; ParseErrorAnswer has just a status and a text. The
 * schemas of nested records stand before that of the answer holding them, since a specialisation
 * must be declared before a use that would instantiate the template.
 */
#pragma once
// The JSON forms of the trial-balance reading and its proposal, as the client receives them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imports/saldibalans.h"
#include "imports/saldibalans_proposal.h"
#include "json/record.h"

namespace korvanta::imports {

// The options as they took effect (the journal and the column overrides are not repeated).
struct EffectiveConfig {
  // A plain number, unlike the optional fiscal_year of the answer, which is empty when the
  // workbook names no year; the two may differ.
  std::int32_t fiscal_year = 0;
  // Not optional, as fallbacks are meant to be filled in already. build_proposal keeps its
  // resolved values to itself, so whoever fills this must apply the same ones, such as 99997 and
  // 99998 for the counter-accounts.
  std::string tegen_rek_correctie, tegen_rek_vjp, date_correctie, date_vjp;
  bool include_correctie = true;
  bool include_vjp = true;
};

struct SaldibalansAnswer {
  std::string status = "ok";
  std::optional<std::int32_t> fiscal_year;  // the year the workbook names
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  Proposal proposal;
  // Kept beside proposal.warnings, which already starts with a copy of the sheet's warnings.
  std::vector<std::string> warnings;
  EffectiveConfig config;
};

// Shares the key "status" with SaldibalansAnswer, and its value tells the two apart.
struct ParseErrorAnswer {
  std::string status = "parse_error";
  std::string error;
};

}  // namespace korvanta::imports

namespace korvanta {
// The quoted names are the JSON keys: renaming a member leaves the client's key as it is, while
// changing a quoted name changes the answer. Optional members use opt, the others req.
template <>
inline constexpr auto json::schema<imports::ColumnMapping> = json::record(
    "ColumnMapping", json::opt(&imports::ColumnMapping::account_col, "account_col"),
    json::opt(&imports::ColumnMapping::interne_col, "interne_col"),
    json::opt(&imports::ColumnMapping::correctie_begin_col, "correctie_begin_col"),
    json::opt(&imports::ColumnMapping::vjp_col, "vjp_col"),
    json::opt(&imports::ColumnMapping::jaarrekening_col, "jaarrekening_col"),
    json::opt(&imports::ColumnMapping::header_row, "header_row"));
// The four amounts are decimal texts, so no binary rounding is added on the way out.
template <>
inline constexpr auto json::schema<imports::AccountRow> = json::record(
    "AccountRow", json::req(&imports::AccountRow::source_row, "source_row"),
    json::req(&imports::AccountRow::account_id, "account_id"),
    json::req(&imports::AccountRow::description, "description"),
    json::opt(&imports::AccountRow::interne, "interne"),
    json::opt(&imports::AccountRow::correctie_begin, "correctie_begin"),
    json::opt(&imports::AccountRow::vjp, "vjp"),
    json::opt(&imports::AccountRow::jaarrekening, "jaarrekening"));
// make_entry fills either debit or credit on a line, which is why both are opt.
template <>
inline constexpr auto json::schema<imports::ProposedLine> = json::record(
    "ProposedLine", json::req(&imports::ProposedLine::account_id, "account_id"),
    json::opt(&imports::ProposedLine::debit, "debit"), json::opt(&imports::ProposedLine::credit, "credit"),
    json::req(&imports::ProposedLine::description, "description"));
template <>
inline constexpr auto json::schema<imports::ProposedEntry> = json::record(
    "ProposedEntry", json::req(&imports::ProposedEntry::journal_id, "journal_id"),
    json::req(&imports::ProposedEntry::date, "date"),
    json::req(&imports::ProposedEntry::description, "description"),
    json::req(&imports::ProposedEntry::lines, "lines"));
template <>
inline constexpr auto json::schema<imports::Proposal> =
    json::record("Proposal", json::req(&imports::Proposal::entries, "entries"),
                 json::req(&imports::Proposal::warnings, "warnings"));
template <>
inline constexpr auto json::schema<imports::EffectiveConfig> = json::record(
    "EffectiveConfig", json::req(&imports::EffectiveConfig::fiscal_year, "fiscal_year"),
    json::req(&imports::EffectiveConfig::tegen_rek_correctie, "tegen_rek_correctie"),
    json::req(&imports::EffectiveConfig::tegen_rek_vjp, "tegen_rek_vjp"),
    json::req(&imports::EffectiveConfig::date_correctie, "date_correctie"),
    json::req(&imports::EffectiveConfig::date_vjp, "date_vjp"),
    json::req(&imports::EffectiveConfig::include_correctie, "include_correctie"),
    json::req(&imports::EffectiveConfig::include_vjp, "include_vjp"));
template <>
inline constexpr auto json::schema<imports::SaldibalansAnswer> = json::record(
    "SaldibalansAnswer", json::req(&imports::SaldibalansAnswer::status, "status"),
    json::opt(&imports::SaldibalansAnswer::fiscal_year, "fiscal_year"),
    json::req(&imports::SaldibalansAnswer::columns, "columns"),
    json::req(&imports::SaldibalansAnswer::rows, "rows"),
    json::req(&imports::SaldibalansAnswer::proposal, "proposal"),
    json::req(&imports::SaldibalansAnswer::warnings, "warnings"),
    json::req(&imports::SaldibalansAnswer::config, "config"));
template <>
inline constexpr auto json::schema<imports::ParseErrorAnswer> =
    json::record("ParseErrorAnswer", json::req(&imports::ParseErrorAnswer::status, "status"),
                 json::req(&imports::ParseErrorAnswer::error, "error"));
}  // namespace korvanta
