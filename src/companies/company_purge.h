#pragma once
// Removal of a company with every row that carries its company_id.

#include <string_view>

#include "db/pool.h"

namespace korvanta::companies::storage {

// Deletes the company's rows from every table with a company_id column (found in the database
// catalogue, so tables added later are covered), its mail attachments, and the company row,
// all in one database transaction. The audit log keeps its rows. Checks nothing about the
// company: refusing default or system is the caller's business. Inside a caller's open
// transaction everything runs in that transaction.
db::DbResult<void> delete_company_rows(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::companies::storage
