/*
 * Turns query rows into section and mapping records by handing them to db::read_rows, which works
 * from the row schemas in the header.
 */
#include "annual_report/config_rows.h"

#include "db/fetch.h"

namespace korvanta::sections {

core::Result<std::vector<AnnualReportSection>> read_section_rows(const db::Rows& rows) {
  return db::read_rows<AnnualReportSection>(rows);
}

}  // namespace korvanta::sections

namespace korvanta::mappings {

core::Result<std::vector<SectionAccount>> read_section_account_rows(const db::Rows& rows) {
  return db::read_rows<SectionAccount>(rows);
}

}  // namespace korvanta::mappings
