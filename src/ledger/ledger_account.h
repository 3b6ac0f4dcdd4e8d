/*
 * Holds one account row and its mapping to the database: the enum texts turn account_type into
 * AccountType and back, and the row schema fills the struct by column name.
 */
#pragma once
// A ledger account of a company's chart of accounts as stored in ledger_accounts.

#include <optional>
#include <string>

#include "db/row_schema.h"

namespace korvanta::ledger {

enum class AccountType { Balance, ProfitLoss };

struct LedgerAccount {
  std::string company_id;
  std::string id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
  bool operator==(const LedgerAccount&) const = default;
};

}  // namespace korvanta::ledger

namespace korvanta {

template <>
inline constexpr auto db::enum_texts<ledger::AccountType> = db::texts("Balance", "ProfitLoss");

// A type text outside the two known ones refuses the whole row. The tolerant fields do not: a
// missing column or a value that is not text reads as absent.
template <>
inline constexpr auto db::row_schema<ledger::LedgerAccount> = db::row(
    db::req(&ledger::LedgerAccount::account_type, "account_type")
        .invalid("Unknown account type in DB: {}"),
    db::req(&ledger::LedgerAccount::company_id, "company_id"),
    db::req(&ledger::LedgerAccount::id, "id"),
    db::req(&ledger::LedgerAccount::description, "description"),
    db::tolerant(&ledger::LedgerAccount::category, "category"),
    db::tolerant(&ledger::LedgerAccount::rgs_code, "rgs_code"));

}  // namespace korvanta
