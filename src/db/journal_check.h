#pragma once
// The one check that a journal id names a journal of the company. It lives below the rooms that
// name journals (bookings, templates, integrations, settings), so that none of them needs the
// journal room to judge one.

#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::db {

// Refuses (Validation, "{member} '…' is not a journal of the company") a journal the company
// does not have; a failed read is a Storage error, never a pass.
core::Status require_journal(Executor& ex, std::string_view company_id,
                             std::string_view journal_id, std::string_view member = "journal_id");

}  // namespace korvanta::db
