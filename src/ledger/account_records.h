#pragma once
// The body of POST /ledger and PUT /ledger/update: the stored ledger-account record itself,
// read within the common 2 MiB JSON limit.

#include "ledger/ledger_account.h"
#include "json/record.h"
#include "ledger/account_type_json.h"

namespace korvanta {

template <>
inline constexpr auto json::schema<ledger::LedgerAccount> =
    json::record("LedgerAccount", json::req(&ledger::LedgerAccount::company_id, "company_id"),
                 json::req(&ledger::LedgerAccount::id, "id"),
                 json::req(&ledger::LedgerAccount::description, "description"),
                 json::req(&ledger::LedgerAccount::account_type, "account_type"),
                 json::opt_tail(&ledger::LedgerAccount::category, "category"),
                 json::opt_tail(&ledger::LedgerAccount::rgs_code, "rgs_code"));

}  // namespace korvanta
