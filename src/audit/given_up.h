#pragma once
// Audit rows of answered changes that could not be written (more waited behind a busy database
// than the writer's bound, or an orderly stop could neither write them nor keep them for the next
// start, see kept_file.h): counted per database, so that the chain's
// check says how many answered changes it cannot show. The count is kept in the settings
// ("audit_rows_given_up" of default) as soon as it can be written, and in memory until then.

#include <cstdint>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

inline constexpr std::string_view kRowsGivenUpKey = "audit_rows_given_up";

// Adds `n` to the count of the pool's database and tries to store it.
void count_rows_given_up(const db::Pool& pool, std::int64_t n);
// Adds `n` to the stored count inside the caller's write transaction, so that the count stands or
// falls with what the transaction writes (the start's write of the rows kept at a stop).
core::Status add_rows_given_up(db::Executor& tx, std::int64_t n);
// Stores a count still held in memory, when there is one (after a write that went through).
void keep_rows_given_up(const db::Pool& pool);
// The stored count and what memory holds on top of it; a stored value that does not read
// counts as 0.
std::int64_t rows_given_up(const db::Pool& pool);

}  // namespace korvanta::audit
