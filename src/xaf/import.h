#pragma once
// Booking an audit file into a company: master data that is new, then the bookings, in one
// write transaction, so that a file that fails anywhere leaves nothing behind.

#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "xaf/answer_records.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {

// Stores the file's records that the company lacks and its bookings under the file's fiscal
// year; a company that does not exist yet is set up as the company routes set one up (the
// file's company name, its system groups, and `importer`, a user id or empty for none, as its
// administrator). A year that already holds bookings other than opening entries is refused
// (Validation "error.xaf.year_has_bookings|year=<year>"). A new VAT code takes the rate its
// description ends in, else the one its lines give (a code with neither is named in the answer),
// and a company without VAT return boxes gets the file's (see import_vat.h). Opening entries
// (period 0, or a journal the file lists as an opening journal) meet the year's stored ones by
// `mode`: "keep_existing" skips the file's, "overwrite" deletes
// the stored ones first, anything else keeps both. Every booking must balance (Import "... does
// not balance"); none may land in, or be deleted from, a closed period or a closed year
// (PeriodClosed, asked before anything is stored). The year's first month is the one the file's
// periods 1 to 12 give, else its header's; periods that disagree, a month that starts no quarter
// or another month than an existing company's are refused (Validation). A negative amount is
// stored as the positive amount on the other side.
core::Result<ImportAnswer> import_auditfile(db::Pool& pool, std::string_view company_id,
                                            const XafImportData& data, std::string_view mode,
                                            std::string_view importer);

}  // namespace korvanta::xaf
