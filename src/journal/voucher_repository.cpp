/*
 * Looks up a company's name by its id, which is bound as a parameter and not pasted into the SQL.
 */
#include "journal/voucher_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::journal {

core::Result<std::optional<std::string>> company_name(db::Executor& ex, std::string_view company_id) {
  return db::fetch_text(ex, "SELECT name FROM companies WHERE id = ?1", "name",
                        {std::string(company_id)});
}

}  // namespace korvanta::journal
