/*
 * Counts the journals matching both company and id, and turns a count of zero into a Validation
 * error.
 */
#include "db/journal_check.h"

#include <fmt/format.h>

#include "db/fetch.h"

namespace korvanta::db {

core::Status require_journal(Executor& ex, std::string_view company_id,
                             std::string_view journal_id, std::string_view member) {
  // A failed count returns early, so zero below means no such row.
  KORVANTA_TRY(n, fetch_count(ex, "SELECT COUNT(*) FROM journals WHERE company_id = ?1 AND id = ?2",
                              {company_id, journal_id}));
  if (n == 0)
    return core::fail(core::DomainError::validation(
        fmt::format("{} '{}' is not a journal of the company", member, journal_id)));
  return {};
}

}  // namespace korvanta::db
