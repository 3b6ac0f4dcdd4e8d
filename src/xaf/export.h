#pragma once
// Writing one company's fiscal year as an audit file.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "http/response.h"
#include "relations/relation.h"
#include "xaf/writer.h"

namespace korvanta::xaf {

inline constexpr std::string_view kSoftwareDesc = "Korvanta";
inline constexpr std::string_view kSoftwareVersion = "0.95.47";

// The year's audit file, written into a file booking by booking so that the books are never
// held whole: relations, accounts, VAT codes, the year's periods and its posted bookings.
// Amounts are in the base currency (a foreign line also carries its own currency and amount);
// every account and period a line names is in the file (accounts without a ledger row by their
// number, periods by the period rules); a line names its relation only when that relation is in
// the file, and its VAT as export_vat.h finds it. `created` is the file's date. A first pass
// over the year's bookings and lines finds what the file says before its first journal (the
// journals and periods used, the accounts the lines name, the line count and totals), a second
// one joined, ordered read writes the journals; both read one snapshot of the books (a
// read transaction of its own). The XAF
// download and the accountant bundle both write their file here, so the two are the same file.
core::Result<std::shared_ptr<const http::FileBody>> export_auditfile(const db::Pool& pool,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year,
                                                                     core::Date created);
// The same inside the caller's read transaction, for a caller that reads more of that snapshot.
core::Result<std::shared_ptr<const http::FileBody>> export_auditfile(db::Transaction& tx,
                                                                     std::string_view company_id,
                                                                     std::int32_t fiscal_year,
                                                                     core::Date created);

std::vector<XafExportCustomerSupplier> customers_suppliers_from_relations(
    const std::vector<relations::Relation>& relations);

}  // namespace korvanta::xaf
