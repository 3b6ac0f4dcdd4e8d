/*
 * Defines the records that the ledger answers with and binds their members to JSON names.
 * AccountEntry also has a row schema, because account_entries reads it straight from its query;
 * AccountBalance comes complete from the repository header and only gets its JSON form here. The
 * repository header merely declares AccountEntry, so code that uses a page of entries needs this
 * header for the full type.
 */
#pragma once
// The answer records of the ledger routes: a page of accounts, the balance of one account, its
// posted lines, and the trial balance that the financial reports fill and answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/paging.h"
#include "db/row_schema.h"
#include "json/record.h"
#include "ledger/account_records.h"
#include "ledger/ledger_account_repository.h"

namespace korvanta::ledger {

// One posted line of an account with its booking's journal, date and description.
struct AccountEntry {
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string journal_id;
  std::string tx_date;
  std::string tx_desc;
  // The line's own text, while tx_desc above is that of the booking as a whole.
  std::string description;
  // Can differ from what the balance adds up, since account_balance prefers base_amount: a line of
  // 999 with base amount 1.25 is listed as 999 but counts as 1.25.
  std::string amount;  // as stored: the line's own amount
  std::string debit_credit;
  std::optional<std::string> relation_id;
  std::optional<std::string> doc_ref;
};

// Carries the same figures per account as AccountBalance, but as an element of a TrialBalance.
struct TrialBalanceLine {
  std::string account_id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal balance;  // debit - credit
};

struct TrialBalance {
  std::string company_id;
  std::string date;  // "%Y-%m-%d"
  std::vector<TrialBalanceLine> lines;
  // Stored beside the lines as separate values: nothing in this struct keeps them equal to the
  // sums over lines, so whoever fills it has to set both.
  core::Decimal total_debit;
  core::Decimal total_credit;
};

}  // namespace korvanta::ledger

namespace korvanta {

// A specialization per item type. Code that uses such a schema has to include this header first,
// since C++ requires a specialization to be declared before the use that would otherwise
// instantiate the general template.
template <>
inline constexpr auto json::schema<db::PaginatedResult<ledger::LedgerAccount>> =
    json::record("PaginatedResult", json::req(&db::PaginatedResult<ledger::LedgerAccount>::items, "items"),
                 json::req(&db::PaginatedResult<ledger::LedgerAccount>::total, "total"),
                 json::req(&db::PaginatedResult<ledger::LedgerAccount>::page, "page"),
                 json::req(&db::PaginatedResult<ledger::LedgerAccount>::per_page, "per_page"));
template <>
inline constexpr auto json::schema<db::PaginatedResult<ledger::AccountEntry>> =
    json::record("PaginatedResult", json::req(&db::PaginatedResult<ledger::AccountEntry>::items, "items"),
                 json::req(&db::PaginatedResult<ledger::AccountEntry>::total, "total"),
                 json::req(&db::PaginatedResult<ledger::AccountEntry>::page, "page"),
                 json::req(&db::PaginatedResult<ledger::AccountEntry>::per_page, "per_page"));

// The quoted names are what clients see: renaming a member leaves the answer as it was, changing a
// quoted name does not.
template <>
inline constexpr auto json::schema<ledger::AccountBalance> = json::record(
    "AccountBalance", json::req(&ledger::AccountBalance::account_id, "account_id"),
    json::req(&ledger::AccountBalance::description, "description"),
    json::req(&ledger::AccountBalance::account_type, "account_type"),
    json::req(&ledger::AccountBalance::debit, "debit"),
    json::req(&ledger::AccountBalance::credit, "credit"),
    json::req(&ledger::AccountBalance::balance, "balance"));

template <>
inline constexpr auto json::schema<ledger::AccountEntry> = json::record(
    "AccountEntry", json::req(&ledger::AccountEntry::transaction_id, "transaction_id"),
    json::req(&ledger::AccountEntry::line_nr, "line_nr"),
    json::req(&ledger::AccountEntry::journal_id, "journal_id"),
    json::req(&ledger::AccountEntry::tx_date, "tx_date"),
    json::req(&ledger::AccountEntry::tx_desc, "tx_desc"),
    json::req(&ledger::AccountEntry::description, "description"),
    json::req(&ledger::AccountEntry::amount, "amount"),
    json::req(&ledger::AccountEntry::debit_credit, "debit_credit"),
    json::opt(&ledger::AccountEntry::relation_id, "relation_id"),
    json::opt(&ledger::AccountEntry::doc_ref, "doc_ref"));

// The names have to match the columns that account_entries selects. tx_date and tx_desc exist only
// as aliases there; the alias tx_desc keeps the booking's description apart from the line's, as
// both tables call the column description. relation_id and doc_ref may be absent, the others are
// required.
template <>
inline constexpr auto db::row_schema<ledger::AccountEntry> = db::row(
    db::req(&ledger::AccountEntry::transaction_id, "transaction_id"),
    db::req(&ledger::AccountEntry::line_nr, "line_nr"),
    db::req(&ledger::AccountEntry::journal_id, "journal_id"),
    db::req(&ledger::AccountEntry::tx_date, "tx_date"),
    db::req(&ledger::AccountEntry::tx_desc, "tx_desc"),
    db::req(&ledger::AccountEntry::description, "description"),
    db::req(&ledger::AccountEntry::amount, "amount"),
    db::req(&ledger::AccountEntry::debit_credit, "debit_credit"),
    db::opt(&ledger::AccountEntry::relation_id, "relation_id"),
    db::opt(&ledger::AccountEntry::doc_ref, "doc_ref"));

template <>
inline constexpr auto json::schema<ledger::TrialBalanceLine> = json::record(
    "TrialBalanceLine", json::req(&ledger::TrialBalanceLine::account_id, "account_id"),
    json::req(&ledger::TrialBalanceLine::description, "description"),
    json::req(&ledger::TrialBalanceLine::account_type, "account_type"),
    json::req(&ledger::TrialBalanceLine::debit, "debit"),
    json::req(&ledger::TrialBalanceLine::credit, "credit"),
    json::req(&ledger::TrialBalanceLine::balance, "balance"));
// The lines member holds TrialBalanceLine records, whose own schema stands just above; a field
// added to a line has to be added there to reach the answer.
template <>
inline constexpr auto json::schema<ledger::TrialBalance> = json::record(
    "TrialBalance", json::req(&ledger::TrialBalance::company_id, "company_id"),
    json::req(&ledger::TrialBalance::date, "date"),
    json::req(&ledger::TrialBalance::lines, "lines"),
    json::req(&ledger::TrialBalance::total_debit, "total_debit"),
    json::req(&ledger::TrialBalance::total_credit, "total_credit"));

}  // namespace korvanta
