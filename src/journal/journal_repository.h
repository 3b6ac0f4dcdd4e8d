#pragma once
// The journals (dagboeken) of a company: one by id, all of them, insert, update, and delete
// with a use check.

#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/records.h"

namespace korvanta::journal::storage {

core::Result<std::optional<db::records::Journal>> get_journal(const db::Pool& pool,
                                                              std::string_view company_id,
                                                              std::string_view id);
// All journals of the company in text order of their ids.
core::Result<std::vector<db::records::Journal>> list_journals(const db::Pool& pool,
                                                              std::string_view company_id);
core::Status insert_journal(const db::Pool& pool, const db::records::Journal& journal);
core::Status update_journal(const db::Pool& pool, const db::records::Journal& journal);
// Refused with a Validation error while any booking of the company is in the journal.
core::Status delete_journal(const db::Pool& pool, std::string_view company_id, std::string_view id);

}  // namespace korvanta::journal::storage
