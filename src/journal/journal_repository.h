#pragma once
// The journals (dagboeken) of a company: one by id, all of them, insert, update, and delete
// with a use check. Every operation runs on the executor it is given: the pool, or a caller's
// open transaction.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "journal/journal.h"

namespace korvanta::journal::storage {

core::Result<std::optional<Journal>> get_journal(db::Executor& ex, std::string_view company_id,
                                                 std::string_view id);
// All journals of the company in text order of their ids.
core::Result<std::vector<Journal>> list_journals(db::Executor& ex, std::string_view company_id);
core::Status insert_journal(db::Executor& ex, const Journal& journal);
core::Status update_journal(db::Executor& ex, const Journal& journal);
// Adds the journal when the company does not have it yet; one it has stays as it is. For the
// bookings the server makes into a journal of its own choosing, which are refused without it.
core::Status ensure_journal(db::Executor& ex, std::string_view company_id, std::string_view id,
                            std::string_view description, JournalType type);
// Refused with a Validation error while any booking of the company is in the journal.
core::Status delete_journal(db::Executor& ex, std::string_view company_id, std::string_view id);

// A held journal change as approved: the type text stored as the change recorded it (the
// table's own check refuses an unknown one).
core::Status insert_journal_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view journal_type);
core::Status update_journal_as_stored(db::Executor& ex, std::string_view company_id,
                                      std::string_view id, std::string_view description,
                                      std::string_view journal_type);

}  // namespace korvanta::journal::storage
