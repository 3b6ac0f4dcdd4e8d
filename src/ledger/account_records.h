#pragma once
// The body of POST /ledger and PUT /ledger/update: the stored ledger-account record itself,
// read within the common 2 MiB JSON limit.

#include "db/records.h"
#include "json/record.h"
#include "ledger/account_type_json.h"

namespace korvanta {

template <>
inline constexpr auto json::schema<db::records::LedgerAccount> =
    json::record("LedgerAccount", json::req(&db::records::LedgerAccount::company_id, "company_id"),
                 json::req(&db::records::LedgerAccount::id, "id"),
                 json::req(&db::records::LedgerAccount::description, "description"),
                 json::req(&db::records::LedgerAccount::account_type, "account_type"),
                 json::opt_tail(&db::records::LedgerAccount::category, "category"),
                 json::opt_tail(&db::records::LedgerAccount::rgs_code, "rgs_code"));

}  // namespace korvanta
