#pragma once
// Booking an audit file into a company: master data that is new, then the bookings, in one
// write transaction, so that a file that fails anywhere leaves nothing behind.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "xaf/answer_records.h"
#include "xaf/import_data.h"

namespace korvanta::xaf {

// The fiscal year a file is read into, named by the calendar year of its first day, and the
// month it starts in; `source` says what of the file gave them.
struct FileYear {
  std::int32_t year = 0;
  unsigned start_month = 1;
  core::Date first, last;
  std::string source;
};

// The file's own dates decide its year, whatever its header's fiscalYear says: period n of the
// periods 1 to 12 it lists starts n - 1 months after the year's first month, and each such
// period lies, start and end, in the one fiscal year that holds the first of them on that month;
// a file that lists none is taken by its header's startDate. The month must be a quarter's
// first, and every booking of periods 1 to 12 must be dated inside the year. Anything else is a
// Validation error naming the period, date or booking that does not fit. Reads no database: the
// peek answers it as it stands.
core::Result<FileYear> file_fiscal_year(const XafImportData& data);

// Stores the file's records that the company lacks and its bookings under the fiscal year
// `file_fiscal_year` gives; a company that does not exist yet is set up as the company routes set one up (the
// file's company name, its system groups, and `importer`, a user id or empty for none, as its
// administrator). A year that already holds bookings other than opening entries is refused
// (Validation "error.xaf.year_has_bookings|year=<year>"). A new VAT code takes the rate its
// description ends in, else the one its lines give (a code with neither is named in the answer),
// and a company without VAT return boxes gets the file's (see import_vat.h). Opening entries
// (period 0, or a journal the file lists as an opening journal) meet the year's stored ones by
// `mode`: "keep_existing" skips the file's, "overwrite" deletes
// the stored ones first, anything else keeps both. Every booking must balance (Import "... does
// not balance"); none may land in, or be deleted from, a closed period or a closed year
// (PeriodClosed, asked before anything is stored). A file `file_fiscal_year` refuses, or whose
// month is not an existing company's, is refused (Validation) before anything is stored. A
// negative amount is stored as the positive amount on the other side.
core::Result<ImportAnswer> import_auditfile(db::Pool& pool, std::string_view company_id,
                                            const XafImportData& data, std::string_view mode,
                                            std::string_view importer);

}  // namespace korvanta::xaf
