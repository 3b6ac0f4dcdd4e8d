#pragma once
// The four master-data imports over a parsed CSV table: relations and VAT codes of one company,
// and the exchange rates and currencies that all companies share. Each checks the table, then
// each row (skipped without its key, refused with a message naming what is wrong, or stored
// with one statement of its own); a dry run checks alike and stores nothing.
//
// Values are checked before they are stored: a VAT percentage (0 to 100) and an exchange rate
// (above 0) are decimals written with a point or a decimal comma and are stored with a point;
// an exchange-rate date is a calendar date written YYYY-MM-DD.

#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "imports/csv.h"
#include "imports/records.h"

namespace korvanta::imports {

core::Result<ImportResult> import_relations(db::Executor& ex, std::string_view company_id,
                                            const CsvTable& table, bool dry_run);
core::Result<ImportResult> import_vat_codes(db::Executor& ex, std::string_view company_id,
                                            const CsvTable& table, bool dry_run);
core::Result<ImportResult> import_exchange_rates(db::Executor& ex, const CsvTable& table,
                                                 bool dry_run);
core::Result<ImportResult> import_currencies(db::Executor& ex, const CsvTable& table,
                                             bool dry_run);

}  // namespace korvanta::imports
