#pragma once
// Gathering one company's fiscal year into the audit-file writer's input. The XAF download and
// the accountant bundle both build their file here, so the two are the same file.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "relations/relation.h"
#include "xaf/writer.h"

namespace korvanta::xaf {

inline constexpr std::string_view kSoftwareDesc = "Korvanta";
inline constexpr std::string_view kSoftwareVersion = "0.95.47";

// Relations, accounts, VAT codes, the year's periods and its posted bookings, each list read
// with one statement. Amounts are in the base currency (a foreign line also carries its own
// currency and amount); every account and period a line names is in the file (accounts without
// a ledger row by their number, periods by the period rules); a line names its relation only
// when that relation is in the file, and its VAT as export_vat.h finds it. `created` is the
// file's date.
core::Result<XafExport> build_export(db::Executor& ex, std::string_view company_id,
                                     std::int32_t fiscal_year, core::Date created);

std::vector<XafExportCustomerSupplier> customers_suppliers_from_relations(
    const std::vector<relations::Relation>& relations);

}  // namespace korvanta::xaf
